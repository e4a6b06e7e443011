"""tolm.core.modeling.faces and the Face and Loop classes: planar faces from
values and profiles (rectangles, squares, polygons, discs, rings, polygons
with holes), their loops, surfaces and own normals, the split of a boundary
edge, and their refusals of bad input."""

import json
import math
import random
import sys

import pytest

from tolm.core import Face, Frame, Loop, Model, Plane, Point, Vector, measurement
from tolm.core.modeling import edges, faces, profiles

NAN, INF = math.nan, math.inf
XY = Plane.xy()
# The XY plane seen from below: (u, v) = (x, -y), normal -z.
BELOW = Plane(Point(0, 0, 0), Vector(1, 0, 0), Vector(0, 0, -1))
WORLD = Frame(Point(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0))


def corners(loop):
    return [v.point.as_tuple() for v in loop.vertices()]


def signed_area(points):
    """The area of the points' projection on world XY, positive counter-clockwise."""
    total = 0.0
    for (x0, y0, _), (x1, y1, _) in zip(points, points[1:] + points[:1]):
        total += x0 * y1 - x1 * y0
    return total / 2


def square_at(x, y, size):
    return [(x, y, 0), (x + size, y, 0), (x + size, y + size, 0), (x, y + size, 0)]


OUTER = square_at(0, 0, 4)


def test_registration_order_and_docstrings():
    assert faces.__all__ == [
        "rectangle", "square", "polygon", "polygon_with_holes", "circle", "annulus", "from_profile",
        "split_boundary_edge",
    ]
    assert sys.modules["tolm.core.modeling.faces"] is faces
    signatures = {
        "rectangle": "(x_size, y_size, plane=None)",
        "square": "(size, plane=None)",
        "polygon": "(points)",
        "polygon_with_holes": "(outer, holes, plane=None)",
        "circle": "(radius, plane=None)",
        "annulus": "(outer_radius, inner_radius, plane=None)",
        "from_profile": "(profile)",
        "split_boundary_edge": "(face, edge, fraction)",
    }
    for name, signature in signatures.items():
        assert getattr(faces, name).__text_signature__ == signature
    assert faces.split_boundary_edge.__doc__ == "Cuts a boundary edge and updates every incident pcurve."
    assert faces.polygon_with_holes.__doc__ == "Builds a planar face from an outer polygon and zero or more holes."
    assert faces.annulus.__doc__ is None and faces.rectangle.__doc__ is None
    assert Face.normal_at.__text_signature__ == "($self, u, v)"
    assert Face.normal_at.__doc__ == (
        "The face's own normal at `(u, v)` on its surface: outward for a face of\n"
        "a solid, and opposite to `surface.normal_at(u, v)` where the face is\n"
        "reversed against its surface. `(u, v)` is not tested against the\n"
        "face's loops."
    )
    assert Face.isolated.__doc__ == "This entity, copied into a model holding nothing else."
    assert Face.loops.__doc__ is None and Face.loops.__text_signature__ == "($self)"


# ---- the primitive faces ---------------------------------------------------------


@pytest.mark.parametrize(
    "make, expected, normal",
    [
        (lambda: faces.rectangle(2, 3), [(0, 0, 0), (2, 0, 0), (2, 3, 0), (0, 3, 0)], (0, 0, 1)),
        (lambda: faces.square(1.5, None), [(0, 0, 0), (1.5, 0, 0), (1.5, 1.5, 0), (0, 1.5, 0)], (0, 0, 1)),
        (lambda: faces.square(size=1, plane=BELOW), [(0, 0, 0), (1, 0, 0), (1, -1, 0), (0, -1, 0)], (0, 0, -1)),
        (lambda: faces.polygon([(0, 0, 0), (1, 0, 0), (1, 1, 0)]), [(0, 0, 0), (1, 0, 0), (1, 1, 0)], (0, 0, 1)),
        (lambda: faces.polygon(((0, 0, 0), (0, 1, 0), (1, 1, 0))), [(0, 0, 0), (0, 1, 0), (1, 1, 0)], (0, 0, -1)),
        (lambda: faces.from_profile(profiles.rectangle(2, 1)), [(0, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0)],
         (0, 0, 1)),
    ],
)
def test_faces_bounded_by_straight_edges(make, expected, normal):
    face = make()
    assert type(face) is Face
    assert corners(face.outer_loop) == expected
    assert face.inner_loops() == [] and len(face.loops()) == 1
    assert len(face.edges()) == len(expected) and len(face.vertices()) == len(expected)
    assert type(face.surface) is Plane
    # The plane runs the way the corners turn: the face's normal is the plane's.
    assert face.surface.normal.as_tuple() == normal
    assert face.normal_at(0.25, 0.25).as_tuple() == normal
    model = face.model
    assert (len(model.vertices()), len(model.edges()), len(model.profiles()), len(model.faces())) == (
        len(expected), len(expected), 1, 1)


def test_circle_is_a_disc_on_its_plane():
    lifted = Plane(Point(1, 2, 3), Vector(1, 0, 0), Vector(0, 0, 1))
    for disc in (faces.circle(1), faces.circle(1, None), faces.circle(radius=2, plane=lifted)):
        assert disc.vertices() == [] and len(disc.edges()) == 1
        assert disc.normal_at(0, 0).as_tuple() == (0, 0, 1)
        assert len(disc.model.profiles()) == 1 and disc.model.dart_count == 2
    assert faces.circle(2, lifted).surface.origin.as_tuple() == (1, 2, 3)


def test_from_profile_copies_the_profile_alone():
    square = profiles.square(1)
    stray = edges.line((5, 5, 5), (6, 5, 5))
    face = faces.from_profile(square)
    assert face.model != square.model
    assert (len(face.model.edges()), len(face.model.profiles()), len(face.model.faces())) == (4, 1, 1)
    assert square.model.faces() == [] and len(square.model.profiles()) == 1
    assert stray.model.faces() == []


# ---- the Face class ----------------------------------------------------------------


def test_reversed_carries_the_reference_dart_or_its_partner():
    face = faces.square(1)
    assert repr(face) == "Face(key=FaceKey(1v1), dart_id=Some(0))"
    back = face.reversed()
    assert back == face and hash(back) == hash(face)
    assert back.dart_id == face.model.alpha(0, face.dart_id)
    assert back.reversed().dart_id == face.dart_id
    # The normals turn over; the surface stays as stored.
    assert back.normal_at(0.5, 0.5).as_tuple() == (-0.0, -0.0, -1.0)
    assert back.surface.normal.as_tuple() == face.surface.normal.as_tuple() == (0, 0, 1)
    assert back.surface.origin.as_tuple() == face.surface.origin.as_tuple()
    # A reversed face walks each loop the other way round.
    forward = [e.key for e in face.edges()]
    backward = [e.key for e in back.edges()]
    assert backward == forward[::-1]


def test_normal_at_tests_nothing_of_its_parameters():
    face = faces.square(1)
    assert face.normal_at(100, -50).as_tuple() == (0, 0, 1)
    assert face.normal_at(u=0.5, v=0.5).as_tuple() == (0, 0, 1)
    normal = face.normal_at(NAN, INF)
    assert type(normal) is Vector
    with pytest.raises(TypeError, match=r"^argument 'u': must be real number, not str$"):
        face.normal_at("0", 0)
    with pytest.raises(TypeError, match=r"^argument 'v': must be real number, not NoneType$"):
        face.normal_at(0, None)
    with pytest.raises(TypeError):
        face.normal_at(0)


def test_isolated_keeps_the_side_on_a_model_of_its_own():
    face = faces.polygon_with_holes(OUTER, [square_at(1, 1, 1)])
    for source in (face, face.reversed()):
        copy = source.isolated()
        assert type(copy) is Face and copy != source and copy.model != source.model
        assert copy.normal_at(0.5, 0.5).as_tuple() == source.normal_at(0.5, 0.5).as_tuple()
        assert len(copy.model.faces()) == 1 and len(copy.inner_loops()) == 1
        assert copy.model.dart_count == face.model.dart_count


def test_orderings_of_faces_are_refused():
    face = faces.square(1)
    with pytest.raises(ValueError, match=r"^face ordering is not defined; use == or !=$"):
        face < face.reversed()
    assert (face == faces.square(1)) is False


def test_face_has_no_constructor():
    with pytest.raises(TypeError, match=r"^No constructor defined for Face$"):
        Face()


# ---- loops --------------------------------------------------------------------------


def test_outer_loop_and_holes_of_a_ring():
    ring = faces.annulus(2, 1)
    assert ring.model.dart_count == 8 and ring.vertices() == []
    loops = ring.loops()
    assert len(loops) == 2 and ring.outer_loop == loops[0]
    assert ring.inner_loops() == loops[1:]
    assert [len(loop.edges()) for loop in loops] == [1, 1]
    outer_edge, inner_edge = loops[0].edges()[0], loops[1].edges()[0]
    assert outer_edge.curve.radius == 2 and inner_edge.curve.radius == 1
    # The outer circle turns counter-clockwise about +z, the inner one clockwise.
    assert outer_edge.curve.plane.normal.as_tuple() == (0, 0, 1)
    assert inner_edge.curve.plane.normal.as_tuple() == (0, 0, -1)
    assert ring.normal_at(1.5, 0).as_tuple() == (0, 0, 1)
    assert len(ring.model.profiles()) == 2 and len(ring.model.edges()) == 2


@pytest.mark.parametrize(
    "outer, hole, hole_sign",
    [
        (OUTER, square_at(1, 1, 1), -1),
        (OUTER, square_at(1, 1, 1)[::-1], -1),
        (OUTER[::-1], square_at(1, 1, 1), 1),
        (OUTER[::-1], square_at(1, 1, 1)[::-1], 1),
    ],
)
def test_holes_turn_against_the_outer_boundary(outer, hole, hole_sign):
    face = faces.polygon_with_holes(outer, [hole])
    outer_loop, = [face.outer_loop]
    hole_loop, = face.inner_loops()
    assert math.copysign(1, signed_area(corners(hole_loop))) == hole_sign
    assert math.copysign(1, signed_area(corners(outer_loop))) == -hole_sign
    assert sorted(corners(hole_loop)) == sorted(hole)


def test_polygon_with_holes_darts_loops_and_cuts():
    plain = faces.polygon_with_holes(OUTER, [])
    assert plain.model.dart_count == 8 and len(plain.loops()) == 1 and plain.inner_loops() == []
    one = faces.polygon_with_holes(OUTER, [square_at(1, 1, 1)])
    assert one.model.dart_count == 20
    two = faces.polygon_with_holes(OUTER, (square_at(0.5, 0.5, 1), square_at(2, 2, 1)))
    assert two.model.dart_count == 32
    assert len(two.inner_loops()) == 2 and len(two.model.profiles()) == 3
    # The cuts are the face's own: the walks list only the polygons' edges.
    assert len(two.edges()) == 12 and len(two.model.edges()) == 12
    assert sorted(sorted(corners(loop)) for loop in two.inner_loops()) == [
        sorted(square_at(0.5, 0.5, 1)), sorted(square_at(2, 2, 1))]


def test_loop_darts_reversal_and_equality_with_its_profile():
    face = faces.square(1)
    loop = face.outer_loop
    profile, = face.model.profiles()
    assert type(loop) is Loop and loop.key == profile.key == "ProfileKey(1v1)"
    assert loop != profile and not (loop == profile) and hash(loop) == hash(profile)
    darts = loop.darts()
    assert len(darts) == 4 and darts[0] == loop.dart_id
    back = loop.reversed()
    assert back == loop
    assert back.darts() == [face.model.alpha(0, d) for d in reversed(darts)]
    assert back.reversed().dart_id == loop.dart_id
    assert face.reversed().outer_loop.darts() == back.darts()


# ---- refusals -------------------------------------------------------------------------


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: faces.rectangle(0, 1), "failed to create face profile"),
        (lambda: faces.rectangle(1, -1), "failed to create face profile"),
        (lambda: faces.square(NAN), "failed to create face profile"),
        (lambda: faces.polygon([]), "polygon needs at least 3 points, got 0"),
        (lambda: faces.polygon([(0, 0, 0), (1, 0, 0)]), "polygon needs at least 3 points, got 2"),
        (lambda: faces.circle(0), "failed to create face boundary edge"),
        (lambda: faces.circle(-1), "failed to create face boundary edge"),
        (lambda: faces.circle(NAN), "failed to create face boundary edge"),
        (lambda: faces.circle(INF), "failed to create face boundary edge"),
        (lambda: faces.from_profile(profiles.polyline([(0, 0, 0), (1, 0, 0), (1, 1, 0)])),
         "profile bounding face is open at dart 0"),
        (lambda: faces.annulus(1, 1), "annulus outer radius must be greater than inner radius, got outer 1 and inner 1"),
        (lambda: faces.annulus(0.5, 2),
         "annulus outer radius must be greater than inner radius, got outer 0.5 and inner 2"),
        (lambda: faces.polygon_with_holes([(0, 0, 0), (1, 0, 0)], [[(0, 0, 0)]]),
         "polygon needs at least 3 points, got 2"),
        (lambda: faces.polygon_with_holes(OUTER, [[(1, 1, 0), (2, 1, 0)]]), "polygon needs at least 3 points, got 2"),
    ],
)
def test_face_build_errors(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert type(raised.value) is ValueError
    assert str(raised.value) == message


def test_a_polygon_off_one_plane_is_not_planar():
    with pytest.raises(ValueError, match=r"^profile bounding face is not planar: point at dart Dart\(\d+\) is not planar"):
        faces.polygon([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 1)])


@pytest.mark.parametrize(
    "call, message",
    [
        # Rings of no area or no finite size.
        (lambda: faces.annulus(2, 0), "annulus inner radius must be positive and finite, got 0"),
        (lambda: faces.annulus(2, -1), "annulus inner radius must be positive and finite, got -1"),
        (lambda: faces.annulus(NAN, 1), "annulus outer radius must be positive and finite, got NaN"),
        (lambda: faces.annulus(2, NAN), "annulus inner radius must be positive and finite, got NaN"),
        (lambda: faces.annulus(INF, 1), "annulus outer radius must be positive and finite, got inf"),
        (lambda: faces.annulus(NAN, NAN), "annulus outer radius must be positive and finite, got NaN"),
        # Corners whose vertices would leave the face's plane.
        (lambda: faces.polygon_with_holes([(0, 0, 0), (4, 0, 0), (4, 4, 1), (0, 4, 0)], []),
         "profile bounding face is not planar: point at dart Dart(3) is not planar: distance 1 exceeds tolerance "
         "0.000000001"),
        (lambda: faces.polygon_with_holes(OUTER, [], Plane(Point(0, 0, 1), Vector(1, 0, 0), Vector(0, 0, 1))),
         "profile bounding face is not planar: point at dart Dart(0) is not planar: distance 1 exceeds tolerance "
         "0.000000001"),
        # Holes out of place.
        (lambda: faces.polygon_with_holes(OUTER, [square_at(3, 1, 2)]), "hole 0 does not lie inside the outer polygon"),
        (lambda: faces.polygon_with_holes(OUTER, [square_at(5, 5, 1)]), "hole 0 does not lie inside the outer polygon"),
        (lambda: faces.polygon_with_holes(OUTER, [square_at(0, 1, 1)]), "hole 0 does not lie inside the outer polygon"),
        (lambda: faces.polygon_with_holes(OUTER, [square_at(1, 1, 1), square_at(-3, 0, 1)]),
         "hole 1 does not lie inside the outer polygon"),
        (lambda: faces.polygon_with_holes(OUTER, [square_at(1, 1, 1), square_at(1.5, 1.5, 1)]),
         "holes 0 and 1 overlap"),
        (lambda: faces.polygon_with_holes(OUTER, [square_at(1, 1, 1), square_at(2, 1, 1)]), "holes 0 and 1 overlap"),
        (lambda: faces.polygon_with_holes(OUTER, [square_at(0.5, 0.5, 3), square_at(1, 1, 1)]),
         "holes 0 and 1 overlap"),
        # Sides of no length and corners that are not finite.
        (lambda: faces.polygon([(0, 0, 0), (1, 0, 0), (1, 0, 0), (0, 1, 0)]),
         "start and end points are coincident: [1.0, 0.0, 0.0] and [1.0, 0.0, 0.0]"),
        (lambda: faces.polygon([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 0, 0)]),
         "start and end points are coincident: [0.0, 0.0, 0.0] and [0.0, 0.0, 0.0]"),
        (lambda: faces.polygon_with_holes(OUTER, [[(1, 1, 0), (2, 1, 0), (2, 2, 0), (1, 1, 0)]]),
         "start and end points are coincident: [1.0, 1.0, 0.0] and [1.0, 1.0, 0.0]"),
        (lambda: faces.polygon([(0, 0, 0), (1, NAN, 0), (1, 1, 0)]), "point [1.0, NaN, 0.0] is not finite"),
        # A side longer than the largest double between finite corners.
        (lambda: faces.polygon([(-1e308, 0, 0), (0, -1, 0), (1e308, 0, 0)]),
         "the edge from [1e308, 0.0, 0.0] to [-1e308, 0.0, 0.0] has a length that is not finite"),
        (lambda: faces.polygon_with_holes(OUTER, [[(1, 1, 0), (1, 1e308, 0), (1, -1e308, 0)]]),
         "the edge from [1.0, 1e308, 0.0] to [1.0, -1e308, 0.0] has a length that is not finite"),
        (lambda: faces.polygon_with_holes(OUTER, [[(1, 1, 0), (INF, 1, 0), (1, 2, 0)]]),
         "point [inf, 1.0, 0.0] is not finite"),
        (lambda: faces.circle(1, Plane(Point(NAN, 0, 0), Vector(1, 0, 0), Vector(0, 0, 1))),
         "point [NaN, 0.0, 0.0] is not finite"),
        (lambda: faces.annulus(2, 1, Plane(Point(0, INF, 0), Vector(1, 0, 0), Vector(0, 0, 1))),
         "point [0.0, inf, 0.0] is not finite"),
    ],
)
def test_inputs_that_would_build_broken_faces_are_refused(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert type(raised.value) is ValueError
    assert str(raised.value) == message


# Rings that bound no region, as the corners were given: (corners, text).
CROSSED_PENTAGON = [(0, 0, 0), (4, 0, 0), (4, 4, 0), (2, -1, 0), (0, 4, 0)]
RINGS_OF_NO_REGION = [
    # Measured area 6.0 and meshed to 18.0 when it was accepted.
    (CROSSED_PENTAGON, "edges 0 and 2 of the outline cross"),
    # A corner on a side that is not its own pinches the ring.
    ([(0, 0, 0), (4, 0, 0), (4, 4, 0), (2, 0, 0), (0, 4, 0)], "edges 0 and 2 of the outline cross"),
    # Measured area 5.6e-17.
    ([(0, 0, 0), (1, 1, 0), (1, 0, 0), (0, 1, 0)], "the outline encloses no area"),
    ([(0, 0, 0), (0, 1, 0), (0, -1, 0)], "the outline encloses no area"),
]


def scaled(points, scale):
    return [tuple(c * scale for c in p) for p in points]


def loaded_polygon_profile(points):
    """A closed polygon profile read back from a model text that places its
    corners and sides where no builder would."""
    text = json.loads(profiles.polygon([(math.cos(k), math.sin(k), 0) for k in range(len(points))]).model.serialize())
    for k, p in enumerate(points):
        p = [float(c) for c in p]
        q = [float(c) for c in points[(k + 1) % len(points)]]
        d = [b - a for a, b in zip(p, q)]
        length = math.hypot(*d)
        text["vertices"][k + 1]["value"]["point"] = p
        line = {"axis": {"origin": p, "direction": [c / length for c in d]}, "scale": length}
        text["edges"][k + 1]["value"]["curve"] = {"Line": line}
    return Model.deserialize(json.dumps(text)).profiles()[0]


@pytest.mark.parametrize("scale", [1e-3, 1, 1e4])
@pytest.mark.parametrize("points, message", RINGS_OF_NO_REGION)
def test_rings_that_bound_no_region_are_refused(points, message, scale):
    points = scaled(points, scale)
    with pytest.raises(ValueError) as raised:
        faces.polygon(points)
    assert str(raised.value) == message
    with pytest.raises(ValueError) as raised:
        faces.polygon_with_holes(points, [])
    assert str(raised.value) == message
    with pytest.raises(ValueError) as raised:
        profiles.polygon(points)
    assert str(raised.value) == message.replace("the outline", "the profile")
    # A loaded profile takes the face builder's own test.
    with pytest.raises(ValueError) as raised:
        faces.from_profile(loaded_polygon_profile(points))
    assert str(raised.value) == message


@pytest.mark.parametrize("scale", [1e-3, 1, 1e4])
def test_holes_that_bound_no_region_are_refused(scale):
    outer = scaled([(0, 0, 0), (6, 0, 0), (6, 6, 0), (0, 6, 0)], scale)
    # A crossed pentagon hole meshed to more than the square.
    crossed = scaled([(1, 2, 0), (5, 2, 0), (5, 5, 0), (3, 1, 0), (1, 5, 0)], scale)
    flat = scaled([(1, 1, 0), (2, 2, 0), (3, 3, 0)], scale)
    square = scaled(square_at(4, 4, 1), scale)
    for holes, message in [
        ([crossed], "edges 0 and 2 of hole 0 cross"),
        ([square, crossed], "edges 0 and 2 of hole 1 cross"),
        ([flat], "hole 0 encloses no area"),
    ]:
        with pytest.raises(ValueError) as raised:
            faces.polygon_with_holes(outer, holes)
        assert str(raised.value) == message
    # The notched outline around a hole bounds a region at every scale.
    notched = scaled([(0, 0, 0), (6, 0, 0), (6, 6, 0), (3.00001, 6, 0), (3.00001, 4, 0), (2.99999, 4, 0),
                      (2.99999, 6, 0), (0, 6, 0)], scale)
    face = faces.polygon_with_holes(notched, [scaled(square_at(1, 1, 1), scale)])
    assert len(face.loops()) == 2


def turned_plane(z_angle, tilt, origin=(0, 0, 0)):
    """The plane through `origin` whose x direction is world x turned by
    z_angle about z, and whose y direction is then tilted by `tilt` out of
    world XY."""
    x = (math.cos(z_angle), math.sin(z_angle), 0)
    y = (-math.sin(z_angle) * math.cos(tilt), math.cos(z_angle) * math.cos(tilt), math.sin(tilt))
    return Plane(Point(*origin), Vector(*x), Vector(*(x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2],
                                                     x[0] * y[1] - x[1] * y[0]))), x, y


@pytest.mark.parametrize("scale", [1e-3, 1, 1e4])
@pytest.mark.parametrize("z_angle, tilt, origin", [
    (0.7, 0.1, (0, 0, 0)),
    (0.7, 0.1, (1.3, -2.1, 0.4)),
    (2.3, -1.1, (0, 0, 0)),
    (-0.4, 2.9, (-3.5, 0.25, 7)),
])  # fmt: skip
def test_a_hole_inside_a_turned_rectangle(z_angle, tilt, origin, scale):
    """On a turned plane the rectangle's far side, nearly upright in the
    plane's coordinates, lies a rounding beyond the right bound of the last
    column of the grid that finds the sides a ray from the hole crosses; the
    side was entered only in the row of its end, and a hole well inside was
    refused ('hole 0 does not lie inside the outer polygon')."""
    plane, x, y = turned_plane(z_angle, tilt, tuple(scale * c for c in origin))

    def on_plane(points):
        return [tuple(scale * (o + u * a + v * b) for o, a, b in zip(origin, x, y)) for u, v in points]

    outer = on_plane([(0, 0), (2, 0), (2, 3), (0, 3)])
    for hole in ([(0.5, 0.5), (0.5, 0.9), (0.75, 0.9), (0.75, 0.5)], [(1.2, 2.1), (1.2, 2.9), (1.9, 2.9), (1.9, 2.1)]):
        face = faces.polygon_with_holes(outer, [on_plane(hole)], plane)
        assert len(face.loops()) == 2
        hole_area = abs(signed_area([(u, v, 0) for u, v in hole]))
        assert measurement.face_properties(face).amount == pytest.approx((6 - hole_area) * scale**2, rel=1e-12)


@pytest.mark.parametrize("scale", [1e-3, 1, 1e4])
def test_long_thin_rings_still_bound_a_region(scale):
    """Thin for their length, but far wider than the doubles' noise: the ring
    tests measure against the ring's own size."""
    for points in ([(0, 0, 0), (1e9, 0, 0), (1e9, 1, 0), (0, 1, 0)], [(0, 0, 0), (1e4, 0, 0), (1e4, 1e-5, 0), (0, 1e-5, 0)]):
        face = faces.polygon(scaled(points, scale))
        assert len(face.edges()) == 4
    assert len(faces.rectangle(scale, 1e9 * scale).edges()) == 4


@pytest.mark.parametrize(
    "points",
    [
        # These stopped with "frame directions are parallel" and "... are not
        # perpendicular": slivers 1 wide and 1e16 long, 2 wide and 1e160 long.
        [(2.0, 1e16, -1.0), (0.5, 2.0, 1.0), (0.5, 1.0, 1.0)],
        [(0, 1, 0), (1, 0, 1e160), (2, 0, 0.5)],
    ],
)
def test_slivers_whose_plane_frame_failed_are_refused(points):
    with pytest.raises(ValueError) as raised:
        faces.polygon(points)
    assert str(raised.value) == "the outline encloses no area"
    with pytest.raises(ValueError) as raised:
        faces.from_profile(loaded_polygon_profile(points))
    assert str(raised.value) == "the outline encloses no area"


@pytest.mark.parametrize("largest_exponent", [30, 300])
def test_random_polygons_build_or_raise_value_error(largest_exponent):
    """Corners with coordinates of every size up to 10**largest_exponent, half
    of them on z = 0: each call builds a face or refuses it with ValueError,
    never a KernelFault."""
    rng = random.Random(29 + largest_exponent)

    def coordinate():
        if rng.random() < 0.3:
            return rng.choice([0.0, 1.0, -1.0, 0.5, 2.0])
        return rng.choice([-1, 1]) * 10 ** rng.uniform(-3, largest_exponent)

    built = 0
    for _ in range(3000):
        flat = rng.random() < 0.5
        points = [(coordinate(), coordinate(), 0.0 if flat else coordinate()) for _ in range(rng.randint(3, 5))]
        try:
            face = faces.polygon(points)
        except ValueError:
            continue
        built += 1
        assert len(face.edges()) == len(points)
    assert built > 0


def generator_of_points():
    yield (0, 0, 0)


class Boasting:
    """A sequence that reports far more items than it gives."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        return self.items[i]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: faces.rectangle("2", 1), "argument 'x_size': must be real number, not str"),
        (lambda: faces.rectangle(2, None), "argument 'y_size': must be real number, not NoneType"),
        (lambda: faces.square(1, WORLD), "argument 'plane': 'Frame' object cannot be converted to 'Plane'"),
        (lambda: faces.circle([1]), "argument 'radius': must be real number, not list"),
        (lambda: faces.annulus(2, "1"), "argument 'inner_radius': must be real number, not str"),
        (lambda: faces.annulus(2, 1, "xy"), "argument 'plane': 'str' object cannot be converted to 'Plane'"),
        (lambda: faces.polygon("abc"), "argument 'points': a str cannot be taken as a sequence of points"),
        (lambda: faces.polygon(generator_of_points()),
         "argument 'points': 'generator' object cannot be converted to 'Sequence'"),
        (lambda: faces.polygon([(0, 0)]), "argument 'points': expected tuple of length 3, but got tuple of length 2"),
        (lambda: faces.polygon([[0, 0, 0]]), "argument 'points': 'list' object cannot be converted to 'PyTuple'"),
        (lambda: faces.polygon_with_holes("abc", []), "argument 'outer': a str cannot be taken as a sequence of points"),
        (lambda: faces.polygon_with_holes(OUTER, "abc"),
         "argument 'holes': a str cannot be taken as a sequence of holes"),
        (lambda: faces.polygon_with_holes(OUTER, ["abc"]),
         "argument 'holes': a str cannot be taken as a sequence of points"),
        (lambda: faces.polygon_with_holes(OUTER, [[(1, 1)]]),
         "argument 'holes': expected tuple of length 3, but got tuple of length 2"),
        (lambda: faces.polygon_with_holes(OUTER, 3), "argument 'holes': 'int' object cannot be converted to 'Sequence'"),
        (lambda: faces.polygon_with_holes(OUTER, [], WORLD),
         "argument 'plane': 'Frame' object cannot be converted to 'Plane'"),
        (lambda: faces.from_profile(faces.square(1)),
         "argument 'profile': 'Face' object cannot be converted to 'Profile'"),
        (lambda: faces.split_boundary_edge(profiles.square(1), edges.line((0, 0, 0), (1, 0, 0)), 0.5),
         "argument 'face': 'Profile' object cannot be converted to 'Face'"),
        (lambda: faces.split_boundary_edge(faces.square(1), faces.square(1), 0.5),
         "argument 'edge': 'Face' object cannot be converted to 'Edge'"),
        (lambda: faces.split_boundary_edge(faces.square(1), edges.line((0, 0, 0), (1, 0, 0)), "half"),
         "argument 'fraction': must be real number, not str"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert type(raised.value) is TypeError
    assert str(raised.value) == message


def test_a_reported_length_only_sizes_the_buffer():
    face = faces.polygon(Boasting([(0, 0, 0), (1, 0, 0), (1, 1, 0)]))
    assert len(face.edges()) == 3
    holed = faces.polygon_with_holes(Boasting(OUTER), Boasting([Boasting(square_at(1, 1, 1))]))
    assert len(holed.inner_loops()) == 1


# ---- splitting a boundary edge ------------------------------------------------------


def test_split_of_a_square_side_keeps_the_input_model():
    face = faces.square(2)
    side = face.edges()[0]
    darts = face.model.dart_count
    result = faces.split_boundary_edge(face, side, 0.25)
    assert type(result).__name__ == "EdgeSplitResult" and result.separated
    assert result.model != face.model
    split = result.face()
    assert type(split) is Face and split.key == face.key and split.model == result.model
    assert len(split.edges()) == 5 and len(split.vertices()) == 5
    assert result.vertex().point.as_tuple() == (0.5, 0, 0)
    assert corners(split.outer_loop)[:2] == [(0, 0, 0), (0.5, 0, 0)]
    # The input is a value: its model is as it was.
    assert face.model.dart_count == darts and len(face.edges()) == 4 and len(face.model.vertices()) == 4


def test_split_of_a_disc_places_its_vertex():
    disc = faces.circle(1)
    result = faces.split_boundary_edge(disc, disc.edges()[0], 0.25)
    assert not result.separated
    split = result.face()
    assert len(split.edges()) == 1 and len(split.vertices()) == 1
    x, y, z = result.vertex().point.as_tuple()
    assert abs(x) < 1e-15 and (y, z) == (1, 0)
    assert disc.vertices() == []


def test_split_of_a_ring_edge():
    ring = faces.annulus(2, 1)
    inner = ring.inner_loops()[0].edges()[0]
    split = faces.split_boundary_edge(ring, inner, 0.5).face()
    assert len(split.vertices()) == 1 and len(split.inner_loops()) == 1


@pytest.mark.parametrize(
    "fraction, message",
    [
        (0.0, "failed to split boundary edge"),
        (1.0, "failed to split boundary edge"),
        (-0.5, "failed to split boundary edge"),
        (1.5, "failed to split boundary edge"),
        (NAN, "failed to split boundary edge"),
        (INF, "failed to split boundary edge"),
        (-INF, "failed to split boundary edge"),
    ],
)
def test_split_refuses_fractions_off_the_edge(fraction, message):
    face = faces.square(1)
    with pytest.raises(ValueError) as raised:
        faces.split_boundary_edge(face, face.edges()[1], fraction)
    assert type(raised.value) is ValueError and str(raised.value) == message
    assert len(face.edges()) == 4


def test_split_refuses_edges_of_other_models():
    face = faces.square(1)
    twin = faces.square(1)
    with pytest.raises(ValueError, match=r"^edge and face must belong to the same model$"):
        faces.split_boundary_edge(face, twin.edges()[0], 0.5)
    with pytest.raises(ValueError, match=r"^edge and face must belong to the same model$"):
        faces.split_boundary_edge(face, edges.line((0, 0, 0), (1, 0, 0)), 0.5)
