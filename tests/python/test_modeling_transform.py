"""tolm.core.modeling.transform: rigid motions of copies of edges, profiles,
faces, sheets and solids, the models the copies live on, and the refusals of
motions and results that are not finite."""

import math
import sys

import pytest

from tolm.core import Axis, Edge, Face, Frame, Plane, Point, Profile, Rigid, Sheet, Solid, Vector
from tolm.core.modeling import edges, faces, profiles, solids, transform

from helpers import finite_throughout

NAN, INF = math.nan, math.inf
SHIFT = Rigid.translation(Vector(1, 2, 3))
QUARTER_TURN = Rigid.rotation(Axis(Point(0, 0, 0), Vector(0, 0, 1)), math.pi / 2)


def points(shape):
    return [v.point.as_tuple() for v in shape.vertices()]


def near_all(actual, expected, tolerance=1e-12):
    return len(actual) == len(expected) and all(
        abs(a - b) <= tolerance for p, q in zip(actual, expected) for a, b in zip(p, q))


SHAPES = {
    "edge": (transform.moved_edge, Edge, lambda: edges.line((1, 0, 0), (2, 0, 0))),
    "profile": (transform.moved_profile, Profile, lambda: profiles.square(2)),
    "face": (transform.moved_face, Face, lambda: faces.square(1)),
    "sheet": (transform.moved_sheet, Sheet, lambda: solids.block(1, 2, 3).model.sheets()[0]),
    "solid": (transform.moved_solid, Solid, lambda: solids.block(1, 2, 3)),
}


def test_registration_order_and_signatures():
    assert transform.__all__ == ["moved_edge", "moved_profile", "moved_face", "moved_sheet", "moved_solid"]
    assert sys.modules["tolm.core.modeling.transform"] is transform
    for name in transform.__all__:
        assert getattr(transform, name).__text_signature__ == "(shape, motion)"
        assert getattr(transform, name).__doc__ is None


@pytest.mark.parametrize("name", SHAPES)
def test_moved_copies_keep_their_class_on_a_new_model(name):
    move, cls, make = SHAPES[name]
    shape = make()
    before = points(shape)
    for motion in (Rigid.identity(), SHIFT):
        moved = move(shape, motion)
        assert type(moved) is cls and moved != shape and moved.model != shape.model
        expected = [motion.apply(Point(*p)).as_tuple() for p in before]
        assert near_all(points(moved), expected)
    # The input is untouched, and a second call makes a second model.
    assert points(shape) == before
    assert move(shape, SHIFT).model != move(shape, SHIFT).model


def test_a_quarter_turn_carries_x_onto_y():
    moved = transform.moved_edge(edges.line((1, 0, 0), (2, 0, 0)), QUARTER_TURN)
    assert near_all(points(moved), [(0, 1, 0), (0, 2, 0)])


def test_a_moved_face_of_a_solid_comes_without_the_solid():
    block = solids.block(1, 2, 3)
    top = block.faces()[-1]
    moved = transform.moved_face(top, SHIFT)
    assert moved.model.solids() == [] and len(moved.model.faces()) == 1
    assert len(moved.model.edges()) == 4
    assert moved.normal_at(0.5, 0.5).as_tuple() == top.normal_at(0.5, 0.5).as_tuple()


def test_a_moved_solid_keeps_its_counts_and_outward_faces():
    block = solids.block(1, 2, 3)
    moved = transform.moved_solid(block, QUARTER_TURN.compose(SHIFT))
    assert (moved.face_count, moved.edge_count, moved.vertex_count) == (6, 12, 8)
    for face in moved.faces():
        p = face.surface.point_at(0.25, 0.5).as_tuple()
        n = face.normal_at(0.25, 0.5).as_tuple()
        centre = QUARTER_TURN.compose(SHIFT).apply(Point(0.5, 1, 1.5)).as_tuple()
        assert sum(a * (b - c) for a, b, c in zip(n, p, centre)) > 1e-9


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
def test_a_moved_prism_is_its_source_moved_at_every_scale(scale):
    # A prism of many sides is copied whole with its darts renumbered and its
    # faces reading the source's pcurves: the moved copy must hold the source
    # moved (and pass the shape check, which the fixture runs on it), and the
    # source must stay as it was.
    n = 40
    ring = [(scale * math.cos(2 * math.pi * k / n), scale * math.sin(2 * math.pi * k / n), 0.0) for k in range(n)]
    prism = solids.extruded(faces.polygon(ring), Vector(0, 0, 1), scale)
    before = prism.model.serialize()
    motion = QUARTER_TURN.compose(Rigid.translation(Vector(scale, 2 * scale, 3 * scale)))
    moved = transform.moved_solid(prism, motion)
    assert (moved.face_count, moved.edge_count, moved.vertex_count) == (n + 2, 3 * n, 2 * n)
    expected = [motion.apply(Point(*p)).as_tuple() for p in points(prism)]
    assert near_all(points(moved), expected, 1e-12 * scale)
    assert prism.model.serialize() == before


def test_a_moved_sphere_moves_its_surface():
    moved = transform.moved_solid(solids.sphere(1), SHIFT)
    assert moved.faces()[0].surface.point_at(0, 0).as_tuple() == (2, 2, 3)
    # With no vertex, its centre shows a motion that carries it too far: at
    # 1e308 doubles cannot keep a unit sphere's points apart.
    with pytest.raises(ValueError, match=r"^moved coordinates near \[0\.0, 0\.0, 1e308\] cannot carry a size of 1"):
        transform.moved_solid(solids.sphere(1), Rigid.translation(Vector(0, 0, 1e308)))


@pytest.mark.parametrize(
    "motion, message",
    [
        (Rigid.translation(Vector(NAN, 0, 0)), "rigid motion must have finite components"),
        (Rigid.translation(Vector(0, 0, INF)), "rigid motion must have finite components"),
        (Rigid.rotation(Axis(Point(0, 0, 0), Vector(0, 0, 1)), INF), "rigid motion must have finite components"),
        (Rigid.translation(Vector(1e308, 0, 0)), "point [inf, 0.0, 0.0] is not finite"),
    ],
)
def test_motions_that_leave_the_finite_numbers_are_refused(motion, message):
    far = edges.line((1e308, 0, 0), (0, 0, 0))
    with pytest.raises(ValueError) as raised:
        transform.moved_edge(far, motion)
    assert str(raised.value) == message


def far(x, y, z):
    return Rigid.translation(Vector(x, y, z))


# A unit arc moved by 1e300 kept its records, but its vertices rounded to the
# one point 1e300 and its length read 2π instead of 4. Moved along its normal
# the same arc keeps every coordinate that carries it.
@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: transform.moved_edge(edges.arc(Plane.xy(), 1, 0, 4), far(1e300, 0, 0)),
         "moved coordinates near [1e300, 0.0, 0.0] cannot carry a size of 1: "
         "its points would no longer be representable apart"),
        # At 1e11 the spacing of the arc's ends, 1.8, keeps five digits.
        (lambda: transform.moved_edge(edges.arc(Plane.xy(), 1, 0, 4), far(0, 1e11, 0)),
         "moved coordinates near [-0.6536436208636119, 99999999999.2432, 0.0] cannot carry a size of 1.8185948536513634: "
         "its points would no longer be representable apart"),
        (lambda: transform.moved_edge(edges.circle(Plane.xy(), 1), far(0, 1e300, 0)),
         "moved coordinates near [0.0, 1e300, 0.0] cannot carry a size of 1: "
         "its points would no longer be representable apart"),
        (lambda: transform.moved_profile(profiles.square(1e-3), far(1e300, 0, 0)),
         "moved coordinates near [1e300, 0.0, 0.0] cannot carry a size of 0.001: "
         "its points would no longer be representable apart"),
        (lambda: transform.moved_face(faces.square(1), far(1e300, 0, 0)),
         "moved coordinates near [1e300, 0.0, 0.0] cannot carry a size of 1: "
         "its points would no longer be representable apart"),
        (lambda: transform.moved_solid(solids.sphere(1), far(1e300, 0, 0)),
         "moved coordinates near [1e300, 0.0, 0.0] cannot carry a size of 1: "
         "its points would no longer be representable apart"),
    ],
)
def test_motions_whose_coordinates_cannot_carry_the_shape_are_refused(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "move, shape, motion, length",
    [
        (transform.moved_edge, lambda: edges.arc(Plane.xy(), 1, 0, 4), far(0, 0, 1e300), 4),
        (transform.moved_edge, lambda: edges.arc(Plane.xy(), 1, 0, 4), far(1e9, 0, 0), 4),
        (transform.moved_edge, lambda: edges.line((0, 0, 0), (0, 0, 1e155)), far(1e155, 0, 0), 1e155),
        (transform.moved_face, lambda: faces.square(1), far(0, 0, 1e200), 4),
    ],
)
def test_far_motions_that_carry_the_shape_keep_its_lengths(move, shape, motion, length):
    moved = move(shape(), motion)
    edges_of = moved.edges() if hasattr(moved, "edges") else [moved]
    # At 1e9 the rounding of the moved coordinates is about 1e-7 of the unit arc.
    assert sum(e.length for e in edges_of) == pytest.approx(length, rel=1e-8)
    assert finite_throughout(moved) is not None


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: transform.moved_sheet(faces.square(1), SHIFT),
         "argument 'shape': 'Face' object cannot be converted to 'Sheet'"),
        (lambda: transform.moved_sheet(solids.block(1, 1, 1).model.sheets()[0], Vector(1, 0, 0)),
         "argument 'motion': 'Vector' object cannot be converted to 'Rigid'"),
        (lambda: transform.moved_solid(solids.block(1, 1, 1).outer_shell, SHIFT),
         "argument 'shape': 'Shell' object cannot be converted to 'Solid'"),
        (lambda: transform.moved_edge(edges.line((0, 0, 0), (1, 0, 0))),
         "moved_edge() missing 1 required positional argument: 'motion'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_keywords_are_accepted():
    moved = transform.moved_face(motion=SHIFT, shape=faces.square(1))
    assert near_all(points(moved), [(1, 2, 3), (2, 2, 3), (2, 3, 3), (1, 3, 3)])
