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

MODULES = ["paretocount", "paretosweep", "paretolayers", "archivemerge", "archivethin", "backfill", "permcross",
           "stepjolt", "tanglecross", "twincross", "unicross", "locusvec"]


def operator(name):
    if name == "multicross":
        return importlib.import_module("multicross").multicross
    return getattr(importlib.import_module("evolab." + name), name)


@pytest.mark.parametrize("name", MODULES + ["multicross"])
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


@pytest.mark.parametrize("name", ["paretocount", "paretosweep", "paretolayers"])
def test_sizes_beyond_memory_raise_memory_error(name):
    with pytest.raises(MemoryError):
        operator(name)(HUGE)


def under_address_sanitizer():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


@pytest.mark.parametrize("name, shape, extra", [("paretocount", (300_000, 3), ()),
                                                ("paretolayers", (3_000_000, 6), (3_000_001,))])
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
