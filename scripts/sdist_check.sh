#!/usr/bin/env bash
# The release: `python -m build` makes the sdist and, from it, the wheel; `twine check` passes on
# both; the sdist unpacked in a fresh virtual environment builds (isolated, from its own files)
# and passes a quick part of the tests. Prints where the two files are.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"

python3 -m venv "$work/tools"
"$work/tools/bin/python" -m pip install --quiet --upgrade pip build twine
"$work/tools/bin/python" -m build --outdir "$work/dist" "$here"
"$work/tools/bin/python" -m twine check --strict "$work"/dist/*
sdist="$(ls "$work"/dist/evolab-*.tar.gz)"
wheel="$(ls "$work"/dist/evolab-*.whl)"

# What the wheel holds besides the operators: the typing, the module list, multicross's stub package.
"$work/tools/bin/python" - "$wheel" <<'PY'
import sys, zipfile
names = set(zipfile.ZipFile(sys.argv[1]).namelist())
needed = {"evolab/__init__.py", "evolab/__init__.pyi", "evolab/_modules.py", "evolab/py.typed",
          "multicross-stubs/__init__.pyi", "evolab/paretocount.pyi"}
missing = needed - names
assert not missing, f"the wheel lacks {sorted(missing)}"
assert not any(n.endswith(".in") for n in names), "a build template got into the wheel"
PY

mkdir "$work/unpacked"
tar -xzf "$sdist" -C "$work/unpacked"
src="$(ls -d "$work"/unpacked/evolab-*)"
python3 -m venv "$work/fresh"
# shellcheck disable=SC1091
. "$work/fresh/bin/activate"
python -m pip install --quiet --upgrade pip
python -m pip install --quiet "$src[test]"
cd "$work"  # away from both trees: the installed package is the one tested
python -m pytest -q -p no:cacheprovider "$src/tests/test_package.py" "$src/tests/test_frame.py" \
    "$src/tests/test_notes.py" "$src/tests/test_readme.py" "$src/tests/test_permcross.py" \
    "$src/tests/test_backfill.py" "$src/tests/test_paretocount.py"
deactivate
echo "sdist: $sdist"
echo "wheel: $wheel"
