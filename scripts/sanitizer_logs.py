"""Reads the sanitizers' log files of a test run and fails on what concerns evolab.

Every report of AddressSanitizer or UndefinedBehaviorSanitizer (a memory error, undefined
behaviour, a failed runtime check) fails the run, wherever it happened. Leak reports are
different: the interpreter does not free everything at exit, so a run leaves many reports whose
allocations have nothing to do with evolab. A leak report counts when one of the frames of its
allocation stack lies in an evolab extension module or in evolab's C++ code.

Usage: python scripts/sanitizer_logs.py DIR   (the directory of the log_path files)
"""

import pathlib
import re
import sys

LEAK = re.compile(r"^(Direct|Indirect) leak of (\d+) byte\(s\) in (\d+) object\(s\) allocated from:")
FRAME = re.compile(r"^\s+#\d+ ")
OURS = re.compile(r"/evolab/[a-z]+\.cpython[^ )]*\.so|\bevo::|/frame/|/kernels/")
# Anything a sanitizer reports that is not the leak summary.
ERROR = re.compile(
    r"ERROR: AddressSanitizer|runtime error:|CHECK failed|AddressSanitizer:DEADLYSIGNAL|ERROR: UndefinedBehaviorSanitizer"
)


def leak_reports(lines):
    """(header, frames) for every leak report of one log."""
    i = 0
    while i < len(lines):
        if LEAK.match(lines[i]):
            header, frames = lines[i], []
            i += 1
            while i < len(lines) and FRAME.match(lines[i]):
                frames.append(lines[i])
                i += 1
            yield header, frames
        else:
            i += 1


def main(directory):
    logs = sorted(pathlib.Path(directory).glob("*"))
    errors, ours, others = [], [], 0
    for log in logs:
        lines = log.read_text(errors="replace").splitlines()
        if any(ERROR.search(line) for line in lines):
            errors.append(log)
        for header, frames in leak_reports(lines):
            if any(OURS.search(f) for f in frames):
                ours.append((log.name, header, frames))
            else:
                others += 1
    print(
        f"sanitizer logs: {len(logs)} file(s); {len(errors)} with errors; "
        f"leak reports: {others} outside evolab, {len(ours)} inside"
    )
    for log in errors:
        lines = log.read_text(errors="replace").splitlines()
        print(f"--- {log.name}" + (f" (first 150 of {len(lines)} lines)" if len(lines) > 150 else ""))
        print("\n".join(lines[:150]))
    for name, header, frames in ours:
        print(f"--- {name}: {header}")
        print("\n".join(frames))
    return 1 if errors or ours else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
