import os
import subprocess
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(__file__))

# What np.asarray does with a ragged nested list: NumPy 1.24 and later raise ValueError; earlier
# versions warn and make an object array, which the operators refuse with their own error.
RAGGED_ERROR = ValueError if np.lib.NumpyVersion(np.__version__) >= "1.24.0" else RuntimeError

# Every numeric dtype an operator must accept, by name.
INT_DTYPES = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64"]
FLOAT_DTYPES = ["float16", "float32", "float64", "longdouble"]
NUMERIC_DTYPES = ["bool"] + INT_DTYPES + FLOAT_DTYPES


def layouts(a):
    """The same values in other memory layouts: Fortran order, a strided and reversed view,
    non-native byte order, and an unaligned buffer."""
    yield "C", np.ascontiguousarray(a)
    yield "F", np.asfortranarray(a)
    big = np.empty((a.shape[0] * 2,) + a.shape[1:], dtype=a.dtype)
    big[::2] = a[::-1]
    yield "reversed-strided", big[::2][::-1]
    if a.dtype.itemsize > 1:
        yield "byteswapped", a.astype(a.dtype.newbyteorder(">" if a.dtype.byteorder in "=<|" else "<"))
        raw = np.zeros(a.nbytes + 1, dtype=np.uint8)
        un = raw[1:].view(a.dtype).reshape(a.shape)
        un[...] = a
        yield "unaligned", un


def output_without_avx2(code):
    """The lines `code` prints in a fresh interpreter with EVOLAB_NO_AVX2=1 (the kernels' forms
    that every x86-64 processor runs), and the tail of its standard error for a failure's message.
    Judged by the output, not the exit status: under the sanitizers that also reports the blocks
    the interpreter leaves at exit."""
    done = subprocess.run(
        [sys.executable, "-c", code], env=dict(os.environ, EVOLAB_NO_AVX2="1"), capture_output=True, text=True
    )
    return done.stdout.splitlines(), done.stderr[-3000:]


@pytest.fixture
def rng():
    return np.random.RandomState(12345)


@pytest.fixture
def untouched():
    """untouched(*objs) keeps a copy of every ndarray among objs (lists and dicts are searched),
    and at the end of the test checks that each still has its shape, dtype and bytes: no
    operator writes an argument it does not document as written."""
    kept = []

    def keep(*objs):
        for obj in objs:
            if isinstance(obj, np.ndarray):
                kept.append((obj, obj.copy()))
            elif isinstance(obj, (list, tuple)):
                keep(*obj)
            elif isinstance(obj, dict):
                keep(*obj.values())

    yield keep
    for array, copy in kept:
        assert array.shape == copy.shape and array.dtype == copy.dtype
        assert array.tobytes() == copy.tobytes(), "an argument was written"
