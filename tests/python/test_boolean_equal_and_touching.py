"""Booleans of operands that are equal, that touch along an edge, or that
hold a void from an earlier Boolean, each against the peer kernel (the
interop extra): our volume is the peer's, or our refusal says what the peer's
result is (several solids, or none). Every case runs at the sizes 1e-3, 1 and
1e4 under a random rigid motion, and every result passes the shape check; at
size 1 it also reads back valid in the peer from STEP.

Operands are (kind, sizes, (origin, x direction, y direction)), built alike
by both kernels."""

import math
import random

import pytest

import shape_check
from peer_solids import peer_volume, reads_back_valid, solid_count
from peer_solids import primitive as peer
from tolm.core import Frame, Point, Solid, Vector, measurement
from tolm.core.modeling import booleans, solids

from OCP.BRepAlgoAPI import BRepAlgoAPI_Common, BRepAlgoAPI_Cut, BRepAlgoAPI_Fuse

OURS = {"fuse": booleans.fuse, "cut": booleans.cut, "intersect": booleans.intersect}
PEER = {"fuse": BRepAlgoAPI_Fuse, "cut": BRepAlgoAPI_Cut, "intersect": BRepAlgoAPI_Common}
SIZES = (1e-3, 1.0, 1e4)
EMPTY = "regularized Boolean result is empty"
DISCONNECTED = "regularized Boolean result has 2 disconnected solids"
C, S = math.cos(0.7), math.sin(0.7)
R = 0.5**0.5


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def rotation(rng):
    """A random rotation matrix, rows as tuples, from a random unit quaternion."""
    q = [rng.gauss(0, 1) for _ in range(4)]
    n = math.sqrt(sum(c * c for c in q))
    w, x, y, z = (c / n for c in q)
    return (
        (1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)),
        (2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)),
        (2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)),
    )


def moved(recipe, size, turn, shift):
    """The operand scaled by `size`, then turned by the matrix and shifted."""
    kind, sizes, (origin, x_dir, y_dir) = recipe
    apply = lambda v: tuple(sum(r * c for r, c in zip(row, v)) for row in turn)
    origin = tuple(c + s for c, s in zip(apply(tuple(size * c for c in origin)), shift))
    return kind, tuple(size * s for s in sizes), (origin, apply(x_dir), apply(y_dir))


def ours(recipe):
    kind, sizes, (origin, x_dir, y_dir) = recipe
    return getattr(solids, kind)(*sizes, frame=Frame(Point(*origin), Vector(*x_dir), Vector(*y_dir)))


def peer_boolean(operation, shape, tool):
    made = PEER[operation](shape, tool)
    assert made.IsDone()
    return made.Shape()


def volume(solid):
    return measurement.solid_properties(solid).amount


def motion(case_id):
    """A rigid motion of its own per case and size, the same on every run."""
    rng = random.Random(case_id)
    return rotation(rng), tuple(rng.uniform(-5, 5) for _ in range(3))


def agrees_with_peer(steps, size, case_id, tmp_path, exact=None):
    """Runs the chain of Booleans `steps` ((operation, target or None for the
    last result, tool) each) in both kernels, moved and scaled alike, and
    checks the last result: our volume where the peer has one solid, the
    refusal naming no solid or two where the peer's result has as many. With
    `exact`, the volume of the last result at size 1 is that instead of the
    peer's."""
    turn, shift = motion(f"{case_id}-{size}")
    place = lambda recipe: moved(recipe, size, turn, shift)
    result, shape = None, None
    for k, (operation, target, tool) in enumerate(steps):
        last = k == len(steps) - 1
        ours_target = result if target is None else ours(place(target))
        peer_target = shape if target is None else peer(place(target))
        shape = peer_boolean(operation, peer_target, peer(place(tool)))
        n = solid_count(shape)
        if n != 1:
            assert last, "an earlier step of the chain gives no single solid in the peer"
            with pytest.raises(ValueError) as refused:
                OURS[operation](ours_target, ours(place(tool)))
            assert str(refused.value) == (EMPTY if n == 0 else f"regularized Boolean result has {n} disconnected solids")
            return
        result = OURS[operation](ours_target, ours(place(tool)))
        assert isinstance(result, Solid)
        # Each operand came alone in its model: an equal tool once stayed
        # beside the result as a second solid.
        assert len(result.model.solids()) == 1
        shape_check.check(result, f"step {k + 1}")
        expected = exact * size**3 if exact is not None and last else peer_volume(shape)
        assert volume(result) == pytest.approx(expected, rel=1e-6)
    if size == 1.0:
        assert reads_back_valid(result, tmp_path / "result.step")


def frame(origin=(0, 0, 0), x=(1, 0, 0), y=(0, 1, 0)):
    return (origin, x, y)


# ---- equal operands -----------------------------------------------------------
# Equal curved operands had every face coincide with one of the other's, and
# the pair was refused ("surface intersection coverage is incomplete"); the
# second operand here is the first one built again, also with its seam turned
# about its axis, upside down, or with its poles elsewhere.

EQUAL_PAIRS = {
    "cylinder": (("cylinder", (1, 2), frame()), ("cylinder", (1, 2), frame())),
    "cylinder with its seam turned": (("cylinder", (1, 2), frame()),
                                      ("cylinder", (1, 2), frame(x=(C, S, 0), y=(-S, C, 0)))),
    "cylinder upside down": (("cylinder", (1, 2), frame()), ("cylinder", (1, 2), frame((0, 0, 2), y=(0, -1, 0)))),
    "sphere": (("sphere", (1,), frame()), ("sphere", (1,), frame())),
    "sphere with its poles elsewhere": (("sphere", (1,), frame()), ("sphere", (1,), frame(x=(0, 1, 0), y=(0, 0, 1)))),
    "torus": (("torus", (2, 0.5), frame()), ("torus", (2, 0.5), frame())),
    "torus turned about its axis": (("torus", (2, 0.5), frame()),
                                    ("torus", (2, 0.5), frame(x=(C, S, 0), y=(-S, C, 0)))),
    "block": (("block", (1, 2, 3), frame()), ("block", (1, 2, 3), frame())),
}  # fmt: skip


@pytest.mark.parametrize("size", SIZES)
@pytest.mark.parametrize("operation", OURS)
@pytest.mark.parametrize("name", EQUAL_PAIRS)
def test_equal_operands_give_the_operand_or_nothing(name, operation, size, tmp_path):
    a, b = EQUAL_PAIRS[name]
    agrees_with_peer([(operation, a, b)], size, f"equal-{name}-{operation}", tmp_path)


def test_an_equal_tool_among_others_is_the_operand_it_equals():
    cyl = lambda: solids.cylinder(1, 2)
    pin = solids.cylinder(0.5, 4, frame=Frame(Point(0, 0, -1), Vector(1, 0, 0), Vector(0, 1, 0)))
    fused = booleans.fuse(cyl(), [cyl(), pin])
    shape_check.check(fused)
    assert volume(fused) == pytest.approx(2 * math.pi + 0.5 * math.pi, rel=1e-12)
    with pytest.raises(ValueError, match=f"^{EMPTY}$"):
        booleans.cut(cyl(), [pin, cyl()])


@pytest.mark.parametrize(
    "other",
    [("cylinder", (1, 2.5), frame()), ("cylinder", (1, 2), frame((1e-6, 0, 0))), ("sphere", (1.1,), frame()),
     ("torus", (2, 0.45), frame())],
    ids=["taller", "moved by 1e-6", "larger sphere", "thinner torus"],
)  # fmt: skip
def test_nearly_equal_operands_are_not_taken_for_equal(other):
    """An operand that differs by more than the tolerance is no copy: taking
    it for one would give the first operand's volume as a fuse."""
    first = {"cylinder": ("cylinder", (1, 2), frame()), "sphere": ("sphere", (1,), frame()),
             "torus": ("torus", (2, 0.5), frame())}[other[0]]  # fmt: skip
    try:
        fused = booleans.fuse(ours(first), ours(other))
    except ValueError:
        return
    assert volume(fused) == pytest.approx(peer_volume(peer_boolean("fuse", peer(first), peer(other))), rel=1e-6)


# ---- an edge lying on a face --------------------------------------------------
# A block turned 45 degrees resting its edge on another's top face cut the top
# face along a segment that ends inside it, which no imprint can place ("Boolean
# face imprint failed"). The solids share only that segment: their fuse is the
# peer's two solids, refused as disconnected.

BASE = ("block", (2, 2, 2), frame())
EDGE_ON_FACE = {
    "resting on top": ("block", (1, 1, 1), frame((0.7, 0.5, 2), (R, 0, R))),
    "hanging below the top": ("block", (0.5, 1, 0.5), frame((0.7, 0.5, 2), (R, 0, -R))),
    "resting across the rim": ("block", (1, 3, 1), frame((0.7, -0.5, 2), (R, 0, R))),
}


@pytest.mark.parametrize("size", SIZES)
@pytest.mark.parametrize("operation", OURS)
@pytest.mark.parametrize("swapped", [False, True], ids=["base first", "base second"])
@pytest.mark.parametrize("name", EDGE_ON_FACE)
def test_a_solid_touching_a_face_along_an_edge(name, swapped, operation, size, tmp_path):
    a, b = (EDGE_ON_FACE[name], BASE) if swapped else (BASE, EDGE_ON_FACE[name])
    agrees_with_peer([(operation, a, b)], size, f"edge-{name}-{swapped}-{operation}", tmp_path)


# A block hanging below a cylinder's top with one edge on the top, crossing
# its rim: the block's section of the cylinder's side is a closed chain that
# leaves the top circle at the crossing and comes back to it there. Only a
# face's outer loop took such a chain, and the side, a band between two loops
# round the axis, was left uncut ("Boolean face imprint failed"). The edge
# crosses the rim at the side's seam, at a turn of the top circle, and off a
# diameter.


def hanging_across_rim(turn, offset=0.0, length=1.2):
    c, s = math.cos(turn), math.sin(turn)
    start = (0.3 * c - offset * s, 0.3 * s + offset * c, 2)
    return ("block", (length, 0.5, 0.5), frame(start, (c, s, 0), (s * R, -c * R, -R)))


CYLINDER = ("cylinder", (1, 2), frame())
ACROSS_RIM = {
    "at the seam": hanging_across_rim(0.0),
    "turned": hanging_across_rim(2.5),
    "off a diameter": hanging_across_rim(5.0, offset=0.4, length=1.5),
}


@pytest.mark.parametrize("size", SIZES)
@pytest.mark.parametrize("operation", OURS)
@pytest.mark.parametrize("swapped", [False, True], ids=["cylinder first", "cylinder second"])
@pytest.mark.parametrize("name", ACROSS_RIM)
def test_a_block_hanging_from_a_cylinders_top_across_its_rim(name, swapped, operation, size, tmp_path):
    a, b = (ACROSS_RIM[name], CYLINDER) if swapped else (CYLINDER, ACROSS_RIM[name])
    agrees_with_peer([(operation, a, b)], size, f"rim-{name}-{swapped}-{operation}", tmp_path)


# ---- faces touching along a line ----------------------------------------------
# A cylinder lying on a block, a block's face against a cylinder's side, and
# cylinders side by side or one inside the other, touching along a line: the
# line ended inside a face ("Boolean face imprint failed"), or the tangent
# cylinders were traced as surfaces for a tenth of a second and refused. The
# faces now stay whole along the line; cylinders at gaps of 1e-3, 1e-5 and
# 1e-7 of their size give the peer's answer as well. (The operands sit off
# the centres of the faces they touch.)

ALONG_X = dict(x=(0, 1, 0), y=(0, 0, 1))  # a cylinder's axis along x
LINE_CONTACTS = {
    "cylinder lying on a block": (BASE, ("cylinder", (0.5, 1.5), frame((0.2, 0.6, 2.5), **ALONG_X))),
    "cylinder lying on a block, over its end": (BASE, ("cylinder", (0.5, 3), frame((-0.5, 0.6, 2.5), **ALONG_X))),
    "cylinder inside a block, against its top": (BASE, ("cylinder", (0.5, 1.5), frame((0.2, 0.6, 1.5), **ALONG_X))),
    "block against a cylinder's side": (("cylinder", (1, 2), frame()), ("block", (1, 2, 1), frame((1, -1.3, 0.5)))),
    "cylinder inside a cylinder, touching": (("cylinder", (1, 2), frame()),
                                             ("cylinder", (0.5, 1), frame((0.5, 0, 0.5)))),
}  # fmt: skip
for gap in (0, 1e-3, 1e-5, 1e-7):
    LINE_CONTACTS[f"cylinders side by side, gap {gap:g}"] = (
        ("cylinder", (1, 2), frame()), ("cylinder", (0.5, 2), frame((1.5 + 2 * gap, 0, 0.5))))


# The peer's own answer is off here at 1e4 turned and moved (its cut leaves
# the inner cylinder in): these volumes are exact.
INSIDE = "cylinder inside a cylinder, touching"
EXACT = {(INSIDE, "fuse"): 2 * math.pi, (INSIDE, "cut"): 2 * math.pi - math.pi / 4,
         (INSIDE, "intersect"): math.pi / 4}  # fmt: skip

# Faults of the kernel these cases show today, marked xfail(strict=True).
KNOWN_FAULTS = {}


def line_contact_params():
    for name in LINE_CONTACTS:
        for side in ("first", "second"):
            for operation in OURS:
                for size in SIZES:
                    case_id = f"{name}-{side}-{operation}-{size:g}"
                    marks = [pytest.mark.xfail(strict=True, reason=KNOWN_FAULTS[case_id])] if case_id in KNOWN_FAULTS else []
                    yield pytest.param(name, side == "second", operation, size, id=case_id, marks=marks)


@pytest.mark.parametrize("name, swapped, operation, size", list(line_contact_params()))
def test_faces_touching_along_a_line(name, swapped, operation, size, tmp_path):
    a, b = LINE_CONTACTS[name]
    if swapped:
        a, b = b, a
    exact = EXACT.get((name, operation)) if not (swapped and operation == "cut") else None
    agrees_with_peer([(operation, a, b)], size, f"line-{name}-{swapped}-{operation}", tmp_path, exact)


# ---- a second Boolean on a result with a void ---------------------------------
# A void's sphere has no loops to say its side: the second Boolean took it
# from its own side, outwards, and refused the result as two solids.

VOIDED = [("cut", ("block", (4, 4, 4), frame()), ("sphere", (1,), frame((2, 2, 2))))]
PIN = ("cylinder", (0.3, 6), frame((0.7, 0.7, -1)))
SECOND_STEPS = {
    "cut by a pin beside the void": [("cut", None, PIN)],
    "fused with a pin beside the void": [("fuse", None, PIN)],
    "intersected with a block clear of the void": [("intersect", None, ("block", (4, 4, 3.5), frame()))],
    "cut by a pin through the void": [("cut", None, ("cylinder", (0.3, 6), frame((2, 2, -1))))],
    "cut by two pins in turn": [("cut", None, PIN), ("cut", None, ("cylinder", (0.3, 6), frame((3.3, 0.7, -1))))],
    "fused with a sphere inside the void": [("fuse", None, ("sphere", (0.5,), frame((2, 2, 2))))],
}


@pytest.mark.parametrize("size", SIZES)
@pytest.mark.parametrize("name", SECOND_STEPS)
def test_a_second_boolean_on_a_result_with_a_void(name, size, tmp_path):
    agrees_with_peer(VOIDED + SECOND_STEPS[name], size, f"void-{name}", tmp_path)


def test_a_torus_void_keeps_its_side_through_a_second_cut(tmp_path):
    steps = [("cut", ("block", (8, 8, 4), frame()), ("torus", (2, 0.5), frame((4, 4, 2)))), ("cut", None, PIN)]
    agrees_with_peer(steps, 1.0, "torus void", tmp_path)
