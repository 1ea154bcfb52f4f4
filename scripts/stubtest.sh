#!/usr/bin/env bash
# The type stubs against the built modules: mypy's stubtest over the whole installed package and
# the top-level multicross (its stub is the stub-only package multicross-stubs), in the active
# environment, which must have evolab installed. Also proves that every operator's
# inspect.signature works.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
python -m pip install --quiet "mypy>=1.5"
cd "$(mktemp -d)"  # away from the source tree, so the installed package is the one checked
python -m mypy.stubtest evolab multicross --allowlist "$here/stubtest-allowlist.txt"
