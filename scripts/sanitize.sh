#!/usr/bin/env bash
# Builds evolab with AddressSanitizer and UndefinedBehaviorSanitizer in a fresh virtual
# environment and runs the whole test suite under them. Any finding fails the run.
#
# The interpreter is not instrumented, so the ASan runtime is preloaded into it; Python's own
# allocator is switched to malloc so that ASan sees every object's memory, not only the
# arrays'. LeakSanitizer runs at exit; the interpreter leaves many blocks behind on purpose, so
# only leak reports with an evolab frame in their allocation stack count (scripts/sanitizer_logs.py).
#
# The build is a Debug build: NDEBUG undefined, so the self-checks that compare a kernel with its
# plain reference run (archivemerge's tree against a scan), and libstdc++'s assertions check
# every container access (_GLIBCXX_ASSERTIONS).
#
# Usage: scripts/sanitize.sh [pytest arguments]   (KEEP_WORK=1 keeps the venv and the logs;
# SANITIZE_BUILD_DIR names the build directory, build/sanitize by default, so that two runs
# can go side by side)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

work="$(mktemp -d)"
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
python3 -m venv "$work/venv"
# shellcheck disable=SC1091
. "$work/venv/bin/activate"
python -m pip install --quiet --upgrade pip
# NumPy too: the build (without isolation) compiles against its headers.
python -m pip install --quiet scikit-build-core cmake ninja numpy

# A build directory of its own, so that the normal build is left as it is; the test extra
# brings what the tests need.
python -m pip install --quiet --no-build-isolation \
    -Ccmake.define.EVOLAB_SANITIZE=ON \
    -Ccmake.build-type=Debug \
    -Ccmake.define.CMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS \
    -Cbuild-dir="${SANITIZE_BUILD_DIR:-build/sanitize}" \
    '.[test]'

libasan="$(g++ -print-file-name=libasan.so)"
libstdcxx="$(g++ -print-file-name=libstdc++.so)"
if [ ! -e "$libasan" ] || [ ! -e "$libstdcxx" ]; then
    echo "sanitize.sh: libasan.so or libstdc++.so not found next to g++" >&2
    exit 1
fi

# The sanitizers write their reports into $logs, one file per process (tests start
# interpreters of their own, which inherit all of this). LeakSanitizer's exit status cannot be
# told apart from ASan's, so pytest's own status is written to a file and the logs decide the rest.
logs="$work/logs"
mkdir -p "$logs"
# libstdc++ is preloaded too: ASan's exception interceptor needs it present at start-up, and
# the interpreter, a C program, would load it only with the first module.
export LD_PRELOAD="$libasan:$libstdcxx"
export PYTHONMALLOC=malloc
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:exitcode=86:log_path=$logs/asan:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="malloc_context_size=50"
# UBSan writes to the process's stderr whatever log_path says; --capture=sys below keeps
# pytest from swallowing that descriptor, so a report stays visible when it stops the run.
export UBSAN_OPTIONS="halt_on_error=1:exitcode=87:print_stacktrace=1"

set +e
python -c 'import sys, pytest
status = int(pytest.main(sys.argv[2:]))
open(sys.argv[1], "w").write(str(status))
sys.exit(status)' "$work/status" -p no:cacheprovider --capture=sys "$@"
exit_code=$?
set -e
unset LD_PRELOAD PYTHONMALLOC ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

python "$root/scripts/sanitizer_logs.py" "$logs" || { echo "sanitize.sh: sanitizer findings above" >&2; exit 1; }
if [ ! -s "$work/status" ]; then
    echo "sanitize.sh: the test run died before pytest finished (exit $exit_code)" >&2
    exit 1
fi
status="$(cat "$work/status")"
if [ "$status" -ne 0 ]; then
    echo "sanitize.sh: the test suite failed under the sanitizers (pytest exit $status)" >&2
    exit "$status"
fi
echo "sanitize.sh: no sanitizer findings${KEEP_WORK:+ (logs in $logs)}"
