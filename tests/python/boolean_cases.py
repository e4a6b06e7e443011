"""The solids the Boolean tests combine, as data, so that our kernel and the
peer's build the same ones: a primitive is (kind, sizes, placement), the
placement a point (a frame parallel to the world's) or a frame given as
(origin, x direction, y direction).

`TABLE` holds the Booleans whose results are known exactly: each row's name,
operation, target, tools (one primitive or a list), volume, face count (None
where it is not fixed) and number of inner shells."""

import math
import re

from tolm.core import Frame, Point, Vector, measurement
from tolm.core.modeling import booleans, solids

OPERATIONS = {"fuse": booleans.fuse, "cut": booleans.cut, "intersect": booleans.intersect}


def block(x, y, z, corner=(0, 0, 0)):
    return ("block", (x, y, z), corner)


def cylinder(radius, height, base=(0, 0, 0)):
    return ("cylinder", (radius, height), base)


def sphere(radius, centre=(0, 0, 0)):
    return ("sphere", (radius,), centre)


def frame_of(placement):
    """(origin, x direction, y direction) of a placement."""
    if len(placement) == 3 and not isinstance(placement[0], (tuple, list)):
        return placement, (1, 0, 0), (0, 1, 0)
    return placement


def ours(spec):
    kind, sizes, placement = spec
    origin, x_dir, y_dir = frame_of(placement)
    return getattr(solids, kind)(*sizes, Frame(Point(*origin), Vector(*x_dir), Vector(*y_dir)))


def ours_tools(tools):
    return [ours(t) for t in tools] if isinstance(tools, list) else ours(tools)


def volume(solid):
    return measurement.solid_properties(solid).amount


def pins(n):
    """n pins of radius 0.2 and height 3 through a 10 × ⌈n/10⌉ × 1 plate, on a
    unit grid."""
    return [cylinder(0.2, 3, (i % 10 + 0.5, i // 10 + 0.5, -1)) for i in range(n)]


def plate(n):
    return block(10, math.ceil(n / 10), 1)


TABLE = [
    ("block minus a cylinder through it", "cut", block(2, 2, 2), cylinder(0.5, 4, (1, 1, -1)), 8 - math.pi / 2, 7, 0),
    ("offset blocks fused", "fuse", block(2, 2, 2), block(2, 2, 2, (1, 1, 1)), 15, 12, 0),
    ("offset blocks cut", "cut", block(2, 2, 2), block(2, 2, 2, (1, 1, 1)), 7, 9, 0),
    ("offset blocks intersected", "intersect", block(2, 2, 2), block(2, 2, 2, (1, 1, 1)), 1, 6, 0),
    ("blocks offset along x fused", "fuse", block(2, 2, 2), block(2, 2, 2, (1, 0, 0)), 12, None, 0),
    ("blocks offset along x cut", "cut", block(2, 2, 2), block(2, 2, 2, (1, 0, 0)), 4, None, 0),
    ("blocks offset along x intersected", "intersect", block(2, 2, 2), block(2, 2, 2, (1, 0, 0)), 4, None, 0),
    ("touching unit cubes fused", "fuse", block(1, 1, 1), block(1, 1, 1, (1, 0, 0)), 2, None, 0),
    ("touching unit cubes cut", "cut", block(1, 1, 1), block(1, 1, 1, (1, 0, 0)), 1, 6, 0),
    ("sphere and cylinder intersected", "intersect", sphere(2), cylinder(1, 6, (0, 0, -3)),
     4 * math.pi / 3 * (8 - 3 * math.sqrt(3)), 3, 0),
    ("block minus a sphere inside", "cut", block(4, 4, 4), sphere(1, (2, 2, 2)), 64 - 4 * math.pi / 3, 7, 1),
    ("block minus a block inside", "cut", block(4, 4, 4), block(1, 1, 1, (1.5, 1.5, 1.5)), 63, 12, 1),
    ("three blocks fused in a chain", "fuse", block(2, 2, 2),
     [block(2, 2, 2, (1, 1, 1)), block(2, 2, 2, (2.5, 2.5, 2.5))], 22.875, None, 0),
    ("plate minus ten pins", "cut", plate(10), pins(10), 10 - 0.4 * math.pi, 16, 0),
]  # fmt: skip


# ---- random operands (the random test and bench/boolean_corpus.py) ----------


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def random_axes(rng):
    """x and y directions of a frame with a random z axis."""
    while True:
        z = tuple(rng.gauss(0, 1) for _ in range(3))
        if sum(c * c for c in z) > 1e-3:
            break
    z = unit(z)
    helper = (1, 0, 0) if abs(z[0]) < 0.9 else (0, 1, 0)
    x = unit(cross(helper, z))
    return x, cross(z, x)


def random_primitive(rng, near, spread=0.6):
    """A block, cylinder or sphere of random size whose centre lies within
    `spread` of `near` in each coordinate, on random axes 70% of the time."""
    kind = rng.choice(["block", "cylinder", "sphere"])
    if kind == "block":
        sizes = tuple(rng.uniform(0.5, 2.5) for _ in range(3))
        half = tuple(v / 2 for v in sizes)
    elif kind == "cylinder":
        sizes = (rng.uniform(0.2, 1.2), rng.uniform(0.5, 3.0))
        half = (0, 0, sizes[1] / 2)
    else:
        sizes = (rng.uniform(0.3, 1.5),)
        half = (0, 0, 0)
    x, y = random_axes(rng) if rng.random() < 0.7 else ((1, 0, 0), (0, 1, 0))
    z = cross(x, y)
    centre = tuple(c + rng.uniform(-spread, spread) for c in near)
    # The primitives are placed by a corner or a base centre.
    origin = tuple(centre[i] - half[0] * x[i] - half[1] * y[i] - half[2] * z[i] for i in range(3))
    return (kind, sizes, (origin, x, y))


_OPERAND = r"(the target|tools\[\d+\])"
# Every text a refused Boolean may raise (ValueError), whole.
BOOLEAN_TEXTS = re.compile("|".join(f"(?:{p})" for p in [
    r"imprint section cannot be attributed to canonical span IntersectionSpanId\(\d+\)",
    r"intersection noding did not reach a fixed point in \d+ passes",
    r"intersection span \d+ is realized on one operand only",
    r"intersection span \d+ disagrees with its pcurve by .+",
    r"intersection loop is open at event \d+ \(.+\)",
    r"coincident faces FaceKey\(\w+\) and FaceKey\(\w+\) have no bounded overlap",
    _OPERAND + r" \(solid SolidKey\(\w+\)\) is not a closed, consistently oriented operand",
    _OPERAND + " and " + _OPERAND + " are distinct operands sharing registered boundary faces",
    # followed by the pair's own failure
    "imprinting " + _OPERAND + " and " + _OPERAND + " on each other failed: .+",
    r"regularized Boolean result is empty",
    r"regularized Boolean result has \d+ disconnected solids",
    r"healing the Boolean result failed",
    r"surface intersection coverage is incomplete",
    r"no certified classifier is available for .+",
    r".+ has no interior probe with sufficient clearance",
    r"classification of .+ at .+ is ambiguous after \d+ directions",
    r"span IntersectionSpanId\(\d+\) has \d+ first-side and \d+ second-side boundary edges",
    r"sewing endpoints disagree for span IntersectionSpanId\(\d+\)",
    r"result shell containing face FaceKey\(\w+\) (is open|has zero signed volume)",
    r"Boolean result failed validation",
    r"Boolean tolerance policy contains an invalid or non-finite budget",
    r"face FaceKey\(\w+\) has no trim curve for edge EdgeKey\(\w+\)",
    r"Boolean trim intersection failed",
    r"operand .+ is not registered in the map",
    r"Boolean cell .+ has no geometric payload",
    r"Boolean split plan is stale because operand .+ no longer exists",
    r"Boolean (intersection computation|contact-curve construction|edge splitting|face-boundary splitting"
    r"|face imprint|topology transaction) failed",
    r"Boolean intersection network is inconsistent",
]), re.DOTALL)  # fmt: skip


def is_boolean_text(text):
    return BOOLEAN_TEXTS.fullmatch(text) is not None


# Faults of the kernel beneath the Boolean functions, each case that shows one
# marked xfail(strict=True) where it is used: a case that starts passing fails
# until its mark is removed.
KNOWN_FAULTS = {}


def known(reason, raises=ValueError):
    import pytest

    return pytest.mark.xfail(strict=True, raises=raises, reason=reason)


def table_params(fields):
    """The rows of TABLE as pytest parameters: the given slice of each row's
    fields, its name as id, and the mark of a known fault."""
    import pytest

    return [
        pytest.param(*row[fields], id=row[0], marks=[known(KNOWN_FAULTS[row[0]])] if row[0] in KNOWN_FAULTS else [])
        for row in TABLE
    ]
