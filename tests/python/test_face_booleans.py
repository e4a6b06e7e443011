"""fuse_faces, cut_faces and intersect_faces of tolm.core.modeling.booleans and
FaceBooleanResult: planar faces combined with faces in their plane, the
result faces with their areas, edges and loops, the shortcuts that need no
Boolean, the plane checks, the class's own texts, revisions, and inputs left
as they were. Every result passes the shape check."""

import json
import math
import re

import pytest

import shape_check
from tolm.core import Axis, Face, Model, Plane, Point, Rigid, Vector, _to_tcv_json
from tolm.core.measurement import face_properties
from tolm.core.modeling import booleans, faces, solids, transform

PI = math.pi
SEGMENT = 0.25 * math.acos(0.6) - 0.3 * 0.4
OPERATIONS = {"fuse": booleans.fuse_faces, "cut": booleans.cut_faces, "intersect": booleans.intersect_faces}


def at(x, y, z=0.0, normal=(0, 0, 1)):
    return Plane(Point(x, y, z), Vector(1, 0, 0), Vector(*normal))


def square(size, x=0.0, y=0.0, z=0.0):
    return faces.square(size, at(x, y, z))


def disc(radius, x=0.0, y=0.0):
    return faces.circle(radius, at(x, y))


def ring(outer, inner, x=0.0, y=0.0):
    return faces.annulus(outer, inner, at(x, y))


def revision(model):
    return json.loads(model.serialize())["revision"]


def area(face):
    return face_properties(face).amount


def checked(result):
    if shape_check.available():
        shape_check.check(result.model, "face Boolean result")
    return result


def shapes(result):
    """(area, edge count, inner loop count) of each result face, by area."""
    return sorted((area(f), len(f.edges()), len(f.inner_loops())) for f in result.faces())


# ---- results -----------------------------------------------------------------

CASES = [
    # Two squares overlapping in a unit square.
    ("fuse", lambda: (square(2), [square(2, 1, 1)]), [(7, 8, 0)], False),
    ("cut", lambda: (square(2), [square(2, 1, 1)]), [(3, 6, 0)], True),
    ("intersect", lambda: (square(2), [square(2, 1, 1)]), [(1, 4, 0)], True),
    # A unit disc inside square(4).
    ("cut", lambda: (square(4), [disc(1, 2, 2)]), [(16 - PI, 5, 1)], True),
    ("intersect", lambda: (square(4), [disc(1, 2, 2)]), [(PI, 1, 0)], True),
    ("fuse", lambda: (square(4), [disc(1, 2, 2)]), [(16, 4, 0)], True),
    # A unit disc on a corner.
    ("fuse", lambda: (square(4), [disc(1)]), [(16 + 3 * PI / 4, 5, 0)], True),
    ("intersect", lambda: (square(4), [disc(1)]), [(PI / 4, 3, 0)], True),
    # Disjoint squares.
    ("fuse", lambda: (square(1), [square(1, 3)]), [(1, 4, 0), (1, 4, 0)], True),
    # Several discs cut from one plate.
    ("cut", lambda: (square(4), [disc(0.5, 1, 1), disc(0.5, 3, 1), disc(0.5, 2, 3)]),
     [(16 - 3 * PI / 4, 7, 3)], True),
    # A ring inside square(2), centred and off centre: the shared region has a
    # hole. The cut keeps the disc inside the ring apart from the holed square.
    ("fuse", lambda: (square(2), [ring(0.5, 0.2, 1, 1)]), [(4, 4, 0)], True),
    ("fuse", lambda: (square(2), [ring(0.5, 0.2, 1.3, 1)]), [(4, 4, 0)], True),
    ("cut", lambda: (square(2), [ring(0.5, 0.2, 1, 1)]), [(0.04 * PI, 1, 0), (4 - 0.25 * PI, 5, 1)], True),
    ("intersect", lambda: (square(2), [ring(0.5, 0.2, 1, 1)]), [(0.21 * PI, 2, 1)], True),
    ("cut", lambda: (square(2), [ring(0.5, 0.2, 1.3, 1)]), [(0.04 * PI, 1, 0), (4 - 0.25 * PI, 5, 1)], True),
    ("intersect", lambda: (square(2), [ring(0.5, 0.2, 1.3, 1)]), [(0.21 * PI, 2, 1)], True),
    # A ring across the lower side, its hole inside; SEGMENT is the part of
    # its disc below the side. The cut and the intersect keep the vertex at
    # the circle's start on the kept arc.
    ("fuse", lambda: (square(2), [ring(0.5, 0.2, 1, 0.3)]), [(4 + SEGMENT, 6, 0)], True),
    ("cut", lambda: (square(2), [ring(0.5, 0.2, 1, 0.3)]), [(0.04 * PI, 1, 0), (4 - PI / 4 + SEGMENT, 7, 0)], True),
    ("intersect", lambda: (square(2), [ring(0.5, 0.2, 1, 0.3)]), [(0.21 * PI - SEGMENT, 4, 1)], True),
    # A ring across the lower side through its hole: the side runs from one
    # circle to the other twice, joining the ring's loops and then splitting
    # them, and the cut keeps the half disc inside the hole apart.
    ("cut", lambda: (square(2), [ring(0.5, 0.2, 1, 0)]), [(0.02 * PI, 2, 0), (4 - 0.125 * PI, 6, 0)], True),
    ("intersect", lambda: (square(2), [ring(0.5, 0.2, 1, 0)]), [(0.105 * PI, 4, 0)], True),
    # A ring touching all four sides: its outer circle is cut at the four
    # touching points, and the cut leaves the four corners and the inner disc.
    ("fuse", lambda: (square(2), [ring(1, 0.5, 1, 1)]), [(4, 4, 0)], True),
    ("cut", lambda: (square(2), [ring(1, 0.5, 1, 1)]), [(1 - PI / 4, 3, 0)] * 4 + [(PI / 4, 1, 0)], True),
    ("intersect", lambda: (square(2), [ring(1, 0.5, 1, 1)]), [(0.75 * PI, 5, 1)], True),
]  # fmt: skip


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("operation, operands, expected, keeps_target_key", CASES)
def test_results_have_the_exact_areas_edges_and_loops(operation, operands, expected, keeps_target_key, scale):
    target, tools = operands()
    if scale != 1.0:
        target, tools = rebuilt_at_scale(target, scale), [rebuilt_at_scale(t, scale) for t in tools]
    result = checked(OPERATIONS[operation](target, tools))
    got = shapes(result)
    assert len(got) == len(expected)
    for (a, edges, holes), (want_area, want_edges, want_holes) in zip(got, expected):
        assert a == pytest.approx(want_area * scale * scale, rel=1e-9)
        assert (edges, holes) == (want_edges, want_holes)
    if keeps_target_key:
        assert target.key in [f.key for f in result.faces()]


# The ring's circles start (and its two loops are joined) where its frame's
# x axis points: up into the square here, so the side crosses neither start
# and each kept arc keeps the vertex there.
CROSSING_RING_CASES = [
    ("cut", [(0.02 * PI, 3, 0), (4 - 0.125 * PI, 7, 0)]),
    ("intersect", [(0.105 * PI, 6, 0)]),
    # The side runs through the hole: the fused face keeps the half of the
    # hole below the side as a hole of its own.
    ("fuse", [(4 + 0.105 * PI, 8, 1)]),
]  # fmt: skip


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("operation, expected", CROSSING_RING_CASES)
def test_a_ring_crossing_the_side_through_its_hole(operation, expected, scale):
    target = square(2 * scale)
    tool = faces.annulus(0.5 * scale, 0.2 * scale, Plane(Point(scale, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)))
    result = checked(OPERATIONS[operation](target, [tool]))
    got = shapes(result)
    assert len(got) == len(expected)
    for (a, edges, holes), (want_area, want_edges, want_holes) in zip(got, expected):
        assert a == pytest.approx(want_area * scale * scale, rel=1e-9)
        assert (edges, holes) == (want_edges, want_holes)
    assert target.key in [f.key for f in result.faces()]


def holed_plate(scale):
    """The square [0, 4]² with the square hole [1, 3]², times `scale`."""
    outer = [(0, 0, 0), (4, 0, 0), (4, 4, 0), (0, 4, 0)]
    hole = [(1, 1, 0), (1, 3, 0), (3, 3, 0), (3, 1, 0)]
    return faces.polygon_with_holes([tuple(scale * c for c in p) for p in outer],
                                    [[tuple(scale * c for c in p) for p in hole]])


# Tools over the side or the corner of the plate's hole: the tool's boundary
# leaves the hole's side and comes back to it through the plate, cutting the
# hole's side in two places.
HOLED_PLATE_CASES = [
    ("cut", "disc across a side", lambda s: disc(0.5 * s, s, 2 * s), [(12 - PI / 8, 10, 1)]),
    ("intersect", "disc across a side", lambda s: disc(0.5 * s, s, 2 * s), [(PI / 8, 2, 0)]),
    ("fuse", "disc across a side", lambda s: disc(0.5 * s, s, 2 * s), [(12 + PI / 8, 10, 1)]),
    # The part of the ring's hole over the plate stays apart in the cut.
    ("cut", "ring across a side", lambda s: ring(0.5 * s, 0.2 * s, s, 2 * s),
     [(0.02 * PI, 2, 0), (12 - PI / 8, 10, 1)]),
    ("intersect", "ring across a side", lambda s: ring(0.5 * s, 0.2 * s, s, 2 * s), [(0.105 * PI, 4, 0)]),
    ("fuse", "ring across a side", lambda s: ring(0.5 * s, 0.2 * s, s, 2 * s), [(12 + 0.105 * PI, 12, 2)]),
    ("cut", "square across a side", lambda s: square(s, 0.5 * s, 1.5 * s), [(11.5, 12, 1)]),
    ("intersect", "square across a side", lambda s: square(s, 0.5 * s, 1.5 * s), [(0.5, 4, 0)]),
    ("fuse", "square across a side", lambda s: square(s, 0.5 * s, 1.5 * s), [(12.5, 12, 1)]),
    # Over the corner where the hole's cut hangs.
    ("cut", "disc across a corner", lambda s: disc(0.5 * s, s, s), [(12 - 3 * PI / 16, 9, 1)]),
    ("intersect", "disc across a corner", lambda s: disc(0.5 * s, s, s), [(3 * PI / 16, 3, 0)]),
    ("fuse", "disc across a corner", lambda s: disc(0.5 * s, s, s), [(12 + PI / 16, 9, 1)]),
    # The kept arc runs through the circle's start, where it keeps a vertex.
    ("cut", "disc across another corner", lambda s: disc(0.5 * s, 3 * s, 3 * s), [(12 - 3 * PI / 16, 10, 1)]),
]  # fmt: skip


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("operation, name, tool, expected", HOLED_PLATE_CASES)
def test_tools_over_the_side_or_corner_of_a_hole(operation, name, tool, expected, scale):
    target = holed_plate(scale)
    result = checked(OPERATIONS[operation](target, [tool(scale)]))
    got = shapes(result)
    assert len(got) == len(expected)
    for (a, edges, holes), (want_area, want_edges, want_holes) in zip(got, expected):
        assert a == pytest.approx(want_area * scale * scale, rel=1e-9)
        assert (edges, holes) == (want_edges, want_holes)
    assert target.key in [f.key for f in result.faces()]


# ---- tools overlapping one another ----------------------------------------------

R = 0.3


def lens(d):
    """The area two discs of radius R share with their centres d apart."""
    return 2 * R * R * math.acos(d / (2 * R)) - 0.5 * d * math.sqrt(4 * R * R - d * d)


def l_plate(s):
    """The L [0, 2]² less [0, 1) × (1, 2], times `s`."""
    return faces.polygon_with_holes([(0, 0, 0), (2 * s, 0, 0), (2 * s, 2 * s, 0), (s, 2 * s, 0), (s, s, 0), (0, s, 0)], [])


# Each tool's imprint meets the other's on the target's boundary or along an
# edge of the target's piece the earlier tool left: squares over the top side
# of square(2), discs centred on its sides, squares over its corner, and a
# square lying along an L's inner edge from outside before it crosses the
# L's other arm.
OVERLAPPING_TOOL_CASES = [
    ("fuse", "two squares across a side", lambda s: [square(0.5 * s, 0.5 * s, 1.8 * s), square(0.5 * s, 0.8 * s, 1.8 * s)],
     [(4.24, 8, 0)]),
    ("cut", "two squares across a side", lambda s: [square(0.5 * s, 0.5 * s, 1.8 * s), square(0.5 * s, 0.8 * s, 1.8 * s)],
     [(3.84, 10, 0)]),
    ("intersect", "two squares across a side",
     lambda s: [square(0.5 * s, 0.5 * s, 1.8 * s), square(0.5 * s, 0.8 * s, 1.8 * s)], [(0.04, 4, 0)]),
    ("fuse", "the same squares the other way round",
     lambda s: [square(0.5 * s, 0.8 * s, 1.8 * s), square(0.5 * s, 0.5 * s, 1.8 * s)], [(4.24, 8, 0)]),
    ("fuse", "three squares across a side",
     lambda s: [square(0.5 * s, x * s, 1.8 * s) for x in (0.5, 0.8, 1.1)], [(4.33, 8, 0)]),
    ("cut", "three squares across a side",
     lambda s: [square(0.5 * s, x * s, 1.8 * s) for x in (0.5, 0.8, 1.1)], [(3.78, 12, 0)]),
    ("intersect", "three squares across a side",
     lambda s: [square(0.5 * s, x * s, 1.8 * s) for x in (0.5, 0.8, 1.1)], []),
    ("fuse", "two squares inside on one line",
     lambda s: [square(0.5 * s, 0.5 * s, 0.5 * s), square(0.5 * s, 0.8 * s, 0.5 * s)], [(4, 4, 0)]),
    ("cut", "two squares inside on one line",
     lambda s: [square(0.5 * s, 0.5 * s, 0.5 * s), square(0.5 * s, 0.8 * s, 0.5 * s)], [(3.6, 12, 1)]),
    ("intersect", "two squares inside on one line",
     lambda s: [square(0.5 * s, 0.5 * s, 0.5 * s), square(0.5 * s, 0.8 * s, 0.5 * s)], [(0.1, 4, 0)]),
    ("fuse", "two squares across a corner",
     lambda s: [square(0.5 * s, 1.8 * s, 1.8 * s), square(0.5 * s, 1.6 * s, 1.7 * s)], [(4.26, 12, 0)]),
    ("cut", "two squares across a corner",
     lambda s: [square(0.5 * s, 1.8 * s, 1.8 * s), square(0.5 * s, 1.6 * s, 1.7 * s)], [(3.88, 6, 0)]),
    ("intersect", "two squares across a corner",
     lambda s: [square(0.5 * s, 1.8 * s, 1.8 * s), square(0.5 * s, 1.6 * s, 1.7 * s)], [(0.04, 4, 0)]),
    # Centred on the top side 0.3 apart: half of each disc and of their lens
    # lie in the square.
    ("fuse", "two discs across a side", lambda s: [disc(R * s, 0.8 * s, 2 * s), disc(R * s, 1.1 * s, 2 * s)],
     [(4 + PI * R * R - lens(0.3) / 2, 7, 0)]),
    ("cut", "two discs across a side", lambda s: [disc(R * s, 0.8 * s, 2 * s), disc(R * s, 1.1 * s, 2 * s)],
     [(4 - PI * R * R + lens(0.3) / 2, 7, 0)]),
    ("intersect", "two discs across a side", lambda s: [disc(R * s, 0.8 * s, 2 * s), disc(R * s, 1.1 * s, 2 * s)],
     [(lens(0.3) / 2, 3, 0)]),
    # One disc centred on the right side, one on the corner above it, 0.4
    # apart: half the first, a quarter of the second and half their lens lie
    # in the square.
    ("fuse", "two discs across a corner", lambda s: [disc(R * s, 2 * s, 1.6 * s), disc(R * s, 2 * s, 2 * s)],
     [(4 + 1.25 * PI * R * R - lens(0.4) / 2, 6, 0)]),
    ("cut", "two discs across a corner", lambda s: [disc(R * s, 2 * s, 1.6 * s), disc(R * s, 2 * s, 2 * s)],
     [(4 - 0.75 * PI * R * R + lens(0.4) / 2, 6, 0)]),
    ("intersect", "two discs across a corner", lambda s: [disc(R * s, 2 * s, 1.6 * s), disc(R * s, 2 * s, 2 * s)],
     [(lens(0.4) / 2, 3, 0)]),
]  # fmt: skip

L_CASES = [
    ("fuse", [(3.5, 6, 0)]),
    ("cut", [(2.5, 8, 0)]),
    ("intersect", [(0.5, 4, 0)]),
]


def assert_shapes(result, expected, scale):
    got = shapes(result)
    assert len(got) == len(expected)
    for (a, edges, holes), (want_area, want_edges, want_holes) in zip(got, expected):
        assert a == pytest.approx(want_area * scale * scale, rel=1e-9)
        assert (edges, holes) == (want_edges, want_holes)


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("operation, name, tools, expected", OVERLAPPING_TOOL_CASES)
def test_tools_overlapping_each_other(operation, name, tools, expected, scale):
    target = square(2 * scale)
    result = checked(OPERATIONS[operation](target, tools(scale)))
    assert_shapes(result, expected, scale)
    if expected:
        assert target.key in [f.key for f in result.faces()]


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("operation, expected", L_CASES)
def test_a_square_along_an_inner_edge_of_an_l_from_outside(operation, expected, scale):
    target = l_plate(scale)
    result = checked(OPERATIONS[operation](target, [square(scale, 0.5 * scale, scale)]))
    assert_shapes(result, expected, scale)
    assert target.key in [f.key for f in result.faces()]


def rebuilt_at_scale(face, scale):
    """The square or disc `face`, built again with every length times `scale`."""
    points = [v.point.as_tuple() for v in face.vertices()]
    if len(points) == 4:
        (x0, y0, _), (x1, _, _) = points[0], points[1]
        return square((x1 - x0) * scale, x0 * scale, y0 * scale)
    centre = face.surface.origin.as_tuple()
    if face.inner_loops():
        radii = sorted(e.length / (2 * PI) for e in face.edges())
        return ring(radii[-1] * scale, radii[0] * scale, centre[0] * scale, centre[1] * scale)
    radius = math.sqrt(area(face) / PI)
    return disc(radius * scale, centre[0] * scale, centre[1] * scale)


def test_a_boolean_is_two_revisions_on_and_keeps_the_target_key():
    f, g = square(2), square(2, 1, 1)
    for operation in OPERATIONS.values():
        result = checked(operation(f, g))
        assert revision(result.model) == revision(f.model) + 2
    # A cut by a tool beside the target leaves the target under its key and
    # removes the tool's copy.
    result = checked(booleans.cut_faces(f, square(1, 5)))
    assert [x.key for x in result.faces()] == [f.key]
    assert [x.key for x in result.model.faces()] == [f.key]


def test_a_result_without_faces_is_a_result():
    result = checked(booleans.intersect_faces(square(1), [square(1, 3)]))
    assert result.faces() == []
    assert result.model.faces() == []
    result = checked(booleans.cut_faces(square(1, 1, 1), [square(3)]))
    assert result.faces() == []


# ---- the shortcuts ------------------------------------------------------------


def test_no_tools_give_the_target_alone_on_a_new_model():
    f = square(2)
    for operation in OPERATIONS.values():
        result = checked(operation(f, []))
        [face] = result.faces()
        assert face.key == f.key
        assert face != f
        assert revision(result.model) == revision(f.model) + 1


def test_a_face_with_itself():
    f = square(2)
    for operation in (booleans.fuse_faces, booleans.intersect_faces):
        result = checked(operation(f, [f]))
        assert [face.key for face in result.faces()] == [f.key]
        assert revision(result.model) == revision(f.model) + 1
    result = checked(booleans.cut_faces(f, f))
    assert result.faces() == []
    assert result.model.faces() == []
    assert revision(result.model) == revision(f.model) + 2


def test_a_cut_by_itself_among_other_tools_removes_every_operand():
    f = square(2)
    g = square(1, 5)
    result = checked(booleans.cut_faces(f, [g, f]))
    assert result.faces() == []
    # f, and the copy of g, are gone.
    assert result.model.faces() == []


def test_a_foreign_tool_given_twice_is_copied_once():
    f, g = square(2), square(2, 1, 1)
    once = checked(booleans.fuse_faces(f, [g]))
    twice = checked(booleans.fuse_faces(f, [g, g]))
    assert twice.model.serialize() == once.model.serialize()
    # Named after its first position when it is refused.
    off = square(1, z=1)
    with pytest.raises(ValueError, match=r"^tools\[1\] "):
        booleans.cut_faces(f, [g, off, off])


def test_a_free_tool_of_the_targets_model_keeps_its_key():
    f = square(2)
    g = next(face for face in checked(booleans.fuse_faces(f, [square(1, 5)])).faces() if face.key != f.key)
    # g lives in one model with a second free face, that model's target.
    h = next(face for face in g.model.faces() if face.key != g.key)
    result = checked(booleans.cut_faces(h, [g]))
    assert [face.key for face in result.faces()] == [h.key]
    assert g.key not in [face.key for face in result.model.faces()]


# ---- faces of solids ------------------------------------------------------------


def top_of(block):
    return next(f for f in block.faces() if f.normal_at(0.5, 0.5).as_tuple() == (0.0, 0.0, 1.0)
                and f.vertices()[0].point.z == 1.0)  # fmt: skip


def test_a_face_of_a_block_is_worked_on_as_a_copy_and_the_block_stays_closed():
    block = solids.block(2, 2, 1)
    top = top_of(block)
    result = checked(booleans.cut_faces(top, [square(1, 0.5, 0.5, 1)]))
    [face] = result.faces()
    assert face.key != top.key
    assert area(face) == pytest.approx(3, rel=1e-12)
    assert len(face.inner_loops()) == 1
    # The block, in the result's model too, has its six faces and a closed shell.
    [solid] = result.model.solids()
    assert len(solid.faces()) == 6
    assert top.key in [f.key for f in solid.faces()]
    [sheet] = result.model.sheets()
    assert sheet.is_closed


# ---- refusals -------------------------------------------------------------------


def plane_text(operand, face, target):
    return f"^{re.escape(operand)} \\(face {re.escape(face)}\\) does not share the target face {re.escape(target)}'s plane$"


@pytest.mark.parametrize("tool", [
    lambda: square(1, z=1e-3),
    lambda: faces.square(1, Plane(Point(0, 0, 0), Vector(1, 0, 0), Vector(0, 1e-3, 1))),
], ids=["offset", "tilted"])  # fmt: skip
def test_a_tool_off_the_plane_is_named_by_its_position(tool):
    f = square(2)
    before = f.model.serialize()
    with pytest.raises(ValueError, match=plane_text("tools[0]", "FaceKey(2v1)", "FaceKey(1v1)")):
        booleans.fuse_faces(f, [tool()])
    assert f.model.serialize() == before


def test_a_tool_facing_the_other_way_takes_part():
    below = faces.square(2, Plane(Point(1, 3, 0), Vector(1, 0, 0), Vector(0, 0, -1)))
    result = checked(booleans.fuse_faces(square(2), [below]))
    [face] = result.faces()
    assert area(face) == pytest.approx(7, rel=1e-12)


def test_a_target_off_any_plane_is_refused():
    side = next(f for f in solids.cylinder(1, 1).faces() if not isinstance(f.surface, Plane))
    with pytest.raises(ValueError) as raised:
        booleans.fuse_faces(side, [square(1)])
    match = re.fullmatch(r"the target \(face (FaceKey\(\w+\))\) does not share the target face (FaceKey\(\w+\))'s plane",
                         str(raised.value))
    assert match and match.group(1) == match.group(2)


def test_overflowing_coordinates_give_the_tolerance_text():
    huge = Model.deserialize(square(2).model.serialize().replace("2.0", "1.7e308")).faces()[0]
    texts = [m.serialize() for m in (huge.model,)]
    with pytest.raises(ValueError, match=r"^Boolean tolerance policy contains an invalid or non-finite budget$"):
        booleans.cut_faces(huge, [square(1)])
    assert [m.serialize() for m in (huge.model,)] == texts


def tools_text(one, many):
    return (
        "argument 'tools': failed to extract enum Tools ('One | Many')\n"
        f"- variant One (One): TypeError: failed to extract field Tools::One.0, caused by TypeError: {one}\n"
        f"- variant Many (Many): TypeError: failed to extract field Tools::Many.0, caused by TypeError: {many}"
    )


def test_wrong_types_give_the_conversion_texts():
    f = square(1)
    with pytest.raises(TypeError, match=r"^argument 'target': 'Solid' object cannot be converted to 'Face'$"):
        booleans.fuse_faces(solids.block(1, 1, 1), [f])
    with pytest.raises(TypeError) as raised:
        booleans.cut_faces(f, 5)
    assert str(raised.value) == tools_text(
        "'int' object cannot be converted to 'Face'", "'int' object cannot be converted to 'Sequence'")
    with pytest.raises(TypeError) as raised:
        booleans.intersect_faces(f, [f, solids.block(1, 1, 1)])
    assert str(raised.value) == tools_text(
        "'list' object cannot be converted to 'Face'", "'Solid' object cannot be converted to 'Face'")
    with pytest.raises(TypeError, match=r"^fuse_faces\(\) missing 1 required positional argument: 'tools'$"):
        booleans.fuse_faces(f)


# ---- the class --------------------------------------------------------------------


def test_the_class_and_functions_are_registered_as_they_read():
    assert booleans.__all__ == ["fuse", "cut", "intersect", "FaceBooleanResult", "fuse_faces", "cut_faces",
                                "intersect_faces"]
    cls = booleans.FaceBooleanResult
    assert cls.__module__ == "tolm"
    assert cls.__doc__ == "A face Boolean result whose handles share one model."
    assert cls.faces.__text_signature__ == "($self)"
    with pytest.raises(TypeError, match=r"^No constructor defined for FaceBooleanResult$"):
        cls()
    for name, function in OPERATIONS.items():
        assert function.__name__ == f"{name}_faces"
        assert function.__text_signature__ == "(target, tools)"
        assert function.__module__ == "booleans"
    result = booleans.fuse_faces(target=square(1), tools=square(1, 0.5))
    assert isinstance(result, cls)


def test_faces_and_model_give_new_objects_on_one_model():
    f, g = square(1), square(1, 3)
    result = checked(booleans.fuse_faces(f, g))
    first, second = result.faces(), result.faces()
    assert first == second and first is not second
    assert all(a is not b for a, b in zip(first, second))
    assert all(isinstance(a, Face) for a in first)
    assert result.model is not result.model
    # Both models are one model: their faces are the result's.
    assert sorted(x.key for x in result.model.faces()) == sorted(x.key for x in first)
    assert all(x in result.model.faces() for x in first)
    # The inputs stay in their own models.
    assert f not in first and g not in first


def test_the_inputs_stay_as_they_were_after_every_call():
    f, g, h = square(2), square(2, 1, 1), disc(0.5, 3, 3)
    texts = [x.model.serialize() for x in (f, g, h)]
    for operation in OPERATIONS.values():
        checked(operation(f, [g, h]))
        with pytest.raises(ValueError):
            operation(f, [g, square(1, z=5)])
    assert [x.model.serialize() for x in (f, g, h)] == texts


# ---- operands that touch, coincide or hold one another ---------------------------
#
# Each case names its operands in the z = 0 plane; the area is the peer kernel's
# (BRepAlgoAPI on the same faces, BRepGProp.SurfaceProperties_s), in closed form
# where there is one. Every case runs at three scales and under a rigid motion,
# and every result reloads from its model text, gives its viewer JSON and passes
# the shape check.


def holed_square(x0, x1, h0, h1):
    """The square [x0, x1]² with the square hole [h0, h1]²."""
    return ("polygon", [(x0, x0), (x1, x0), (x1, x1), (x0, x1)], [[(h0, h0), (h1, h0), (h1, h1), (h0, h1)]])


CONTACT_CASES = [
    # The tool spans the target's hole, overlapping it on either side: the
    # overlap is two loops apart, once refused as no single loop.
    ("tool across a hole", "fuse",
     ("polygon", [(0, 0), (4, 0), (4, 3), (0, 3)], [[(2.5, 2.5), (3.5, 2.5), (3.5, 0.5), (2.5, 0.5)]]),
     [("polygon", [(2, 1), (3.8, 1), (3.8, 2), (2, 2)], [])], 11.0),
    # A target inside a tool, with a second tool inside the target: the
    # tool's hole filled by the target (a lower key) took its cell from the
    # fused face, a KernelFault.
    ("target inside a tool, a tool inside it", "fuse", ("square", 2, (0, 0)),
     [("square", 10, (-4, -4)), ("square", 1, (0.5, 0.5))], 100.0),
    ("holed target inside a tool", "fuse", holed_square(1, 3, 1.5, 2.5), [("square", 4, (0, 0))], 16.0),
    # Rings whose bands overlap: each circle inside the other's band encloses
    # a hole whose cut carried the ring's vertex onto the new circle.
    ("rings overlapping in their bands", "fuse", ("ring", 2, 1, (0, 0)), [("ring", 3, 1.5, (0, 0))], 8 * PI),
    ("rings with one outer circle", "intersect", ("ring", 2, 0.2, (0, 0)), [("ring", 2, 1, (0, 0))], 3 * PI),
    # A holed tool: its hole went into the face around its outline, which
    # was left with one hole inside another.
    ("square less a holed square", "cut", ("square", 4, (0, 0)), [holed_square(1, 3, 1.5, 2.5)], 13.0),
    ("square and a holed square", "intersect", ("square", 4, (0, 0)), [holed_square(1, 3, 1.5, 2.5)], 3.0),
    # A square on the ring's centre: the ring's inner circle is cut into two
    # arcs with the same ends, and the square's arc was sewn to the wrong one.
    ("ring and a square on its centre", "fuse", ("ring", 1, 0.5, (0, 0)), [("square", 1, (0, 0))], 0.5625 * PI + 1),
    ("square and a ring on its corner", "fuse", ("square", 1, (0, 0)), [("ring", 1, 0.5, (0, 0))], 0.5625 * PI + 1),
    # Two slits opened into holes of one face: the second moved the kept
    # loop's live profile into the hole, and the result did not reload.
    ("ring, a bar across its hole and a thin ring", "fuse", ("ring", 3.5, 1.75, (0.75, -0.5)),
     [("rect", 4.15, 0.99, (0.25, 0)), ("ring", 0.5, 0.495, (1.75, 0.25))], 31.048937821199683),
    # A vertex of the result lay 0.707 off its edge's curve.
    ("thin ring within two squares", "intersect", ("ring", 1, 0.1, (0, 0)),
     [("square", 10, (-5, -5)), ("square", 1, (-0.5, -0.5))], 1 - 0.01 * PI),
]  # fmt: skip

MOTION = Rigid.rotation(Axis(Point(0.3, -1.2, 0.7), Vector(0.6, -0.3, 0.74)), 2.1).compose(
    Rigid.translation(Vector(-3.5, 2.25, 1.125))
)


def operand(recipe, scale):
    kind = recipe[0]
    if kind == "square":
        _, size, (x, y) = recipe
        return faces.square(size * scale, at(x * scale, y * scale))
    if kind == "rect":
        _, w, h, (x, y) = recipe
        return faces.rectangle(w * scale, h * scale, at(x * scale, y * scale))
    if kind == "ring":
        _, outer, inner, (x, y) = recipe
        return faces.annulus(outer * scale, inner * scale, at(x * scale, y * scale))
    _, outline, holes = recipe
    ring_points = lambda ring: [(x * scale, y * scale, 0) for x, y in ring]  # noqa: E731
    if not holes:
        return faces.polygon(ring_points(outline))
    return faces.polygon_with_holes(ring_points(outline), [ring_points(h) for h in holes])


def reloaded_and_viewed(result):
    text = result.model.serialize()
    assert Model.deserialize(text).serialize() == text
    for face in result.faces():
        json.loads(_to_tcv_json(face))


# Refused today by a fault being mended elsewhere, each with its reason.
KNOWN_REFUSALS = {
    ("ring, a bar across its hole and a thin ring", "moved"): (
        "turned about the plane's normal, the contacts of the thin ring with the wide one stop at their work limit"
        " (IncompleteCoverage with WorkLimit), so the imprint is refused"
    ),
}


def contact_params():
    for case in CONTACT_CASES:
        for placement in ["1e-3", "1", "1e4", "moved"]:
            reason = KNOWN_REFUSALS.get((case[0], placement))
            marks = [pytest.mark.xfail(strict=True, raises=ValueError, reason=reason)] if reason else []
            yield pytest.param(*case, placement, id=f"{case[0]}-{placement}", marks=marks)


@pytest.mark.parametrize("name, operation, target, tools, expected, placement", list(contact_params()))
def test_touching_coincident_and_nested_operands_give_the_peer_area(name, operation, target, tools, expected,
                                                                    placement):
    scale = 1.0 if placement == "moved" else float(placement)
    built = [operand(recipe, scale) for recipe in [target, *tools]]
    if placement == "moved":
        built = [transform.moved_face(face, MOTION) for face in built]
    result = checked(OPERATIONS[operation](built[0], built[1:]))
    assert sum(area(f) for f in result.faces()) == pytest.approx(expected * scale * scale, rel=1e-9)
    reloaded_and_viewed(result)


def peer_face(recipe):
    """The operand as a face of the peer kernel, in the z = 0 plane."""
    from OCP.BRepBuilderAPI import BRepBuilderAPI_MakeEdge, BRepBuilderAPI_MakeFace, BRepBuilderAPI_MakePolygon
    from OCP.BRepBuilderAPI import BRepBuilderAPI_MakeWire
    from OCP.gp import gp_Ax2, gp_Circ, gp_Dir, gp_Pnt
    from OCP.ShapeFix import ShapeFix_Face

    def polygon_wire(ring):
        p = BRepBuilderAPI_MakePolygon()
        for x, y in ring:
            p.Add(gp_Pnt(x, y, 0))
        p.Close()
        return p.Wire()

    def circle_wire(radius, x, y):
        edge = BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(gp_Pnt(x, y, 0), gp_Dir(0, 0, 1)), radius)).Edge()
        return BRepBuilderAPI_MakeWire(edge).Wire()

    kind = recipe[0]
    if kind == "square":
        _, size, (x, y) = recipe
        wires = [polygon_wire([(x, y), (x + size, y), (x + size, y + size), (x, y + size)])]
    elif kind == "rect":
        _, w, h, (x, y) = recipe
        wires = [polygon_wire([(x, y), (x + w, y), (x + w, y + h), (x, y + h)])]
    elif kind == "ring":
        _, outer, inner, (x, y) = recipe
        wires = [circle_wire(outer, x, y), circle_wire(inner, x, y)]
    else:
        _, outline, holes = recipe
        wires = [polygon_wire(outline)] + [polygon_wire(h) for h in holes]
    make = BRepBuilderAPI_MakeFace(wires[0], True)
    for wire in wires[1:]:
        make.Add(wire)
    fix = ShapeFix_Face(make.Face())
    fix.FixOrientation()
    fix.Perform()
    return fix.Face()


@pytest.mark.parametrize("name, operation, target, tools, expected", CONTACT_CASES, ids=[c[0] for c in CONTACT_CASES])
def test_the_expected_areas_are_the_peer_kernels(name, operation, target, tools, expected):
    algo = pytest.importorskip("OCP.BRepAlgoAPI")
    from OCP.BRepGProp import BRepGProp
    from OCP.GProp import GProp_GProps

    step = {"fuse": algo.BRepAlgoAPI_Fuse, "cut": algo.BRepAlgoAPI_Cut, "intersect": algo.BRepAlgoAPI_Common}
    shape = peer_face(target)
    for tool in tools:
        shape = step[operation](shape, peer_face(tool)).Shape()
    props = GProp_GProps()
    BRepGProp.SurfaceProperties_s(shape, props)
    assert props.Mass() == pytest.approx(expected, rel=1e-9)
