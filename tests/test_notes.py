"""Notes (PEP 678) that say how to fix common mistakes in the arguments; the exception's type and
message stay those documented."""

import sys

import numpy as np
import pytest

from evolab.archivemerge import archivemerge
from evolab.archivethin import archivethin
from evolab.backfill import backfill
from evolab.paretocount import paretocount
from evolab.paretolayers import paretolayers
from evolab.paretosweep import paretosweep
from evolab.permcross import permcross
from evolab.stepjolt import stepjolt
from evolab.tanglecross import tanglecross
from multicross import multicross

pytestmark = pytest.mark.skipif(sys.version_info < (3, 11), reason="exception notes (PEP 678) need Python 3.11")


class DataFrame:  # what the notes see of a pandas DataFrame, without pandas
    __module__ = "pandas.core.frame"


ObjV = np.array([[1.0, 2.0], [2.0, 1.0], [2.0, 2.0], [3.0, 0.5]])
FitnV = np.ones((4, 1))
C = np.arange(12.0).reshape(4, 3)
MATRIX = "must be a two-dimensional NumPy array, one row per individual (exactly numpy.ndarray); "
EMPTY = (
    " must be a two-dimensional array, one row per individual; it has shape (0,), as np.array([]) has. An empty "
    "population or archive has 0 rows and its columns: for example np.empty((0, M)), or X[:0] of a matrix X with the "
    "right columns."
)

# (call, exception type, its message or None for NumPy's own, the notes)
CASES = {
    "one-dimensional LegV": (
        lambda: paretocount(ObjV, np.ones(4)),
        IndexError,
        "tuple index out of range",
        ["LegV must be a column of shape (N, 1); it has shape (4,). Pass LegV.reshape(-1, 1)."],
    ),
    "a list for ObjV": (
        lambda: paretosweep(ObjV.tolist()),
        AttributeError,
        "'list' object has no attribute 'dtype'",
        ["ObjV " + MATRIX + "a list was given. Pass np.asarray(ObjV)."],
    ),
    "a DataFrame for ObjV": (
        lambda: paretocount(DataFrame()),
        AttributeError,
        "'DataFrame' object has no attribute 'dtype'",
        ["ObjV " + MATRIX + "a pandas DataFrame was given. Pass np.asarray(ObjV) (or ObjV.to_numpy())."],
    ),
    "LegV in needLevel's place": (
        lambda: paretolayers(ObjV, np.ones((4, 1))),
        TypeError,
        "only integer scalar arrays can be converted to a scalar index",
        [
            "needLevel is a number; a numpy.ndarray of shape (4, 1) was given. If it is LegV, pass it in its own place: "
            "paretolayers(ObjV, None, LegV)."
        ],
    ),
    "an empty archive written np.array([])": (
        lambda: archivemerge(C, ObjV, FitnV, np.array([]), np.array([])),
        IndexError,
        "tuple index out of range",
        ["NDSet" + EMPTY, "NDSetObjV" + EMPTY],
    ),
    "one-dimensional ObjV": (
        lambda: paretocount(ObjV[:, 0]),
        np.exceptions.AxisError if hasattr(np, "exceptions") else np.AxisError,
        None,
        [
            "ObjV must be a two-dimensional array, one row per individual; it has shape (4,). Pass ObjV.reshape(-1, 1) "
            "if each entry belongs to one individual, or ObjV.reshape(1, -1) if it is a single individual."
        ],
    ),
    "bounds as columns": (
        lambda: stepjolt(np.zeros((3, 4), int), np.array([[0, 5]] * 4)),
        RuntimeError,
        "error in stepjolt: FieldDR must be a matrix with 2 rows. (区域描述器FieldDR必须有2行。)",
        [
            "FieldDR must have shape (2, Nvar), lower bounds in row 0 and upper bounds in row 1; it has shape (4, 2). "
            "Pass FieldDR.T."
        ],
    ),
    "bounds as a list": (
        lambda: stepjolt(np.zeros((3, 4), int), [[0] * 4, [5] * 4]),
        RuntimeError,
        "error in stepjolt: FieldDR must be an array in 'stepjolt'. (区域描述器FieldDR必须是numpy array类型矩阵。)",
        [
            "FieldDR must be a NumPy array of shape (2, Nvar) (exactly numpy.ndarray); a list was given. "
            "Pass np.asarray(FieldDR)."
        ],
    ),
    "a float SUBPOP": (
        lambda: backfill(C, C, 2.0),
        RuntimeError,
        "error in backfill: The type of the SUBPOP must be int. (子种群SUBPOP的类型必须是int。)",
        ["SUBPOP must be a Python int; the float 2.0 was given. Pass int(SUBPOP)."],
    ),
    "a NumPy integer SUBPOP": (
        lambda: backfill(C, C, np.int64(2)),
        RuntimeError,
        "error in backfill: The type of the SUBPOP must be int. (子种群SUBPOP的类型必须是int。)",
        ["SUBPOP must be a Python int; a numpy.int64 was given. Pass int(SUBPOP)."],
    ),
    "one-dimensional fitness": (
        lambda: backfill(C, C, 1, 1, 1, np.ones(4)),
        RuntimeError,
        "error in backfill: FitnVCh must be an n*1 array when Select is not 0. "
        "(当采用非均匀选择(即Select不等于0)时，必须传入父代种群的适应度列向量FitnV。)",
        ["FitnVCh must be a column of shape (N, 1); it has shape (4,). Pass FitnVCh.reshape(-1, 1)."],
    ),
    "fitness as a row": (
        lambda: archivemerge(C, ObjV, np.ones((1, 4)), C[:0], ObjV[:0]),
        RuntimeError,
        "error in archivemerge: ObjV and FitnV must agree with Nind. "
        "(种群目标函数值矩阵ObjV和适应度列向量的行数必须和种群表现型矩阵Phen的行数(即种群个体数)相等。)",
        ["FitnV must be a column of shape (N, 1); it has shape (1, 4), a row. Pass FitnV.reshape(-1, 1)."],
    ),
    "a list for an objective matrix (a parameter of an overload)": (
        lambda: backfill(C, C, 1, 1, 1, FitnV, None, ObjV.tolist(), ObjV),
        RuntimeError,
        "error in backfill: ObjVCh must has the same row to Chrom when it is not None. "
        "(父代目标函数值矩阵ObjVCh必须是numpy array类型且其行数必须等于父代种群的个体数。)",
        ["ObjVCh " + MATRIX + "a list was given. Pass np.asarray(ObjVCh)."],
    ),
    "a list of indices": (
        lambda: archivemerge(C, ObjV, FitnV, C[:0], ObjV[:0], [0, 1]),
        RuntimeError,
        "error in archivemerge: The frontIdx must be an array. (种群中非支配个体的索引frontIdx必须是numpy的array类型。)",
        [
            "frontIdx must be a one-dimensional NumPy integer array (exactly numpy.ndarray); a list was given. "
            "Pass np.asarray(frontIdx)."
        ],
    ),
    "a matrix for LegV": (
        lambda: archivemerge(C, ObjV, FitnV, C[:0], ObjV[:0], None, np.asmatrix(np.ones((4, 1)))),
        RuntimeError,
        "error in archivemerge: LegV must be a numpy array. (LegV必须是一个numpy类型的列向量，行数必须和种群规模相等。)",
        [
            "LegV must be a NumPy array of shape (N, 1) (exactly numpy.ndarray); a numpy.matrix was given. "
            "Pass np.asarray(LegV).reshape(-1, 1)."
        ],
    ),
    "a list of permutations": (
        lambda: permcross([[1, 2, 3], [3, 2, 1]]),
        AttributeError,
        "'list' object has no attribute 'shape'",
        ["OldChrom " + MATRIX + "a list was given. Pass np.asarray(OldChrom)."],
    ),
    "a list to multicross, once through a wrapper": (
        lambda: tanglecross([[1, 2, 3], [3, 2, 1]]),
        RuntimeError,
        "error in multicross: OldChrom must be a two-dimensional numpy array of numbers. "
        "(种群染色体矩阵OldChrom必须是二维的数值型numpy数组。)",
        ["OldChrom " + MATRIX + "a list was given. Pass np.asarray(OldChrom)."],
    ),
    "a float Npt": (
        lambda: multicross(C, 0.7, 2.0),
        RuntimeError,
        "error in multicross: Npt must be a non-negative int. (交叉点数Npt必须是非负的int类型整数。)",
        ["Npt must be a Python int; the float 2.0 was given. Pass int(Npt)."],
    ),
    "an array for NUM": (
        lambda: archivethin(C, ObjV, np.array([2, 3])),
        ValueError,
        None,
        ["NUM is a number; a numpy.ndarray of shape (2,) was given."],
    ),
}


@pytest.mark.parametrize("name", CASES)
def test_the_note_says_what_to_do_and_the_exception_is_unchanged(name):
    call, kind, message, notes = CASES[name]
    with pytest.raises(Exception) as info:
        call()
    assert type(info.value) is kind
    if message is not None:
        assert str(info.value) == message
    assert info.value.__notes__ == notes


@pytest.mark.parametrize(
    "call",
    [
        lambda: permcross(C, 2),  # the message says it all
        lambda: paretocount(ObjV, np.ones(4), 5),  # binding errors
        lambda: backfill(C, C, np.nan, 5),  # NaN stands for the default SUBPOP
    ],
)
def test_no_note_without_a_mistake_it_knows(call):
    with pytest.raises(Exception) as info:
        call()
    assert not hasattr(info.value, "__notes__")


def test_the_traceback_prints_the_note():
    import traceback

    try:
        paretocount(ObjV, np.ones(4))
    except IndexError as e:
        text = "".join(traceback.format_exception(e))
    assert text.rstrip().endswith("LegV must be a column of shape (N, 1); it has shape (4,). Pass LegV.reshape(-1, 1).")
    assert "paretocount.paretocount" in text


def test_an_object_of_the_user_s_own_is_named_by_its_class():
    class Awkward:
        @property
        def shape(self):
            raise KeyError("shape")

        def __getattr__(self, name):
            raise AttributeError(name)

    with pytest.raises(RuntimeError) as info:
        paretocount(ObjV, Awkward())
    assert info.value.__notes__ == [
        "LegV must be a NumPy array of shape (N, 1) (exactly numpy.ndarray); an Awkward was given."
    ]
    with pytest.raises(AttributeError) as info:
        paretocount(Awkward())
    assert info.value.__notes__ == ["ObjV " + MATRIX + "an Awkward was given."]
