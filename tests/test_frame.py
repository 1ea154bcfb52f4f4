"""The operator module frame: import, the function object, argument binding, errors."""

import importlib
import inspect
import subprocess
import sys
import textwrap

import numpy as np
import pytest

# module name -> (parameters with defaults as inspect shows them, __defaults__, the docstring's title)
OPERATORS = {
    "paretocount": ("(ObjV, LegV=None)", (None,), "简单非支配排序"),
    "paretosweep": (
        "(ObjV, LegV=None)",
        (None,),
        "该函数利用快速排序法构造种群的非支配集，返回新的个体适应度及非支配个体的索引",
    ),
    "paretolayers": (
        "(ObjV, needLevel=None, LegV=None)",
        (None, None),
        "该函数利用Deb在2000年提出的非支配排序方法分层构造种群的非支配集",
    ),
    "backfill": (
        "(Chrom, SelCh, SUBPOP=1, Select=0, INSR=1, FitnVCh=None, FitnVSel=None, ObjVCh=None, ObjVSel=None, "
        "LegVCh=None, LegVSel=None)",
        (1, 0, 1, None, None, None, None, None, None),
        "在种群种重插入育种个体",
    ),
    "archivemerge": (
        "(Phen, ObjV, FitnV, NDSet, NDSetObjV, frontIdx=None, LegV=None)",
        (None, None),
        "更新帕累托最优集",
    ),
    "archivethin": ("(NDSet, NDSetObjV, NUM=None)", (None,), "基于拥挤距离的帕累托最优子集筛选"),
    "tanglecross": ("(OldChrom, XOVR=0.7)", (0.7,), "减少代理的洗牌交叉"),
    "twincross": ("(OldChrom, XOVR=0.7)", (0.7,), "减少代理的两点交叉"),
    "unicross": ("(OldChrom, XOVR=0.7)", (0.7,), "减少代理的单点交叉"),
    "locusvec": ("(*params)", None, "创建基因座"),
    "permcross": ("(OldChrom, XOVR=0.7)", (0.7,), "部分匹配交叉"),
    "stepjolt": ("(OldChrom, FieldDR, Pm=None, params3=None, params4=None)", (None, None, None), "整数值变异算子"),
    "crowdspan": ("(ObjV, levels=None)", (None,), "NSGA-II拥挤距离"),
    "rangespec": ("(lb, ub, lbin=None, ubin=None, varTypes=None)", (None, None, None), "区域描述器生成"),
    "popmake": ("(Encoding, Nind, Field, varTypes=None)", (None,), "种群染色体矩阵生成"),
    "digitdecode": ("(Chrom, SegLen, FieldDR, BaseV=None, Gray=False)", (None, False), "离散染色体解码"),
    "tourselect": ("(FitnV, NSel, TourSize=2)", (2,), "锦标赛选择"),
    "wheelselect": ("(FitnV, NSel)", (), "轮盘赌选择"),
    "spanselect": ("(FitnV, NSel)", (), "随机遍历抽样"),
    "sbxcross": ("(OldChrom, FieldDR, XOVR=0.9, eta=15, varTypes=None)", (0.9, 15, None), "有界模拟二进制交叉"),
    "polyjolt": ("(OldChrom, FieldDR, Pm=None, eta=20, varTypes=None)", (None, 20, None), "有界多项式变异"),
    "gaussjolt": ("(OldChrom, FieldDR, Pm=None, Sigma=0.1, varTypes=None)", (None, 0.1, None), "高斯变异(边界反射)"),
    "diffcross": (
        "(Chrom, FieldDR, F=0.5, CR=0.9, varTypes=None)",
        (0.5, 0.9, None),
        "差分进化变异与二项式交叉(DE/rand/1/bin)",
    ),
    "hypervolume": ("(ObjV, refPoint)", (), "超体积指标"),
    "hvcontrib": ("(ObjV, refPoint)", (), "超体积贡献"),
    "igd": ("(ObjV, refSet)", (), "反世代距离(IGD)"),
    "igdplus": ("(ObjV, refSet)", (), "改进的反世代距离(IGD+)"),
    "gd": ("(ObjV, refSet)", (), "世代距离(GD)"),
    "spacing": ("(ObjV)", (), "间距指标(Schott的Spacing)"),
}


def stub_signature(name):
    """The parameters with their defaults and __defaults__, as the module's installed stub declares them."""
    import ast
    import pathlib

    import evolab

    tree = ast.parse((pathlib.Path(evolab.__file__).parent / f"{name}.pyi").read_text(encoding="utf-8"))
    args = next(n for n in tree.body if isinstance(n, ast.FunctionDef) and n.name == name).args
    if args.vararg is not None:
        return f"(*{args.vararg.arg})", None
    names = [a.arg for a in args.args]
    defaults = tuple(ast.literal_eval(d) for d in args.defaults)
    shown = names[: len(names) - len(defaults)] + [
        f"{n}={d!r}" for n, d in zip(names[len(names) - len(defaults) :], defaults)
    ]
    return "(" + ", ".join(shown) + ")", defaults


# Every module the build made, the table's rows checked against the stubs as well.
from evolab._modules import MODULES  # noqa: E402


@pytest.mark.parametrize("name", sorted(OPERATORS))
def test_the_table_agrees_with_the_stubs(name):
    assert stub_signature(name) == OPERATORS[name][:2]


def load(name):
    return importlib.import_module("evolab." + name)


def innermost_code_name(exc):
    tb = exc.__traceback__
    while tb.tb_next is not None:
        tb = tb.tb_next
    return tb.tb_frame.f_code.co_name


@pytest.mark.parametrize("name", sorted(MODULES))
def test_module_namespace_and_function_attributes(name):
    mod = load(name)
    assert mod.__doc__ is None
    assert mod.__test__ == {}
    assert mod.__builtins__ is __import__("builtins")
    if name not in ("tanglecross", "twincross", "unicross"):
        assert mod.np is np
    assert sys.modules[name] is mod  # also under its bare name
    assert importlib.import_module("evolab." + name) is mod
    f = getattr(mod, name)
    assert f.__name__ == f.__qualname__ == f.__module__ == name
    assert isinstance(f.__doc__, str) and f.__doc__
    assert f.__kwdefaults__ is None
    sig, defaults, title = OPERATORS[name]
    assert f.__defaults__ == defaults
    assert str(inspect.signature(f)) == sig
    assert f.__doc__.startswith(name + ": " + title)


ObjV = np.array([[1.0, 2.0], [2.0, 1.0], [2.0, 2.0]])

# (args, kwargs, expected TypeError text) for paretocount(ObjV, LegV=None)
BINDING_CASES = [
    ((), {}, "paretocount() takes at least 1 positional argument (0 given)"),
    ((ObjV, None, None), {}, "paretocount() takes at most 2 positional arguments (3 given)"),
    ((ObjV, None, None), {"alpha": 1}, "paretocount() takes at most 2 positional arguments (3 given)"),
    ((), {"LegV": None}, "paretocount() takes at least 1 positional argument (0 given)"),
    ((), {"alpha": 1}, "paretocount() takes at least 1 positional argument (0 given)"),
    ((), {1: 2}, "paretocount() takes at least 1 positional argument (0 given)"),
    ((ObjV,), {"ObjV": ObjV}, "paretocount() got multiple values for keyword argument 'ObjV'"),
    ((ObjV,), {"alpha": 1, "beta": 2}, "paretocount() got an unexpected keyword argument 'alpha'"),
    ((ObjV,), {"beta": 2, "ObjV": 1}, "paretocount() got an unexpected keyword argument 'beta'"),
    ((ObjV,), {"ObjV": 1, "beta": 2}, "paretocount() got multiple values for keyword argument 'ObjV'"),
    ((ObjV,), {1: 2}, "paretocount() keywords must be strings"),
    ((ObjV,), {"LegV": None, 1: 2}, "paretocount() keywords must be strings"),
    ((ObjV,), {"alpha": 1, 1: 2}, "paretocount() got an unexpected keyword argument 'alpha'"),
]


@pytest.mark.parametrize("args, kwargs, text", BINDING_CASES)
def test_binding_errors(args, kwargs, text):
    from evolab.paretocount import paretocount

    with pytest.raises(TypeError) as info:
        paretocount(*args, **kwargs)
    assert str(info.value) == text
    assert innermost_code_name(info.value) == "paretocount.paretocount"


def test_keywords_bind_like_positions():
    from evolab.paretocount import paretocount

    a = paretocount(ObjV)
    b = paretocount(ObjV=ObjV, LegV=None)
    c = paretocount(LegV=None, ObjV=ObjV)
    for r in (b, c):
        assert np.array_equal(r[0], a[0]) and np.array_equal(r[1], a[1])


def test_operator_error_is_the_kept_runtime_error_with_traceback_entry(monkeypatch):
    import builtins

    from evolab.paretocount import paretocount

    class Other(Exception):
        pass

    original = builtins.RuntimeError
    monkeypatch.setattr(builtins, "RuntimeError", Other)  # changed after import: not used
    with pytest.raises(original) as info:
        paretocount(np.zeros((2, 2), dtype=object))
    assert type(info.value) is original
    assert info.value.args == (
        "error in paretocount: The dtype of ObjV must not be object. (ObjV的元素不能为大数的object类型)",
    )
    assert innermost_code_name(info.value) == "paretocount.paretocount"


def test_numpy_errors_propagate_with_traceback_entry():
    from evolab.paretocount import paretocount

    with pytest.raises(AttributeError) as info:
        paretocount([[1, 2]])
    assert innermost_code_name(info.value) == "paretocount.paretocount"


def test_np_is_looked_up_at_call_time(monkeypatch):
    mod = load("paretocount")
    monkeypatch.delattr(mod, "np")
    with pytest.raises(NameError, match="name 'np' is not defined"):
        mod.paretocount(ObjV, np.ones((3, 1)))


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True)


def test_missing_builtin_fails_the_import_with_name_error():
    r = run_python(
        """
        import builtins, sys
        del builtins.range
        try:
            import evolab.paretocount
        except NameError as e:
            print("NameError:", e)
        print("paretocount" in sys.modules, "evolab.paretocount" in sys.modules)
        """
    )
    assert r.stdout.split("\n")[:2] == ["NameError: name 'range' is not defined", "False False"], r.stderr


def test_failed_numpy_import_fails_the_module_import():
    r = run_python(
        """
        import sys
        sys.modules["numpy"] = None
        try:
            import evolab.paretocount
        except ImportError as e:
            tb = e.__traceback__
            while tb.tb_next: tb = tb.tb_next
            print(type(e).__name__, tb.tb_frame.f_code.co_name)
        """
    )
    assert r.stdout.strip() == "ModuleNotFoundError init paretocount", r.stderr


def test_bare_name_taken_before_is_left_alone():
    r = run_python(
        """
        import sys
        sys.modules["paretocount"] = "taken"
        import evolab.paretocount
        print(sys.modules["paretocount"])
        """
    )
    assert r.stdout.strip() == "taken", r.stderr


def test_operator_does_not_bind_as_a_method():
    from evolab.paretocount import paretocount

    class Holder:
        f = paretocount

    assert Holder.f is paretocount and Holder().f is paretocount


# (args, kwargs, expected TypeError text) for the variable-argument locusvec(*params): any
# keyword is refused before the body runs, naming the last keyword of the call.
VAR_BINDING_CASES = [
    ((4,), {"Base": 5}, "locusvec() got an unexpected keyword argument 'Base'"),
    ((4,), {"alpha": 1, "beta": 2}, "locusvec() got an unexpected keyword argument 'beta'"),
    ((), {"Lind": 4}, "locusvec() got an unexpected keyword argument 'Lind'"),
    ((1, 2, 3), {"alpha": 1}, "locusvec() got an unexpected keyword argument 'alpha'"),
    ((4,), {1: 2}, "locusvec() keywords must be strings"),
    ((4,), {"alpha": 1, 1: 2}, "locusvec() keywords must be strings"),
    ((4,), {1: 2, "alpha": 1}, "locusvec() keywords must be strings"),
]


@pytest.mark.parametrize("args, kwargs, text", VAR_BINDING_CASES)
def test_variable_argument_binding_errors(args, kwargs, text):
    from evolab.locusvec import locusvec

    with pytest.raises(TypeError) as info:
        locusvec(*args, **kwargs)
    assert str(info.value) == text
    assert innermost_code_name(info.value) == "locusvec.locusvec"


def test_variable_arguments_reach_the_body():
    # an empty keyword mapping is no keyword: the body runs and counts the arguments
    from evolab.locusvec import locusvec

    assert locusvec(3).tolist() == [[2, 2, 2]]
    with pytest.raises(RuntimeError, match="The number of input params must be 1 or 2"):
        locusvec(**{})


def test_native_only_dtypes_in_the_other_byte_order_or_unaligned_are_read():
    # NumPy exports no long double (nor its complex) in non-native byte order through the
    # buffer interface, so the frame converts such arrays to native order first; unaligned
    # ones it exports with the format prefix '^'.
    from evolab.paretocount import paretocount

    for dtype in (np.longdouble, np.clongdouble):
        ObjV = np.array([[1, 2], [2, 1], [2, 2]], dtype=dtype)
        raw = np.zeros(ObjV.nbytes + 1, dtype=np.uint8)
        unaligned = raw[1:].view(ObjV.dtype).reshape(ObjV.shape)
        unaligned[...] = ObjV
        want = paretocount(ObjV)
        for other in (ObjV.astype(ObjV.dtype.newbyteorder("S")), unaligned):
            got = paretocount(other)
            assert np.array_equal(got[0], want[0]) and np.array_equal(got[1], want[1])
