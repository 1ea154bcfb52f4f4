"""backfill written plainly in NumPy: the oracle of the differential tests and the benchmark.

It spells out the operator step by step, including the behaviours chosen for it: with Select 0
the objective and feasibility rows are copied as with Select 1, and a block with no parents or
no offspring inserts nothing (the uniform draw of that block still happens).
"""

import numpy as np

_MSG = {
    "SUBPOP": "error in backfill: The type of the SUBPOP must be int. (子种群SUBPOP的类型必须是int。)",
    "ChromSUBPOP": "error in backfill: Chrom and SUBPOP disagree. (父代种群的染色体矩阵Chrom的行数(即种群的个体数)必须能够被子种群的数量SUBPOP整除。)",
    "SelChSUBPOP": "error in backfill: SelCh and SUBPOP disagree. (育种种群的染色体矩阵SelCh的行数(即种群的个体数)必须能够被子种群的数量SUBPOP整除。)",
    "Select": "error in backfill: Select must be int 0, 1. (选择方式Select必须是0或1。)",
    "FitnVCh": "error in backfill: FitnVCh must be an n*1 array when Select is not 0. (当采用非均匀选择(即Select不等于0)时，必须传入父代种群的适应度列向量FitnV。)",
    "ChromFitnVCh": "error in backfill: Chrom and FitnVCh disagree. (父代种群染色体矩阵Chrom的行数必须等于父代种群适应度矩阵FitnV的行数。)",
    "INSR": "error in backfill: INSR must be in [0, 1]. (重插入的育种个体数占全部育种个体数的比率INSR必须在[0, 1]之间。)",
    "FitnVSel": "error in backfill: FitnVSel must be an n*1 array when the number of individuals of SelCh you choose to insert is smaller than all the number of individuals of SelCh or when Select is 2. (当选择参与重插入的育种个体少于育种个体总数时，此时本函数必须传入育种个体的适应度矩阵FitnVSel,或者当Select为2时，本函数认为种群的目标函数就是适应度，此时本函数必须传入育种个体的目标函数列向量。)",
    "SelChFitnVSel": "error in backfill: SelCh and FitnVSel disagree. (父代种群的个体数必须和父代种群的适应度列向量FitnVSel的行数相等。)",
    "ObjVCh": "error in backfill: ObjVCh must has the same row to Chrom when it is not None. (父代目标函数值矩阵ObjVCh必须是numpy array类型且其行数必须等于父代种群的个体数。)",
    "ObjVSel": "error in backfill: ObjVSel must be not None and has the same row numbers to SelCh and has the same column numbers to ObjVSel when ObjVSel is not None. (当父代种群的目标函数值矩阵ObjVCh没有缺省或没有为None时，育种种群的目标函数值矩阵ObjVSel必须不能缺省和不能为None，而且其行数要与育种种群的个体数相等，列数要与父代种群的目标函数矩阵的相等。)",
    "LegVCh": "error in backfill: LegVCh must has the same row to Chrom when it is not None. (父代可行性列向量LegVCh必须是numpy array类型且其行数必须等于父代种群的个体数。)",
    "LegVSel": "error in backfill: LegVSel must be not None and has the same row numbers to SelCh and has the same column numbers to LegVCh when LegVSel is not None. (当父代种群可行性列向量LegVCh没有缺省或没有为None时，育种种群的可行性列向量LegVSel必须不能缺省和不能为None，而且其行数要与育种种群的个体数相等。)",
    "LegVObjV": "error in backfill: LegVSel must be not None and has the same row numbers to SelCh and has the same column numbers to LegVCh when LegVSel is not None. (当父代种群可行性列向量LegVCh以及育种种群可行性列向量LegVSel没有缺省或没有为None时，要求父代种群目标函数值矩阵ObjVCh以及育种种群目标函数值矩阵ObjVSel都不能为None)",
}
MESSAGES = _MSG


def _unpack2(shape):
    """Two names from a shape, failing with the texts of a two-name unpacking."""
    if type(shape) is tuple:
        items = shape
    else:
        it = iter(shape)
        items = []
        for v in it:
            items.append(v)
            if len(items) > 2:
                break
    if len(items) > 2:
        raise ValueError("too many values to unpack (expected 2)")
    if len(items) < 2:
        n = len(items)
        raise ValueError("need more than %d value%s to unpack" % (n, "" if n == 1 else "s"))
    return items[0], items[1]


def backfill(
    Chrom,
    SelCh,
    SUBPOP=1,
    Select=0,
    INSR=1,
    FitnVCh=None,
    FitnVSel=None,
    ObjVCh=None,
    ObjVSel=None,
    LegVCh=None,
    LegVSel=None,
):
    NindP, NvarP = _unpack2(Chrom.shape)
    NindO, NvarO = _unpack2(SelCh.shape)

    if SUBPOP is None or np.isnan(SUBPOP):
        SUBPOP = 1
    if type(SUBPOP) is not int:
        raise RuntimeError(_MSG["SUBPOP"])
    if NindP / SUBPOP != np.fix(NindP / SUBPOP):
        raise RuntimeError(_MSG["ChromSUBPOP"])
    if NindO / SUBPOP != np.fix(NindO / SUBPOP):
        raise RuntimeError(_MSG["SelChSUBPOP"])
    NIND = int(NindP / SUBPOP)
    NSEL = int(NindO / SUBPOP)

    if Select is None or np.isnan(Select):
        Select = 0
    if type(Select) is not int or (Select != 0 and Select != 1):
        raise RuntimeError(_MSG["Select"])
    if Select != 0:
        if type(FitnVCh) is not np.ndarray or FitnVCh.ndim == 1 or FitnVCh.shape[1] != 1:
            raise RuntimeError(_MSG["FitnVCh"])
        if FitnVCh.shape[0] != NindP:
            raise RuntimeError(_MSG["ChromFitnVCh"])

    if INSR is None or np.isnan(INSR):
        INSR = 1.0
    INSR = float(INSR)
    if INSR < 0 or INSR > 1:
        raise RuntimeError(_MSG["INSR"])
    if INSR == 0:
        return Chrom

    NIns = int(np.min((np.max((np.round(INSR * NSEL), 1)), NIND)))

    IsFitnVSel = False
    if NIns < NSEL:
        if type(FitnVSel) is not np.ndarray or FitnVSel.ndim == 1 or FitnVSel.shape[1] != 1:
            raise RuntimeError(_MSG["FitnVSel"])
        if FitnVSel.shape[0] != NindO:
            raise RuntimeError(_MSG["SelChFitnVSel"])
        IsFitnVSel = True

    if ObjVCh is not None or ObjVSel is not None:
        if type(ObjVCh) is not np.ndarray or ObjVCh.shape[0] != NindP:
            raise RuntimeError(_MSG["ObjVCh"])
        if type(ObjVSel) is not np.ndarray or ObjVSel.shape[0] != NindO or ObjVSel.shape[1] != ObjVCh.shape[1]:
            raise RuntimeError(_MSG["ObjVSel"])
    if LegVCh is not None or LegVSel is not None:
        if type(LegVCh) is not np.ndarray or LegVCh.shape[0] != NindP:
            raise RuntimeError(_MSG["LegVCh"])
        if type(LegVSel) is not np.ndarray or LegVSel.shape[0] != NindO:
            raise RuntimeError(_MSG["LegVSel"])
        if ObjVCh is None or ObjVSel is None:
            raise RuntimeError(_MSG["LegVObjV"])

    # The objective and feasibility rows follow their individuals in both modes.
    backfillObjVCh = ObjVCh is not None
    backfillLegVCh = LegVCh is not None

    for irun in range(1, SUBPOP + 1):
        if Select == 1:
            ChIx = np.argsort(FitnVCh[(irun - 1) * NIND : irun * NIND, :], 0)
        else:
            ChIx = np.argsort(np.random.rand(NIND, 1), 0)
        if NIND == 0 or NSEL == 0:  # no parents or no offspring in this block: nothing to insert,
            if irun == 1:  # but NumPy's assignment of no rows still refuses columns that disagree
                none = np.zeros((0, 1), dtype=np.intp)
                Chrom[none, :] = SelCh[none, :]
                if backfillObjVCh:
                    ObjVCh[none, :] = ObjVSel[none, :]
                if backfillLegVCh:
                    LegVCh[none] = LegVSel[none]
            continue
        PopIx = ChIx[np.array(range(NIns)).T] + (irun - 1) * NIND
        if IsFitnVSel:
            OffIx = np.argsort(-FitnVSel[(irun - 1) * NSEL : irun * NSEL, :], 0)
        else:
            OffIx = np.array([range(NIns)]).T
        SelIx = OffIx[np.array(range(NIns)).T] + (irun - 1) * NSEL
        Chrom[PopIx, :] = SelCh[SelIx, :]
        if backfillObjVCh:
            ObjVCh[PopIx, :] = ObjVSel[SelIx, :]
        if backfillLegVCh:
            LegVCh[PopIx] = LegVSel[SelIx]

    if ObjVCh is None:
        return Chrom
    if LegVCh is None:
        return [Chrom, ObjVCh]
    return [Chrom, ObjVCh, LegVCh]
