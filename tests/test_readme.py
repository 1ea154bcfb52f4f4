"""The README's Python code runs as written and type-checks with mypy against the installed stubs."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

README = pathlib.Path(__file__).resolve().parent.parent / "README.md"


def python_blocks():
    return re.findall(r"^```python\n(.*?)^```", README.read_text(encoding="utf-8"), re.S | re.M)


def test_the_readme_has_python_code():
    assert python_blocks()


@pytest.mark.parametrize("index", range(len(python_blocks())))
def test_each_python_block_runs_as_written(index, tmp_path):
    # In a fresh interpreter away from the source tree, so the installed package is the one used.
    # Judged by a line printed at its end (under the sanitizers the exit status also reports the
    # interpreter's own blocks left at exit).
    script = tmp_path / f"block{index}.py"
    script.write_text(python_blocks()[index] + "\nprint('-- the block ran to its end')\n", encoding="utf-8")
    run = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True, timeout=600)
    assert run.stdout.endswith("-- the block ran to its end\n"), run.stderr


def test_the_python_blocks_type_check(tmp_path):
    if os.environ.get("EVOLAB_REQUIRE_MYPY") != "1":
        pytest.importorskip("mypy")
    for index, block in enumerate(python_blocks()):
        (tmp_path / f"block{index}.py").write_text(block, encoding="utf-8")
    run = subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--no-incremental",
            "--python-version",
            f"{sys.version_info[0]}.{sys.version_info[1]}",
            ".",
        ],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert run.returncode == 0, run.stdout + run.stderr
