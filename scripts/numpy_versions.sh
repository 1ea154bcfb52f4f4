#!/usr/bin/env bash
# Builds evolab once as a wheel and runs the whole test suite with that same wheel against the
# newest NumPy 2.x and against the oldest NumPy the package declares for the running
# interpreter: the oldest release with a wheel for it (pyproject.toml names one per
# interpreter), so nothing is compiled from source. NUMPY_OLDEST overrides it.
#
# Usage: scripts/numpy_versions.sh [pytest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
case "$(python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')" in
    3.9 | 3.10) declared=1.22.0 ;;
    3.11) declared=1.23.2 ;;
    3.12) declared=1.26.0 ;;
    *) declared=2.1.0 ;;
esac
oldest="${NUMPY_OLDEST:-$declared}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== building the evolab wheel"
python3 -m venv "$work/build"
"$work/build/bin/python" -m pip install --quiet --upgrade pip
# A build directory of its own: another build of the tree may be running beside this one (CI).
"$work/build/bin/python" -m pip wheel --quiet --no-deps -Cbuild-dir="$work/build-dir" -w "$work/wheel" .
wheel="$(ls "$work"/wheel/evolab-*.whl)"

run_with() {  # run_with LABEL REQUIREMENT EXPECTED-VERSION-PREFIX
    local label="$1" requirement="$2" expect="$3" venv="$work/venv-$1"
    shift 3
    echo "== $label: $requirement"
    python3 -m venv "$venv"
    "$venv/bin/python" -m pip install --quiet --upgrade pip
    "$venv/bin/python" -m pip install --quiet "$wheel[test]"
    if [ "$label" = oldest ]; then
        # The peers compared in some tests need a newer NumPy: without them those comparisons
        # are skipped, and everything else runs against the oldest NumPy.
        "$venv/bin/python" -m pip uninstall --quiet --yes pymoo moocore pygmo deap matplotlib
    fi
    "$venv/bin/python" -m pip install --quiet "$requirement"
    local version
    version="$("$venv/bin/python" -c 'import numpy; print(numpy.__version__)')"
    case "$version" in
        "$expect"*) echo "NumPy $version" ;;
        *) echo "numpy_versions.sh: expected NumPy $expect, got $version" >&2; return 1 ;;
    esac
    # The installed wheel is what the tests import; pytest (not python -m pytest) keeps the
    # source tree off sys.path.
    "$venv/bin/pytest" -p no:cacheprovider "$@"
}

run_with newest "numpy>=2,<3" "2." "${@}"
run_with oldest "numpy==$oldest" "$oldest" "${@}"
echo "numpy_versions.sh: the suite passed with NumPy 2.x and NumPy $oldest from $(basename "$wheel")"
