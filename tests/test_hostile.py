"""Callers that run Python code in the middle of a call, patch NumPy or pickle the operators."""

import copy
import gc
import importlib
import multiprocessing
import pickle
import types
import weakref

import numpy as np
import pytest

from evolab._modules import MODULES, TOPLEVEL_MODULES


def operator(name):
    if name == "multicross":
        return importlib.import_module("multicross").multicross
    return getattr(importlib.import_module("evolab." + name), name)


@pytest.mark.parametrize("name", list(MODULES) + list(TOPLEVEL_MODULES))
def test_operators_pickle_copy_and_weakref_as_themselves(name):
    f = operator(name)
    assert pickle.loads(pickle.dumps(f)) is f
    assert copy.copy(f) is f and copy.deepcopy(f) is f
    assert weakref.ref(f)() is f


def test_pool_map_in_fresh_interpreters():
    from evolab.paretocount import paretocount

    rng = np.random.RandomState(3)
    populations = [rng.rand(40, 2) for _ in range(3)]
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        results = pool.map(paretocount, populations)
    for got, ObjV in zip(results, populations):
        want = paretocount(ObjV)
        assert np.array_equal(got[0], want[0]) and np.array_equal(got[1], want[1])


class DeletingKey(str):
    """A keyword whose look-up by another parameter's name runs __eq__, which deletes a value
    that only the caller's keyword dictionary holds."""

    def __new__(cls, text, collides_with, victim):
        self = super().__new__(cls, text)
        self.collides_with, self.victim = collides_with, victim
        return self

    def __hash__(self):
        return hash(self.collides_with)

    def __eq__(self, other):
        for d in gc.get_referrers(self):
            if isinstance(d, dict) and self.victim in d:
                del d[self.victim]
        return False


@pytest.mark.parametrize("first, second", [("ObjV", "LegV")])
def test_keyword_values_survive_a_key_that_changes_the_dict(first, second):
    from evolab.paretocount import paretocount

    kwargs = {first: np.array([[1.0, 2.0], [2.0, 1.0], [2.0, 2.0]]) + 0, DeletingKey("zzz", second, first): 1}
    with pytest.raises(TypeError, match="unexpected keyword argument 'zzz'"):
        paretocount(**kwargs)


def test_np_rebound_while_the_operator_reads_it():
    """An `np` whose attribute reads rebind the module's `np` (dropping the object itself)."""
    from evolab import backfill as mod

    rng = np.random.RandomState(0)
    Chrom, SelCh = rng.rand(20, 3), rng.rand(20, 3)
    FitnV = rng.rand(20, 1)

    class Fickle:
        def __getattr__(self, attr):
            mod.np = np
            return getattr(np, attr)

    np.random.seed(1)
    want = mod.backfill(Chrom.copy(), SelCh, 2, 1, 0.5, FitnV, FitnV)
    for _ in range(3):
        mod.np = Fickle()
        np.random.seed(1)
        got = mod.backfill(Chrom.copy(), SelCh, 2, 1, 0.5, FitnV, FitnV)
        assert np.array_equal(got, want)
    assert mod.np is np


@pytest.mark.parametrize("dtype", ["float32", "float16", "int8", "int32", "bool", "uint64", "longdouble"])
def test_multicross_reads_draws_of_any_real_dtype_by_value(dtype, monkeypatch):
    import multicross as mc

    rng = np.random.RandomState(5)
    OldChrom = rng.randint(0, 2, size=(10, 12))
    draws = {}

    def rand(*shape):
        u = np.random.RandomState(len(draws)).rand(*shape)
        # values every dtype holds exactly
        u = (u * 2).astype(np.int64).astype(np.float64) if dtype in ("int8", "int32", "bool", "uint64") else u
        u = u.astype(np.float16).astype(np.float64) if dtype == "float16" else u.astype(np.float32).astype(np.float64)
        draws[len(draws)] = u
        return u

    def rand_as(*shape):
        return rand(*shape).astype(dtype)

    monkeypatch.setattr(mc, "np", types.SimpleNamespace(**{**vars(np), "random": types.SimpleNamespace(rand=rand)}))
    want = mc.multicross(OldChrom, 0.7, 1, 1)
    draws.clear()
    monkeypatch.setattr(mc, "np", types.SimpleNamespace(**{**vars(np), "random": types.SimpleNamespace(rand=rand_as)}))
    got = mc.multicross(OldChrom, 0.7, 1, 1)
    assert np.array_equal(got, want)


HUGE = np.lib.stride_tricks.as_strided(np.zeros(1, dtype=np.int8), shape=(2, 2**61), strides=(0, 0))


@pytest.mark.parametrize("name", ["paretocount", "paretosweep", "paretolayers", "spacing"])
def test_sizes_beyond_memory_raise_memory_error(name):
    with pytest.raises(MemoryError):
        operator(name)(HUGE)


@pytest.mark.parametrize("name", ["igd", "igdplus", "gd"])
def test_sizes_beyond_memory_raise_memory_error_for_point_sets(name):
    with pytest.raises(MemoryError):
        operator(name)(HUGE, np.zeros((1, 2)))
    with pytest.raises(MemoryError):
        operator(name)(np.zeros((1, 2)), HUGE)


def under_address_sanitizer():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


@pytest.mark.parametrize(
    "name, shape, extra",
    [("paretocount", (300_000, 3), ()), ("paretolayers", (3_000_000, 6), (3_000_001,)), ("spacing", (300_000, 8), ())],
)
def test_an_alarm_stops_a_long_call(name, shape, extra):
    """Both calls run for many seconds uninterrupted; the handler's exception ends them."""
    import signal
    import time

    ObjV = np.random.RandomState(0).rand(*shape)

    class Alarm(Exception):
        pass

    def handler(signum, frame):
        raise Alarm

    previous = signal.signal(signal.SIGALRM, handler)
    try:
        started = time.perf_counter()
        signal.setitimer(signal.ITIMER_REAL, 1.0)
        with pytest.raises(Alarm):
            operator(name)(ObjV, *extra)
        late = time.perf_counter() - started - 1.0
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    if not under_address_sanitizer():
        assert late < 2.0


WRONG_EMPTY = {
    "one element": lambda shape, dtype=None: np.empty(1, dtype),
    "int8": lambda shape, dtype=None: np.empty(shape, "int8"),
    "read-only": lambda shape, dtype=None: np.lib.stride_tricks.as_strided(np.empty(shape, dtype), writeable=False),
    "Fortran order": lambda shape, dtype=None: np.empty(tuple(shape) + (2,), dtype)[..., 0],
    "a list": lambda shape, dtype=None: [0.0] * int(np.prod(shape)),
}


@pytest.mark.parametrize("name", ["paretocount", "paretosweep", "paretolayers"])
@pytest.mark.parametrize("kind", sorted(WRONG_EMPTY))
def test_results_of_a_patched_np_empty_are_checked_before_they_are_written(name, kind, monkeypatch):
    mod = importlib.import_module("evolab." + name)
    fake = types.SimpleNamespace(**{**vars(np), "empty": WRONG_EMPTY[kind]})
    monkeypatch.setattr(mod, "np", fake)
    ObjV = np.random.RandomState(1).rand(50, 3)
    with pytest.raises(TypeError, match="np.empty"):
        getattr(mod, name)(ObjV)


# ---- a patched NumPy: every function an operator calls through its `np`, made hostile ----


def _sample_calls():
    rng = np.random.RandomState(0)
    n = 30
    ObjV, Chrom, FitnV = rng.rand(n, 3), rng.rand(n, 4), rng.rand(n, 1) + 1
    perm = np.array([rng.permutation(6) + 1 for _ in range(n)])
    return {
        "paretocount": lambda: (ObjV,),
        "paretosweep": lambda: (ObjV,),
        "paretolayers": lambda: (ObjV, 3),
        "archivemerge": lambda: (Chrom, ObjV, FitnV.copy(), Chrom[:10], ObjV[:10] * 0.5 + 0.6),
        "archivethin": lambda: (Chrom, ObjV, 7),
        "backfill": lambda: (Chrom.copy(), Chrom[:20], 2, 1, 0.5, FitnV, FitnV[:20]),
        "permcross": lambda: (perm, 0.9),
        "stepjolt": lambda: (np.floor(Chrom * 5), np.array([[0.0] * 4, [5.0] * 4]), 0.5),
        "locusvec": lambda: (np.array([[2, 3]]), np.array([[4, 5]])),
        "multicross": lambda: (rng.randint(0, 2, (n, 8)), 0.7, 2, 1),
        "rangespec": lambda: ([0, 0.5, 1], [1, 2, 3], [1, 0, 1], [0, 1, 1], [0, 1, 1]),
        "popmake": lambda: ("real", n, np.array([[0.0] * 4, [5.0] * 4]), [0, 1, 0, 1]),
        "digitdecode": lambda: (rng.randint(0, 2, (n, 8)), 4, np.array([[0.0, 1.0], [2.0, 3.0]]), None, True),
        "tourselect": lambda: (FitnV, n, 3),
        "wheelselect": lambda: (FitnV, n),
        "spanselect": lambda: (FitnV, n),
    }


SAMPLES = _sample_calls()


def _hostile(original, kind):
    def patched(*args, **kwargs):
        r = np.asarray(original(*args, **kwargs))
        if kind == "one element":
            return np.zeros(1, r.dtype)
        if kind == "int8":
            return r.astype("int8")
        if kind == "indices far out":
            return np.full(r.shape, 2**40, dtype="int64")
        if kind == "negative indices":
            return np.full(r.shape, -(2**40), dtype="int64")
        if kind == "too many rows":
            return np.zeros((10**4,) + r.shape[1:], r.dtype)
        return r.tolist()  # a list

    return patched


PATCHED = [
    "empty",
    "zeros",
    "ones",
    "argsort",
    "where",
    "array",
    "asarray",
    "vstack",
    "hstack",
    "delete",
    "sum",
    "random.rand",
    "random.choice",
]
KINDS = ["one element", "int8", "indices far out", "negative indices", "too many rows", "a list"]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("function", PATCHED)
@pytest.mark.parametrize("name", sorted(SAMPLES))
def test_a_patched_numpy_gives_a_result_or_an_exception(name, function, kind, monkeypatch):
    """Whatever the patched function returns, the call ends normally: never a crash or a read
    outside the arrays (the sanitizer build checks the latter)."""
    mod = importlib.import_module(name if name == "multicross" else "evolab." + name)
    names = dict(vars(np))
    if function.startswith("random."):
        attr = function.split(".")[1]
        random = types.SimpleNamespace(**{k: getattr(np.random, k) for k in dir(np.random) if not k.startswith("_")})
        setattr(random, attr, _hostile(getattr(np.random, attr), kind))
        names["random"] = random
    else:
        names[function] = _hostile(getattr(np, function), kind)
    monkeypatch.setattr(mod, "np", types.SimpleNamespace(**names))
    try:
        getattr(mod, name)(*SAMPLES[name]())
    except Exception:
        pass


class NoUfuncs(np.ndarray):
    def __array_ufunc__(self, *args, **kwargs):
        return NotImplemented


OVERRIDING = {
    "masked entries": lambda a: np.ma.array(a, mask=[[0, 0], [0, 0], [1, 1]]),
    "__array_ufunc__ NotImplemented": lambda a: a.view(NoUfuncs),
}


@pytest.mark.parametrize("name", ["paretocount", "paretosweep", "paretolayers"])
@pytest.mark.parametrize("kind", sorted(OVERRIDING))
def test_arrays_that_change_numpy_operations_are_refused(name, kind):
    """The native steps would read the memory where NumPy's operations see masked entries or
    defer to the type: never a silently different result."""
    ObjV = OVERRIDING[kind](np.array([[1.0, 2.0], [2.0, 1.0], [3.0, 3.0]]))
    with pytest.raises(TypeError):
        operator(name)(ObjV)


@pytest.mark.parametrize("name", ["paretocount", "paretosweep", "paretolayers"])
def test_an_empty_column_range_of_a_view(name):
    """No objective at all: every row equal, none dominates. A view with no columns has a data
    pointer but no element (the sanitizer build checks that nothing reads one)."""
    view = np.zeros((3, 5))[:, :0]
    got, want = operator(name)(view), operator(name)(np.zeros((3, 0)))
    assert all(np.array_equal(g, w) for g, w in zip(got, want))


# ---- Python code that reshapes an argument in the middle of a call ----


class Reshaper:
    """An object element whose comparisons and products reshape `target` (in place, which frees
    the block NumPy kept its shape in) and then answer as the number `value` would."""

    def __init__(self, target, value=1):
        self.target, self.value = target, value

    def _reshape(self):
        a = self.target
        a.shape = a.shape[::-1] if a.ndim == 2 else (a.size, 1)

    def __ne__(self, other):
        self._reshape()
        return self.value != other

    def __eq__(self, other):
        self._reshape()
        return self.value == other

    def __mul__(self, other):
        self._reshape()
        return self.value * other

    __rmul__ = __mul__
    __hash__ = None


@pytest.mark.parametrize("name", ["paretocount", "paretosweep", "paretolayers"])
def test_a_legv_element_that_reshapes_the_objectives(name):
    ObjV = np.random.RandomState(2).rand(6, 2)
    LegV = np.empty((6, 1), dtype=object)
    for i in range(6):
        LegV[i, 0] = Reshaper(ObjV)
    try:
        operator(name)(ObjV, LegV)
    except Exception:
        pass


def test_a_fitness_element_that_reshapes_the_front_indices():
    from evolab.archivemerge import archivemerge

    rng = np.random.RandomState(3)
    Phen, ObjV = rng.rand(8, 2), rng.rand(8, 2)
    frontIdx = np.arange(8).reshape(8, 1)[:, 0].copy()
    FitnV = np.empty((8, 1), dtype=object)
    for i in range(8):
        FitnV[i, 0] = Reshaper(frontIdx, 1.0)
    try:
        archivemerge(Phen, ObjV, FitnV, Phen[:3] * 0.1, ObjV[:3] * 0.1, frontIdx)
    except Exception:
        pass


class ReshapingScalar(np.ndarray):
    """A 0-d crossover probability whose comparison reshapes the population."""

    target = None

    def __gt__(self, other):
        ReshapingScalar.target.shape = ReshapingScalar.target.shape[::-1]
        return np.asarray(self).__gt__(other)

    __lt__ = __ge__ = __le__ = __gt__


def test_a_crossover_probability_that_reshapes_the_population():
    from evolab.permcross import permcross

    OldChrom = np.array([np.random.RandomState(i).permutation(6) + 1 for i in range(4)])
    ReshapingScalar.target = OldChrom
    try:
        permcross(OldChrom, np.array(0.5).view(ReshapingScalar))
    except Exception:
        pass


@pytest.mark.parametrize(
    "name, function",
    [("permcross", "random.rand"), ("locusvec", "sum"), ("archivethin", "argsort"), ("backfill", "argsort")],
)
def test_a_numpy_function_that_reshapes_an_argument(name, function, monkeypatch):
    mod = importlib.import_module("evolab." + name)
    args = SAMPLES[name]()
    victim = args[0]

    def reshaping(original):
        def patched(*a, **k):
            if victim.ndim == 2:
                victim.shape = victim.shape[::-1]
            return original(*a, **k)

        return patched

    names = dict(vars(np))
    if function == "random.rand":
        names["random"] = types.SimpleNamespace(rand=reshaping(np.random.rand), choice=np.random.choice)
    else:
        names[function] = reshaping(getattr(np, function))
    monkeypatch.setattr(mod, "np", types.SimpleNamespace(**names))
    try:
        getattr(mod, name)(*args)
    except Exception:
        pass
