#!/usr/bin/env bash
# The type stubs against the built modules: mypy's stubtest, in the active environment, which
# must have evolab installed. Also proves that every operator's inspect.signature works.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
python -m pip install --quiet "mypy>=1.5"
cd "$(mktemp -d)"  # away from the source tree, so the installed package is the one checked
modules="paretocount paretosweep paretolayers archivemerge archivethin backfill permcross stepjolt tanglecross twincross unicross locusvec crowdspan sbxcross polyjolt gaussjolt diffcross rangespec popmake digitdecode tourselect wheelselect spanselect hypervolume hvcontrib igd igdplus gd spacing"
python -m mypy.stubtest $(printf 'evolab.%s ' $modules) --allowlist "$here/stubtest-allowlist.txt"
MYPYPATH="$here/../multicross" python -m mypy.stubtest multicross --allowlist "$here/stubtest-allowlist.txt"
