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


def finite_throughout(shape, mesh=True):
    """Whether every number a shape hands out is finite: its vertices, its
    edges' lengths, with `mesh` its mesh and edge polylines, and its model's
    text, which refuses NaN and infinities. Returns the text's model read
    back, or None."""
    from tolm.core import Model
    from tolm.core.tessellation import tessellate

    edges = shape.edges() if hasattr(shape, "edges") else [shape]
    numbers = [c for v in shape.vertices() for c in v.point.as_tuple()] + [e.length for e in edges]
    if mesh:
        meshed = tessellate(shape)
        numbers += list(meshed.positions) + list(meshed.edge_points) + list(meshed.vertex_points)
    if not all(math.isfinite(x) for x in numbers):
        return None
    return Model.deserialize(shape.model.serialize())
