"""The differential check shared by the set-up and selection tests: an operator and its NumPy
transcription called with the same arguments from the same seed give the same result (type,
dtype, shape, values and signs of zero), the same error (type and text) and leave NumPy's
global generator in the same state."""

import numpy as np


def run(fn, args, kwargs, seed):
    np.random.seed(seed)
    try:
        result, error = fn(*args, **kwargs), None
    except Exception as e:  # noqa: BLE001 - the exception is what is compared
        result, error = None, e
    return result, error, np.random.get_state()


def assert_same_call(op, transcription, args=(), kwargs=None, seed=0):
    kwargs = kwargs or {}
    got, got_error, got_state = run(op, args, kwargs, seed)
    want, want_error, want_state = run(transcription, args, kwargs, seed)
    assert type(got_error) is type(want_error), f"evolab raised {got_error!r}, the transcription {want_error!r}"
    if want_error is not None:
        assert str(got_error) == str(want_error)
    else:
        assert type(got) is np.ndarray
        assert got.dtype == want.dtype and got.shape == want.shape, (got.dtype, got.shape, want.dtype, want.shape)
        assert np.array_equal(got, want, equal_nan=True), f"\n{got!r}\n!=\n{want!r}"
        if got.dtype.kind == "f":
            assert np.array_equal(np.signbit(got), np.signbit(want))
    assert (
        got_state[0] == want_state[0]
        and np.array_equal(got_state[1], want_state[1])
        and got_state[2:] == want_state[2:]
    )
    return got, got_error
