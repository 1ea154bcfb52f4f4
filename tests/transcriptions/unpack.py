"""Unpacking of a two-entry shape with the texts the operators raise (`a, b = shape`)."""


def unpack2(shape):
    items = tuple(shape)
    if len(items) > 2:
        raise ValueError("too many values to unpack (expected 2)")
    if len(items) < 2:
        raise ValueError("need more than %d value%s to unpack" % (len(items), "" if len(items) == 1 else "s"))
    return items
