"""The solids the Boolean tests combine, as data, so that our kernel and the
peer's build the same ones: a primitive is (kind, sizes, placement), the
placement a point (a frame parallel to the world's) or a frame given as
(origin, x direction, y direction). Kinds, in their frame: a block from its
corner, a cylinder and a sphere from their base centre and centre, a torus
about z, a prism (a rectangle with a rectangular hole, extruded along z) and
a revolved polygon of the xz plane turned about z (boolean_peer.py builds the
peer's).

`TABLE` holds the Booleans whose results are known exactly: each row's name,
operation, target, tools (one primitive or a list), volume, face count (None
where it is not fixed) and number of inner shells."""

import math
import random
import re

from tolm.core import Axis, Frame, Plane, Point, Vector, measurement
from tolm.core.modeling import booleans, faces, revolve, solids

OPERATIONS = {"fuse": booleans.fuse, "cut": booleans.cut, "intersect": booleans.intersect}


def block(x, y, z, corner=(0, 0, 0)):
    return ("block", (x, y, z), corner)


def cylinder(radius, height, base=(0, 0, 0)):
    return ("cylinder", (radius, height), base)


def sphere(radius, centre=(0, 0, 0)):
    return ("sphere", (radius,), centre)


def torus(major, minor, centre=(0, 0, 0)):
    return ("torus", (major, minor), centre)


def prism(x, y, hole, height, corner=(0, 0, 0)):
    """An x by y rectangle less the hole (x0, y0, x size, y size), extruded by
    height."""
    return ("prism", (x, y, tuple(hole), height), corner)


def revolved(corners, angle, base=(0, 0, 0)):
    """The polygon of (radius, height) corners turned by angle about z."""
    return ("revolved", (tuple(map(tuple, corners)), angle), base)


def frame_of(placement):
    """(origin, x direction, y direction) of a placement."""
    if len(placement) == 3 and not isinstance(placement[0], (tuple, list)):
        return placement, (1, 0, 0), (0, 1, 0)
    return placement


def to_world(placement, local):
    """The world point of a point given in the placement's frame."""
    origin, x_dir, y_dir = frame_of(placement)
    z_dir = cross(x_dir, y_dir)
    return tuple(origin[i] + local[0] * x_dir[i] + local[1] * y_dir[i] + local[2] * z_dir[i] for i in range(3))


def prism_loops(recipe):
    """The world corners of a prism's outer rectangle and of its hole, both
    anticlockwise about the frame's z."""
    (x, y, (x0, y0, dx, dy), _height), placement = recipe[1], recipe[2]
    outer = [(0, 0), (x, 0), (x, y), (0, y)]
    hole = [(x0, y0), (x0 + dx, y0), (x0 + dx, y0 + dy), (x0, y0 + dy)]
    return [[to_world(placement, (u, v, 0)) for u, v in loop] for loop in (outer, hole)]


def revolved_corners(recipe):
    return [to_world(recipe[2], (r, 0, h)) for r, h in recipe[1][0]]


def ours(recipe):
    kind, sizes, placement = recipe
    origin, x_dir, y_dir = frame_of(placement)
    z_dir = cross(x_dir, y_dir)
    if kind == "prism":
        outer, hole = prism_loops(recipe)
        plane = Plane(Point(*origin), Vector(*x_dir), Vector(*z_dir))
        return solids.extruded(faces.polygon_with_holes(outer, [hole[::-1]], plane), Vector(*z_dir), sizes[3])
    if kind == "revolved":
        face = faces.polygon(revolved_corners(recipe))
        return revolve.face(face, Axis(Point(*origin), Vector(*z_dir)), sizes[1])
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


# ---- the contact corpus (test_boolean_random.py and bench/boolean_corpus.py) --
#
# Pairs drawn per contact kind: each case is built in a frame of its own from a
# random size, then, half the time, moved by a random rigid motion as a whole,
# so that axis-aligned and turned copies of each configuration both occur.

KINDS = ("block", "cylinder", "sphere", "torus", "prism", "revolved")
FLAT_KINDS = ("block", "cylinder", "prism", "revolved")  # a flat bottom at z = 0, a flat top
CONTACT_KINDS = (
    "coplanar", "shared edge", "edge on face", "touching", "equal", "tangent", "near tangent", "crossing", "many tools",
)  # fmt: skip
NEAR_GAPS = (1e-3, 1e-5, 1e-7)  # of the configuration's size


def random_sizes(rng, kind, s=1.0):
    """Sizes of a primitive about s across."""
    u = lambda lo, hi: s * rng.uniform(lo, hi)  # noqa: E731
    if kind == "block":
        return (u(0.5, 2.5), u(0.5, 2.5), u(0.5, 2.5))
    if kind == "cylinder":
        return (u(0.2, 1.2), u(0.5, 3.0))
    if kind == "sphere":
        return (u(0.3, 1.5),)
    if kind == "torus":
        major = u(0.5, 1.5)
        return (major, major * rng.uniform(0.15, 0.6))
    if kind == "prism":
        x, y = u(1.0, 2.5), u(1.0, 2.5)
        x0, y0 = x * rng.uniform(0.1, 0.4), y * rng.uniform(0.1, 0.4)
        hole = (x0, y0, (x - x0) * rng.uniform(0.3, 0.8), (y - y0) * rng.uniform(0.3, 0.8))
        return (x, y, hole, u(0.5, 2.0))
    # A ring of a rectangle or a trapezoid, a full turn or a part of one.
    r0, width, height = u(0.2, 0.8), u(0.3, 1.0), u(0.5, 2.0)
    top = r0 + (width if rng.random() < 0.5 else width * rng.uniform(0.3, 0.9))
    angle = 2 * math.pi if rng.random() < 0.6 else rng.uniform(math.pi / 3, 1.5 * math.pi)
    return (((r0, 0.0), (r0 + width, 0.0), (top, height), (r0, height)), angle)


def half_extent(kind, sizes):
    """The local offset of a primitive's middle from its frame's origin."""
    if kind == "block":
        return tuple(v / 2 for v in sizes)
    if kind == "cylinder":
        return (0, 0, sizes[1] / 2)
    if kind == "prism":
        return (sizes[0] / 2, sizes[1] / 2, sizes[3] / 2)
    if kind == "revolved":
        return (0, 0, max(h for _r, h in sizes[0]) / 2)
    return (0, 0, 0)


def height(kind, sizes):
    return 2 * half_extent(kind, sizes)[2]


def radial(kind, sizes):
    """The half width of a flat kind's footprint."""
    if kind == "block":
        return min(sizes[0], sizes[1]) / 2
    if kind == "cylinder":
        return sizes[0]
    if kind == "prism":
        return min(sizes[0], sizes[1]) / 2
    return max(r for r, _h in sizes[0])


def placed(kind, sizes, middle, x=(1, 0, 0), y=(0, 1, 0)):
    """The recipe whose middle (half_extent) lies at `middle`."""
    z = cross(x, y)
    half = half_extent(kind, sizes)
    origin = tuple(middle[i] - half[0] * x[i] - half[1] * y[i] - half[2] * z[i] for i in range(3))
    return (kind, sizes, (origin, tuple(x), tuple(y)))


def standing(kind, sizes, centre_xy, base_z, turn=0.0):
    """A flat kind standing on the plane z = base_z, its footprint's middle at
    centre_xy, turned about z."""
    x, y = (math.cos(turn), math.sin(turn), 0.0), (-math.sin(turn), math.cos(turn), 0.0)
    half = half_extent(kind, sizes)
    middle = (centre_xy[0], centre_xy[1], base_z + half[2])
    return placed(kind, sizes, middle, x, y)


def random_operand(rng, near=(0, 0, 0), spread=0.6, kinds=KINDS, s=1.0):
    """A primitive of any kind whose middle lies within `spread` of `near`, on
    random axes 70% of the time."""
    kind = rng.choice(kinds)
    sizes = random_sizes(rng, kind, s)
    x, y = random_axes(rng) if rng.random() < 0.7 else ((1, 0, 0), (0, 1, 0))
    middle = tuple(c + s * rng.uniform(-spread, spread) for c in near)
    return placed(kind, sizes, middle, x, y)


def moved(recipe, rotation, shift):
    """The recipe moved by the rigid motion p -> rotation p + shift (rotation
    given by its rows)."""
    kind, sizes, placement = recipe
    origin, x, y = frame_of(placement)
    turn = lambda v: tuple(sum(row[j] * v[j] for j in range(3)) for row in rotation)  # noqa: E731
    return (kind, sizes, (tuple(a + b for a, b in zip(turn(origin), shift)), turn(x), turn(y)))


def random_motion(rng):
    x, y = random_axes(rng)
    z = cross(x, y)
    rotation = tuple(tuple(axis[i] for axis in (x, y, z)) for i in range(3))
    return rotation, tuple(rng.uniform(-2, 2) for _ in range(3))


def _lying_cylinder(radius, length, centre, direction_turn):
    """A cylinder with its axis horizontal through `centre`, along the turn
    direction in xy."""
    a = (math.cos(direction_turn), math.sin(direction_turn), 0.0)
    return placed("cylinder", (radius, length), centre, (0.0, 0.0, 1.0), a)


def _coplanar(rng, s):
    kind, tool_kind = rng.choice(FLAT_KINDS), rng.choice(FLAT_KINDS)
    sizes, tool_sizes = random_sizes(rng, kind, s), random_sizes(rng, tool_kind, s)
    target = standing(kind, sizes, (0, 0), 0.0, rng.choice([0.0, rng.uniform(0, math.pi)]))
    reach = radial(kind, sizes) + radial(tool_kind, tool_sizes) * 0.5
    centre = (rng.uniform(-reach, reach), rng.uniform(-reach, reach))
    h = height(kind, sizes)
    if rng.random() < 0.3:  # both tops coplanar too
        tool_sizes = _with_height(tool_kind, tool_sizes, h)
    base = rng.choice([0.0, h, h - height(tool_kind, tool_sizes)])  # bottoms, stacked, tops
    return target, [standing(tool_kind, tool_sizes, centre, base, rng.choice([0.0, rng.uniform(0, math.pi)]))]


def _with_height(kind, sizes, h):
    if kind == "block":
        return (sizes[0], sizes[1], h)
    if kind == "cylinder":
        return (sizes[0], h)
    if kind == "prism":
        return sizes[:3] + (h,)
    old = height(kind, sizes)
    return (tuple((r, v * h / old) for r, v in sizes[0]), sizes[1])


def _shared_edge(rng, s):
    choice = rng.random()
    if choice < 0.2:  # coaxial cylinders of one radius, stacked, overlapping or one longer
        r, h = s * rng.uniform(0.3, 1.2), s * rng.uniform(0.5, 2.0)
        other = rng.choice([h, s * rng.uniform(0.5, 2.0)])
        shift = rng.choice([h, 0.0, -other, h * rng.uniform(0.2, 0.8)])
        return cylinder(r, h), [cylinder(r, other, (0, 0, shift))]
    a = block(*random_sizes(rng, "block", s)) if choice < 0.8 else prism(*random_sizes(rng, "prism", s))
    length = height(a[0], a[1])
    # The tool's wedge about the target's edge on the z axis, from the target's
    # own quarter (0) through face contacts (90, 270) to edge contacts only.
    angle = math.radians(rng.choice([rng.uniform(10, 80), 90, rng.uniform(100, 170), 180, 270, rng.uniform(280, 350)]))
    tool_sizes = random_sizes(rng, "block", s)
    start = rng.choice([0.0, s * rng.uniform(-0.5, 0.5)])
    if rng.random() < 0.5:
        tool_sizes, start = (tool_sizes[0], tool_sizes[1], length), 0.0
    tool = ("block", tool_sizes, ((0, 0, start), (math.cos(angle), math.sin(angle), 0), (-math.sin(angle), math.cos(angle), 0)))
    return a, [tool]


def _edge_on_face(rng, s):
    kind = rng.choice(("block", "prism", "cylinder"))
    sizes = random_sizes(rng, kind, s)
    if kind == "block":
        sizes = (sizes[0], sizes[1], max(sizes[2], s * 1.5))
    target = standing(kind, sizes, (0, 0), 0.0)
    top = height(kind, sizes)
    tilt, turn = math.radians(rng.uniform(10, 80)), rng.uniform(0, 2 * math.pi)
    tool_sizes = tuple(s * rng.uniform(0.3, 1.0) for _ in range(3))
    d = (math.cos(turn), math.sin(turn), 0.0)
    n = (-math.sin(turn), math.cos(turn), 0.0)  # horizontal, across the edge
    reach = radial(kind, sizes) * rng.choice([0.3, 1.0])
    start = (rng.uniform(-reach, reach), rng.uniform(-reach, reach), top)
    if kind == "cylinder":
        start = (start[0] * 0.5, start[1] * 0.5, top)
    c, sn = math.cos(tilt), math.sin(tilt)
    y = tuple(c * n[i] for i in range(2)) + (sn,)
    if rng.random() < 0.7:  # resting on the face from outside
        return target, [("block", tool_sizes, (start, d, y))]
    # From inside: the block turned under the face, its edge on it.
    x_in = tuple(-v for v in d)
    y_in = tuple(c * n[i] for i in range(2)) + (-sn,)
    return target, [("block", tuple(v * 0.5 for v in tool_sizes), (start, x_in, y_in))]


def _touching(rng, s, gap=0.0):
    """Operands that touch at a point or along a line from outside, moved
    apart by `gap` of s (negative: overlapping by as much)."""
    g = gap * s
    choice = rng.randrange(7)
    box = block(*(s * rng.uniform(1.0, 2.5) for _ in range(3)))
    top, middle = box[1][2], (box[1][0] / 2, box[1][1] / 2)
    here = (middle[0] + rng.uniform(-0.3, 0.3) * s, middle[1] + rng.uniform(-0.3, 0.3) * s)
    if choice == 0:  # a sphere on a block's face
        r = s * rng.uniform(0.3, 1.2)
        return box, [sphere(r, (here[0], here[1], top + r + g))]
    if choice == 1:  # spheres touching
        r1, r2 = s * rng.uniform(0.4, 1.2), s * rng.uniform(0.3, 1.2)
        x, y = random_axes(rng)
        return sphere(r1), [("sphere", (r2,), (tuple((r1 + r2 + g) * v for v in cross(x, y)), x, y))]
    if choice == 2:  # a block standing on one corner
        x, y = random_axes(rng)
        z = cross(x, y)
        sizes = tuple(s * rng.uniform(0.3, 1.0) for _ in range(3))
        corners = [tuple(a * sizes[0] * x[i] + b * sizes[1] * y[i] + c * sizes[2] * z[i] for i in range(3))
                   for a in (0, 1) for b in (0, 1) for c in (0, 1)]  # fmt: skip
        low = min(corners, key=lambda p: p[2])
        origin = (here[0] - low[0], here[1] - low[1], top + g - low[2])
        return box, [("block", sizes, (origin, x, y))]
    if choice == 3:  # a cylinder lying on a block
        r = s * rng.uniform(0.2, 0.8)
        return box, [_lying_cylinder(r, s * rng.uniform(0.5, 3.0), (here[0], here[1], top + r + g), rng.uniform(0, math.pi))]
    if choice == 4:  # parallel cylinders side by side
        r1, r2, h = s * rng.uniform(0.3, 1.0), s * rng.uniform(0.2, 1.0), s * rng.uniform(0.5, 2.0)
        a = rng.uniform(0, 2 * math.pi)
        d = r1 + r2 + g
        return cylinder(r1, h), [cylinder(r2, rng.choice([h, s * rng.uniform(0.5, 2.0)]), (d * math.cos(a), d * math.sin(a), 0))]
    if choice == 5:  # a torus lying flat on a block
        major = s * rng.uniform(0.4, 1.0)
        minor = major * rng.uniform(0.15, 0.6)
        return box, [torus(major, minor, (here[0], here[1], top + minor + g))]
    # a sphere against a cylinder's side
    r, h, rs = s * rng.uniform(0.3, 1.0), s * rng.uniform(1.0, 2.5), s * rng.uniform(0.2, 1.0)
    a = rng.uniform(0, 2 * math.pi)
    d = r + rs + g
    return cylinder(r, h), [sphere(rs, (d * math.cos(a), d * math.sin(a), h * rng.uniform(0.3, 0.7)))]


def _tangent(rng, s, gap=0.0):
    """Operands tangent from inside, the inner one moved out by `gap` of s
    (negative: further in)."""
    g = gap * s
    choice = rng.randrange(6)
    if choice == 0:  # a sphere in a block, touching its top (the block may be narrower)
        r = s * rng.uniform(0.3, 1.0)
        box = block(*(s * rng.uniform(0.4, 2.5) for _ in range(2)), s * rng.uniform(2.1, 3.0))
        return box, [sphere(r, (box[1][0] / 2, box[1][1] / 2, box[1][2] - r + g))]
    if choice == 1:  # spheres touching inside
        r1 = s * rng.uniform(0.6, 1.5)
        r2 = r1 * rng.uniform(0.2, 0.8)
        x, y = random_axes(rng)
        return sphere(r1), [("sphere", (r2,), (tuple((r1 - r2 + g) * v for v in cross(x, y)), x, y))]
    if choice == 2:  # a cylinder in a block along its top
        box = block(*(s * rng.uniform(1.0, 2.5) for _ in range(3)))
        r = min(box[1][1], box[1][2]) * rng.uniform(0.1, 0.45)
        length = rng.choice([box[1][0] * rng.uniform(0.3, 0.9), box[1][0] * 1.5])
        centre = (box[1][0] / 2, box[1][1] / 2, box[1][2] - r + g)
        return box, [placed("cylinder", (r, length), centre, (0, 1, 0), (0, 0, 1))]
    if choice == 3:  # a cylinder in a cylinder, touching along a line
        r1, h = s * rng.uniform(0.5, 1.2), s * rng.uniform(0.5, 2.0)
        r2 = r1 * rng.uniform(0.2, 0.8)
        a = rng.uniform(0, 2 * math.pi)
        d = r1 - r2 + g
        return cylinder(r1, h), [cylinder(r2, rng.choice([h, h * 1.5]), (d * math.cos(a), d * math.sin(a), rng.choice([0, -h / 4])))]
    if choice == 4:  # a block whose top is tangent to a cylinder it cuts across
        r, length = s * rng.uniform(0.3, 1.0), s * rng.uniform(1.0, 3.0)
        cyl = _lying_cylinder(r, length, (0, 0, 0), 0.0)
        half = r * rng.uniform(0.3, 0.9)
        box = ("block", (length * rng.uniform(0.3, 0.8), 2 * half, 2 * r), (
            (length * rng.uniform(-0.4, 0.1), -half, -r + g), (1, 0, 0), (0, 1, 0)))  # fmt: skip
        return cyl, [box]
    # a sphere in a cylinder of its radius, touching it along a circle
    r, h = s * rng.uniform(0.3, 1.0), s * rng.uniform(1.0, 3.0)
    return cylinder(r, h), [sphere(r + g, (0, 0, h * rng.uniform(0.2, 0.8)))]


def _equal(rng, s):
    recipe = random_operand(rng, s=s)
    kind, sizes, (origin, x, y) = recipe
    if kind in ("cylinder", "sphere", "torus") and rng.random() < 0.4:
        # The same solid on a frame turned about its own axis: other seams.
        a = rng.uniform(0.1, 2 * math.pi)
        z = cross(x, y)
        x2 = tuple(math.cos(a) * x[i] + math.sin(a) * y[i] for i in range(3))
        return recipe, [(kind, sizes, (origin, x2, cross(z, x2)))]
    return recipe, [recipe]


def _many_tools(rng, s):
    if rng.random() < 0.3:  # axis-aligned boxes of random sizes over one another
        boxes = [block(*(s * rng.uniform(1.4, 2.2) for _ in range(3)), tuple(s * rng.uniform(0, 1) for _ in range(3)))
                 for _ in range(rng.choice([3, 4]))]  # fmt: skip
        return boxes[0], boxes[1:]
    return random_operand(rng, s=s), [random_operand(rng, s=s) for _ in range(rng.choice([2, 3]))]


def contact_case(kind, rng):
    """(target, tools, note, gap) of one case of a contact kind; the note says
    how it was made, the gap is a near-tangent case's distance (None for
    the others)."""
    s = rng.uniform(0.5, 2.0)
    note, distance = "", None
    if kind == "coplanar":
        target, tools = _coplanar(rng, s)
    elif kind == "shared edge":
        target, tools = _shared_edge(rng, s)
    elif kind == "edge on face":
        target, tools = _edge_on_face(rng, s)
    elif kind == "touching":
        target, tools = _touching(rng, s)
    elif kind == "equal":
        target, tools = _equal(rng, s)
    elif kind == "tangent":
        target, tools = _tangent(rng, s)
    elif kind == "near tangent":
        make = rng.choice([_touching, _tangent])
        gap = rng.choice(NEAR_GAPS) * rng.choice([1, -1])
        target, tools = make(rng, s, gap)
        note = f"{'touching' if make is _touching else 'tangent'} at gap {gap:g} of {s:.3g}"
        distance = gap * s
    elif kind == "crossing":
        target, tools = random_operand(rng, s=s), [random_operand(rng, s=s)]
    else:
        target, tools = _many_tools(rng, s)
    if rng.random() < 0.5:
        rotation, shift = random_motion(rng)
        target, tools = moved(target, rotation, shift), [moved(t, rotation, shift) for t in tools]
        note = (note + ", moved").lstrip(", ")
    return target, tools, note, distance


CORPUS_SEED = 20261225


def corpus_case(kind, index, seed=CORPUS_SEED):
    """(kind, index, target, tools, note, gap) of case `index` of a kind."""
    return (kind, index, *contact_case(kind, random.Random(f"{seed}/{kind}/{index}")))


def corpus(per_kind, seed=CORPUS_SEED, kinds=CONTACT_KINDS):
    """The first `per_kind` cases of each kind; case i of a kind is the same
    whatever the count."""
    return [corpus_case(kind, i, seed) for kind in kinds for i in range(per_kind)]
