"""Command-line pieces the example scripts share: argparse types and a quiet end on a closed pipe."""

import argparse
import os
import sys


def count(minimum, even=False):
    """An argparse type: an int of at least `minimum` (and even), refused with argparse's own error."""

    def parse(text):
        value = int(text)  # a ValueError becomes argparse's "invalid ... value"
        if value < minimum or (even and value % 2):
            raise argparse.ArgumentTypeError(
                f"must be {'an even number' if even else 'a whole number'} of at least {minimum}, not {text}"
            )
        return value

    parse.__name__ = "int"  # argparse names the type in "invalid int value"
    return parse


def seed(text):  # argparse: "invalid seed value" for text that is no int
    value = int(text)
    if not 0 <= value < 2**32:
        raise argparse.ArgumentTypeError(f"must be in [0, 2**32), not {text}")
    return value


def quiet_on_closed_pipe(main):
    """Run main; when the reader of stdout goes away (`| head -1`), end quietly, as command-line tools do."""
    try:
        main()
        sys.stdout.flush()
    except BrokenPipeError:
        # Python flushes stdout again at exit: point it at /dev/null so that flush does not fail too.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
