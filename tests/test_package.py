"""The package: its module list and version, lazy access to the modules, and the bilingual help
whose English part is the stub's docstring."""

import ast
import importlib
import os
import pathlib
import subprocess
import sys

import pytest

import evolab
from evolab import _modules

PACKAGE = pathlib.Path(evolab.__file__).parent


def installed_stub(name):
    if name in _modules.TOPLEVEL_MODULES:  # a stub-only package beside the module (PEP 561)
        return pathlib.Path(importlib.import_module(name).__file__).parent / f"{name}-stubs" / "__init__.pyi"
    return PACKAGE / f"{name}.pyi"


def stub_docstring(name):
    tree = ast.parse(installed_stub(name).read_text(encoding="utf-8"))
    return next(
        ast.get_docstring(n)
        for n in tree.body
        if isinstance(n, ast.FunctionDef) and n.name == name and ast.get_docstring(n)
    )


def operator(name):
    module = name if name in _modules.TOPLEVEL_MODULES else "evolab." + name
    return getattr(importlib.import_module(module), name)


ALL = list(_modules.MODULES) + list(_modules.TOPLEVEL_MODULES)


def test_the_module_list_is_what_the_build_made():
    built = {p.name.split(".")[0] for p in PACKAGE.iterdir() if p.suffix in (".so", ".pyd")}
    assert set(_modules.MODULES) == built and len(set(_modules.MODULES)) == len(_modules.MODULES)
    assert evolab.__all__ == list(_modules.MODULES)
    assert "multicross" in _modules.TOPLEVEL_MODULES


def test_the_version_is_the_distribution_s():
    from importlib.metadata import version

    assert evolab.__version__ == _modules.VERSION == version("evolab")


@pytest.mark.parametrize("name", ALL)
def test_help_shows_the_chinese_docstring_then_the_stub_s_english_one(name):
    doc = operator(name).__doc__
    english = stub_docstring(name)
    assert doc.startswith(name + ": ")  # the Chinese title line comes first
    chinese, _, rest = doc.partition("\n\n" + english)
    assert rest == "\n" and chinese and any("\u4e00" <= ch <= "\u9fff" for ch in chinese)
    assert len(english.splitlines()) > 5


def test_help_prints_both_languages():
    run = subprocess.run(
        [sys.executable, "-c", "from evolab.paretocount import paretocount; help(paretocount)"],
        capture_output=True,
        text=True,
        encoding="utf-8",
        env={**os.environ, "PAGER": "cat", "PYTHONIOENCODING": "utf-8"},
    )
    assert "简单非支配" in run.stdout or "非支配" in run.stdout
    assert "Call forms:" in run.stdout and "frontIdx" in run.stdout


def test_importing_the_package_imports_no_operator():
    code = "import sys, evolab; print(sorted(m for m in sys.modules if m.startswith('evolab.')))"
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.stdout.strip() == "['evolab._modules']", run.stderr


def test_modules_are_attributes_imported_on_first_use():
    code = (
        "import numpy as np, sys, evolab\n"
        "assert 'evolab.paretocount' not in sys.modules\n"
        "FitnV, frontIdx = evolab.paretocount.paretocount(np.array([[1.0, 2.0], [2.0, 1.0], [2.0, 2.0]]))\n"
        "assert frontIdx.tolist() == [0, 1]\n"
        "assert evolab.paretocount is sys.modules['evolab.paretocount']\n"
        "assert sorted(m for m in sys.modules if m.startswith('evolab.')) == ['evolab._modules', 'evolab.paretocount']\n"
        "print('all held')\n"
    )
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert run.stdout == "all held\n", run.stderr


def test_dir_lists_every_module_and_unknown_names_fail_as_usual():
    assert set(_modules.MODULES) <= set(dir(evolab))
    with pytest.raises(AttributeError, match="module 'evolab' has no attribute 'nothing'"):
        evolab.nothing  # noqa: B018  (the attribute access is the test)
    from evolab import stepjolt  # noqa: F401  (the import statement still works)
