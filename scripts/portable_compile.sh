#!/usr/bin/env bash
# Compiles every C++ source of the package for processors other than this one, where the
# kernels' vector forms (SSE2, AVX2, AVX-512) are absent: for 64-bit ARM (aarch64) with clang
# (the ziglang package's toolchain, which carries the other targets' headers: no SSE2 or AVX
# form anywhere), and for x86-64 with EVOLAB_SCALAR (the kernels that read it, those of
# bounded.hpp and cyclic_step.hpp, without their vector forms). Warnings are errors, as in
# every build. Nothing is linked or run: CI's other stages test the forms this processor takes.
#
# Usage: scripts/portable_compile.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

python3 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --upgrade pip
"$work/venv/bin/python" -m pip install --quiet ziglang numpy
py="$work/venv/bin/python"
# Python's and NumPy's headers as system headers, as CMake gives them: the warnings are the sources'.
includes=(-I"$root" -isystem "$("$py" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')"
          -isystem "$("$py" -c 'import numpy; print(numpy.get_include())')")
# The warnings CMakeLists.txt gives every module, as errors. (zig's C library headers define
# _POSIX_C_SOURCE and _XOPEN_SOURCE as their newest values, which the build machine's pyconfig.h
# redefines: not a fault of the sources.)
flags=(-std=c++17 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wundef -Werror
       -Wno-macro-redefined -Wno-unused-command-line-argument -ffp-contract=off)

# compile TARGET-AND-DEFINES SOURCE: one unit, its errors printed under its name.
compile() {
    local how out
    read -r -a how <<< "$1"
    out="$work/$(echo "$1 $2" | tr -c 'A-Za-z0-9' _).o"
    if ! "$py" -m ziglang c++ -target "${how[@]}" "${flags[@]}" "${includes[@]}" -c "$2" -o "$out" \
        > "$out.log" 2>&1; then
        echo "fails ($1): $2"
        cat "$out.log"
        return 1
    fi
}
export -f compile
export py work
export flags_line="${flags[*]}" includes_line="${includes[*]}"

status=0
for target in aarch64-linux-gnu "x86_64-linux-gnu -DEVOLAB_SCALAR"; do
    echo "== $target"
    printf '%s\n' frame/*.cpp evolab/*.cpp multicross/*.cpp |
        xargs -P "${JOBS:-4}" -I{} bash -c 'read -r -a flags <<< "$flags_line"; read -r -a includes <<< "$includes_line"; compile "$0" {}' "$target" ||
        status=1
done
[ "$status" = 0 ] && echo "every source compiles for both"
exit "$status"
