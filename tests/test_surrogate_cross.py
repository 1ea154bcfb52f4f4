"""tanglecross, twincross, unicross: the call they make to multicross, its lookup at every
call, the import of multicross, and the real delegation."""

import importlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import multicross as multicross_module

WRAPPERS = {"tanglecross": 0, "twincross": 2, "unicross": 1}


def load(name):
    return importlib.import_module("evolab." + name)


def code_names(exc):
    names, tb = [], exc.__traceback__
    while tb is not None:
        names.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    return names


def innermost_code_name(exc):
    return code_names(exc)[-1]


class Recorder:
    def __init__(self):
        self.calls = []
        self.result = object()

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.result


P = np.arange(12.0).reshape(4, 3)
XO = object()  # any object is passed on untouched

# (operator, positional args, keyword args, expected XOVR argument)
CALL_CASES = [
    ("tanglecross", (P,), {}, 0.7),
    ("twincross", (P, 0.5), {}, 0.5),
    ("unicross", (P,), {"XOVR": None}, None),
    ("tanglecross", (), {"OldChrom": P, "XOVR": XO}, XO),
    ("twincross", (P, XO), {}, XO),
    ("unicross", (P, 7), {}, 7),
]


@pytest.mark.parametrize("name, args, kwargs, xovr", CALL_CASES)
def test_call_passes_the_very_objects(monkeypatch, name, args, kwargs, xovr):
    mod = load(name)
    rec = Recorder()
    monkeypatch.setattr(mod, "multicross", rec)
    out = getattr(mod, name)(*args, **kwargs)
    assert out is rec.result
    ((passed, passed_kw),) = rec.calls
    assert passed_kw == {} and len(passed) == 4
    assert passed[0] is P
    assert passed[1] is xovr or (xovr == 0.7 and passed[1] == 0.7 and type(passed[1]) is float)
    assert type(passed[2]) is int and passed[2] == WRAPPERS[name]
    assert type(passed[3]) is int and passed[3] == 1


@pytest.mark.parametrize("name", sorted(WRAPPERS))
def test_default_is_the_same_float_each_call(monkeypatch, name):
    mod = load(name)
    rec = Recorder()
    monkeypatch.setattr(mod, "multicross", rec)
    f = getattr(mod, name)
    f(P)
    f(P)
    assert rec.calls[0][0][1] is rec.calls[1][0][1] is f.__defaults__[0]


@pytest.mark.parametrize("name", sorted(WRAPPERS))
def test_module_namespace(name):
    mod = load(name)
    assert mod.multicross is multicross_module.multicross
    assert not hasattr(mod, "np")
    f = getattr(mod, name)
    assert f.__defaults__ == (0.7,)


@pytest.mark.parametrize("name", sorted(WRAPPERS))
def test_rebinding_redirects_and_deleting_gives_name_error(monkeypatch, name):
    mod = load(name)
    f = getattr(mod, name)
    first, second = Recorder(), Recorder()
    monkeypatch.setattr(mod, "multicross", first)
    f(P)
    monkeypatch.setattr(mod, "multicross", second)
    f(P)
    assert len(first.calls) == len(second.calls) == 1
    monkeypatch.delattr(mod, "multicross")
    with pytest.raises(NameError) as info:
        f(P)
    assert str(info.value) == "name 'multicross' is not defined"
    assert innermost_code_name(info.value) == name + "." + name


@pytest.mark.parametrize("name", sorted(WRAPPERS))
def test_errors_of_multicross_propagate(name):
    f = getattr(load(name), name)
    with pytest.raises(RuntimeError) as info:
        f(P, 1.5)
    assert str(info.value).startswith("error in multicross: XOVR must be in [0,1].")
    assert code_names(info.value)[-2:] == [name + "." + name, "multicross.multicross"]
    with pytest.raises(TypeError, match=rf"^{name}\(\) takes at most 2 positional arguments \(3 given\)$"):
        f(P, 0.5, 1)


@pytest.mark.parametrize("name", sorted(WRAPPERS))
def test_delegates_to_the_real_multicross(name):
    f = getattr(load(name), name)
    Chrom = np.random.RandomState(0).randint(0, 2, size=(30, 12))
    np.random.seed(9)
    ours = f(Chrom, 0.9)
    state = np.random.get_state()
    np.random.seed(9)
    direct = multicross_module.multicross(Chrom, 0.9, WRAPPERS[name], 1)
    assert np.array_equal(ours, direct) and ours.dtype == Chrom.dtype
    assert np.array_equal(state[1], np.random.get_state()[1])


def run_python(code, cwd=None):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, cwd=cwd)


@pytest.mark.parametrize("name", sorted(WRAPPERS))
def test_import_fails_without_module_multicross(name):
    r = run_python(
        f"""
        import sys
        sys.modules["multicross"] = None
        try:
            import evolab.{name}
        except ImportError as e:
            print(type(e).__name__)
        print("{name}" in sys.modules, "evolab.{name}" in sys.modules)
        """
    )
    assert r.stdout.split("\n")[:2] == ["ModuleNotFoundError", "False False"], r.stderr


@pytest.mark.parametrize("name", sorted(WRAPPERS))
def test_import_fails_when_the_module_lacks_the_callable(name):
    r = run_python(
        f"""
        import sys, types
        sys.modules["multicross"] = types.ModuleType("multicross")
        try:
            import evolab.{name}
        except ImportError as e:
            tb = e.__traceback__
            while tb.tb_next: tb = tb.tb_next
            print(type(e).__name__, e.args, tb.tb_frame.f_code.co_name)
        """
    )
    assert r.stdout.strip() == f"ImportError ('cannot import name multicross',) init {name}", r.stderr


def test_import_asks_for_multicross_in_the_from_list(tmp_path):
    # A package `multicross` without the attribute: the from-list makes the import system
    # load its submodule `multicross.multicross`, whose object is then bound.
    pkg = tmp_path / "multicross"
    pkg.mkdir()
    (pkg / "__init__.py").write_text("")
    (pkg / "multicross.py").write_text("marker = 1\n")
    r = run_python(
        f"""
        import sys
        sys.path.insert(0, {str(tmp_path)!r})
        import evolab.unicross as u
        print(u.multicross.__name__, u.multicross.marker)
        """
    )
    assert r.stdout.strip() == "multicross.multicross 1", r.stderr
