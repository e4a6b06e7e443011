"""Comparisons shared by the geometry tests."""

import math


def near(value, expected, tolerance=1e-12):
    """Whether a Point or Vector lies within `tolerance` of the tuple `expected`, coordinate by coordinate."""
    return all(abs(a - b) <= tolerance for a, b in zip(value.as_tuple(), expected, strict=True))


def is_nan(value):
    return all(math.isnan(c) for c in value.as_tuple())


def add(*terms):
    """The sum of (scale, (x, y, z)) terms, left to right, as the classes form it."""
    total = [0.0, 0.0, 0.0]
    for scale, v in terms:
        total = [t + scale * c for t, c in zip(total, v)]
    return tuple(total)
