"""tolm.core.modeling.sweep: extrude_face (a copied face swept by a
displacement into a closed solid) and extrude_profile (a copied profile swept
into an uncapped sheet), their counts, corners and outward faces, and their
refusals of bad input with the inputs left unchanged."""

import math

import pytest

from tolm.core import Frame, Plane, Point, Vector
from tolm.core import measurement
from tolm.core.modeling import faces, profiles, solids, sweep

from helpers import finite_throughout

NAN, INF = math.nan, math.inf


def box(points):
    xs, ys, zs = zip(*points)
    return (min(xs), min(ys), min(zs), max(xs), max(ys), max(zs))


def vertex_points(shape):
    return [v.point.as_tuple() for v in shape.vertices()]


def centroid(points):
    n = len(points)
    return tuple(sum(p[i] for p in points) / n for i in range(3))


def minus(a, b):
    return tuple(x - y for x, y in zip(a, b))


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def assert_planar_faces_face_out(solid):
    """Every planar face's own normal points away from the middle of the
    solid's corners (the solids here are convex)."""
    middle = centroid(vertex_points(solid))
    for face in solid.faces():
        normal = face.normal_at(0, 0).as_tuple()
        outward = minus(centroid(vertex_points(face)), middle)
        assert dot(normal, outward) > 1e-9, face


def test_registration_order_and_docstrings():
    assert sweep.__all__ == ["SweepOptions", "extrude_profile", "extrude_face", "face_along_edge", "face_along_profile"]
    assert sweep.extrude_face.__text_signature__ == "(face, direction)"
    assert sweep.extrude_face.__doc__ == "Extrudes a face by a displacement vector to make a solid."
    assert sweep.extrude_profile.__text_signature__ == "(profile, direction)"
    assert sweep.extrude_profile.__doc__ == "Extrudes a profile by a displacement vector to make a sheet."


@pytest.mark.parametrize(
    "direction, low, high",
    [
        ((0, 0, 5), (0, 0, 0), (2, 3, 5)),
        ((0, 0, -1), (0, 0, -1), (2, 3, 0)),
        ((1, 1, 2), (0, 0, 0), (3, 4, 2)),
    ],
)
def test_extrude_face_sweeps_by_the_vector_itself(direction, low, high):
    square = faces.rectangle(2, 3)
    solid = sweep.extrude_face(square, Vector(*direction))
    assert (solid.face_count, solid.edge_count, solid.vertex_count) == (6, 12, 8)
    assert box(vertex_points(solid)) == pytest.approx(low + high)
    assert_planar_faces_face_out(solid)
    assert solid.model != square.model


def test_extrude_face_of_a_disc_wraps_one_cylinder_lateral():
    solid = sweep.extrude_face(faces.circle(1.5), Vector(0, 0, 2))
    kinds = sorted(type(f.surface).__name__ for f in solid.faces())
    assert kinds == ["Cylinder", "Plane", "Plane"]
    assert (solid.edge_count, solid.vertex_count) == (2, 0)


def test_extrude_face_copies_the_face_alone():
    ring = faces.annulus(2, 1)
    other = solids.block(1, 1, 1)
    darts = ring.model.dart_count
    tube = sweep.extrude_face(ring, Vector(0, 0, 1))
    assert tube.face_count == 4
    assert [type(f.surface).__name__ for f in tube.faces()].count("Cylinder") == 2
    assert ring.model.dart_count == darts
    assert len(tube.model.solids()) == 1
    assert other.model.dart_count == 48


def test_extrude_face_of_a_face_with_a_hole_builds_one_ring_per_loop():
    outer = [(0, 0, 0), (4, 0, 0), (4, 4, 0), (0, 4, 0)]
    hole = [(1, 1, 0), (1, 3, 0), (3, 3, 0), (3, 1, 0)]
    solid = sweep.extrude_face(faces.polygon_with_holes(outer, [hole]), Vector(0, 0, 1))
    assert (solid.face_count, solid.edge_count, solid.vertex_count) == (10, 24, 16)


def norm(v):
    return math.sqrt(dot(v, v))


def off_curve(curve, p):
    """How far the point lies from a line or circle edge's curve."""
    if type(curve).__name__ == "Line":
        a, b = curve.start.as_tuple(), curve.end.as_tuple()
        u = minus(b, a)
        w = minus(p, a)
        along = dot(w, u) / dot(u, u)
        return norm(minus(w, tuple(along * x for x in u)))
    frame = curve.plane
    w = minus(p, frame.origin.as_tuple())
    n = frame.normal.as_tuple()
    height = dot(w, n)
    return math.hypot(height, norm(minus(w, tuple(height * x for x in n))) - curve.radius)


def off_surface(surface, p):
    """How far the point lies from a plane or a cylinder."""
    w = minus(p, surface.origin.as_tuple())
    if type(surface).__name__ == "Plane":
        return abs(dot(w, surface.normal.as_tuple()))
    axis = surface.axis.as_tuple()
    along = dot(w, axis)
    return abs(norm(minus(w, tuple(along * x for x in axis))) - surface.radius)


def expect_walls_meet_the_vertices_above_their_own(solid, d, size):
    """Where the geometry puts each vertex against where the topology does:
    every edge's curve passes through its vertices, every vertex lies on the
    surface of each face around it, and each edge that leaves the caps' plane
    (z = 0 or z = d.z here) rises from a vertex P to P + d, one per corner.
    Volume and meshes come from surfaces alone and cannot see a wall sewn to
    the wrong vertex."""
    tolerance = 1e-9 * size
    rising = 0
    for edge in solid.edges():
        points = [v.point.as_tuple() for v in edge.vertices()]
        for p in points:
            assert off_curve(edge.curve, p) <= tolerance, (edge, p)
        if len(points) == 2 and abs(points[1][2] - points[0][2]) > tolerance:
            rising += 1
            step = minus(points[1], points[0])
            assert min(norm(minus(step, d)), norm(minus(step, tuple(-x for x in d)))) <= tolerance, (edge, points)
    for face in solid.faces():
        for vertex in face.vertices():
            assert off_surface(face.surface, vertex.point.as_tuple()) <= tolerance, (face, vertex)
    assert rising == solid.vertex_count // 2


def regular_polygon(corners, radius, centre):
    angles = [2 * math.pi * k / corners for k in range(corners)]
    return [(centre[0] + radius * math.cos(a), centre[1] + radius * math.sin(a), 0) for a in angles]


SQUARE_6 = [(0, 0, 0), (6, 0, 0), (6, 6, 0), (0, 6, 0)]
HOLE_CLOCKWISE = [(1, 1, 0), (1, 2, 0), (2, 2, 0), (2, 1, 0)]
HOLE_ANTICLOCKWISE = HOLE_CLOCKWISE[::-1]
TRIANGLE = [(4, 4, 0), (5, 4, 0), (4.5, 5, 0)]
# The face at scale 1 and the number of its walls.
CAP_PAIRING_FACES = {
    "square with a square hole": ([(0, 0, 0), (3, 0, 0), (3, 3, 0), (0, 3, 0)], [HOLE_CLOCKWISE], 8),
    "hole given anticlockwise": ([(0, 0, 0), (3, 0, 0), (3, 3, 0), (0, 3, 0)], [HOLE_ANTICLOCKWISE], 8),
    "decagon with two square holes": (
        regular_polygon(10, 5, (5, 0)),
        [[(1.5, -0.5, 0), (2.5, -0.5, 0), (2.5, 0.5, 0), (1.5, 0.5, 0)],
         [(7.5, -0.5, 0), (8.5, -0.5, 0), (8.5, 0.5, 0), (7.5, 0.5, 0)]],
        18,
    ),
    "square and triangle holes": (SQUARE_6, [HOLE_ANTICLOCKWISE, TRIANGLE], 11),
    "square and triangle holes wound both ways": (SQUARE_6, [HOLE_CLOCKWISE, TRIANGLE[::-1]], 11),
    "clockwise outline": (SQUARE_6[::-1], [HOLE_CLOCKWISE, TRIANGLE], 11),
    "square and pentagon holes": (SQUARE_6, [HOLE_ANTICLOCKWISE, regular_polygon(5, 0.8, (4.5, 4.5))], 13),
    "square": (SQUARE_6, [], 4),
}


def scaled(points, scale):
    return [tuple(scale * x for x in p) for p in points]


def cap_pairing_face(name, scale):
    if name == "disc":
        return faces.circle(scale)
    if name == "annulus":
        return faces.annulus(2 * scale, scale)
    outer, holes, _ = CAP_PAIRING_FACES[name]
    return faces.polygon_with_holes(scaled(outer, scale), [scaled(hole, scale) for hole in holes])


def by_displacement(face, d):
    return sweep.extrude_face(face, Vector(*d))


def by_direction_and_distance(face, d):
    return solids.extruded(face, Vector(*d), norm(d))


@pytest.mark.parametrize("extrude", [by_displacement, by_direction_and_distance], ids=["extrude_face", "extruded"])
@pytest.mark.parametrize("name", [*CAP_PAIRING_FACES, "disc", "annulus"])
def test_extruded_walls_meet_the_cap_vertices_above_their_own(name, extrude):
    walls = {"disc": 1, "annulus": 2}.get(name) or CAP_PAIRING_FACES[name][2]
    for scale in (1e-3, 1.0, 1e4):
        for direction in ((0, 0, 1), (0, 0, -1), (0.3, -0.2, 0.8)):
            d = tuple(scale * x for x in direction)
            solid = extrude(cap_pairing_face(name, scale), d)
            assert solid.face_count == walls + 2, (scale, direction)
            expect_walls_meet_the_vertices_above_their_own(solid, d, 10 * scale)


# A plane at z = 1e308: what rises from it leaves the doubles.
FAR_UP = Plane(Point(0, 0, 1e308), Vector(1, 0, 0), Vector(0, 0, 1))


# Rises beyond 1e154 square to infinity: the rising edges had length NaN and
# ended at Point(NaN, NaN, NaN). The walls, 1 wide and 1e200 high, are beyond
# what the mesh can triangulate (it refuses them), so only the records are read.
@pytest.mark.parametrize(
    "extrude",
    [
        lambda: sweep.extrude_face(faces.square(1.0), Vector(0, 0, 1e200)),
        lambda: sweep.extrude_profile(profiles.square(1.0), Vector(0, 0, 1e200)),
        lambda: solids.extruded(faces.square(1.0), Vector(0, 0, 1), 1e200),
        lambda: solids.extruded(faces.square(1.0), Vector(0, 0, 1e-300), 1e200),
    ],
    ids=["extrude_face", "extrude_profile", "extruded", "extruded, tiny direction"],
)
def test_sweeps_beyond_what_squares_carry_keep_their_rising_edges(extrude):
    shape = extrude()
    lengths = sorted(e.length for e in shape.edges())
    assert lengths[-4:] == pytest.approx([1e200] * 4, rel=1e-15)
    assert lengths[:-4] == pytest.approx([1.0] * (len(lengths) - 4), rel=1e-15)
    assert finite_throughout(shape, mesh=False) is not None


def lateral_of_cylinder():
    return next(f for f in solids.cylinder(1, 1).faces() if type(f.surface).__name__ == "Cylinder")


@pytest.mark.parametrize(
    "face, direction, error, message",
    [
        (lambda: faces.square(1), lambda: Vector(0, 0, 0), ValueError, "extrusion direction must be non-zero"),
        (lambda: faces.square(1), lambda: Vector(1e-10, 0, 0), ValueError, "extrusion direction must be non-zero"),
        (lambda: faces.square(1), lambda: Vector(NAN, 0, 1), ValueError,
         "extrusion direction must contain three finite coordinates"),
        (lambda: faces.square(1), lambda: Vector(0, INF, 1), ValueError,
         "extrusion direction must contain three finite coordinates"),
        (lambda: faces.square(1), lambda: Vector(1, 2, 0), ValueError, "sweep at dart Dart(0) is degenerate"),
        # Raised across its width to 6e199, the cap's y coordinates 0 and 1
        # round to one: its sides along y would have no length.
        (lambda: faces.square(1), lambda: Vector(0, 6e199, 8e199), ValueError,
         "moved coordinates near [1.0, 6e199, 8e199] cannot carry a size of 1: "
         "its points would no longer be representable apart"),
        (lambda: faces.square(1), lambda: (0, 0, 1), TypeError,
         "argument 'direction': 'tuple' object cannot be converted to 'Vector'"),
        (lambda: profiles.square(1), lambda: Vector(0, 0, 1), TypeError,
         "argument 'face': 'Profile' object cannot be converted to 'Face'"),
    ],
)
def test_extrude_face_refusals(face, direction, error, message):
    face = face()
    darts = face.model.dart_count
    with pytest.raises(error) as raised:
        sweep.extrude_face(face, direction())
    assert str(raised.value) == message
    assert face.model.dart_count == darts


def test_faces_whose_rise_would_leave_the_doubles_are_refused_when_built():
    # A face wide enough for a rise past the largest double, or placed where
    # such a rise leaves the finite numbers, is itself more than doubles carry.
    with pytest.raises(ValueError, match="^face area is above the largest double: doubles cannot carry it$"):
        faces.square(1e300)
    with pytest.raises(ValueError, match="^failed to create face profile$"):
        faces.square(1e300, FAR_UP)


@pytest.mark.parametrize("face", [lateral_of_cylinder, lambda: solids.sphere(1).faces()[0]])
def test_extrude_face_refuses_a_face_without_an_outer_loop(face):
    face = face()
    with pytest.raises(ValueError) as raised:
        sweep.extrude_face(face, Vector(0, 0, 1))
    # The copy is the only face of its model, so it has the first slot.
    assert str(raised.value) == "face FaceKey(1v1) has no outer loop to extrude"


def test_extrude_face_argument_count():
    with pytest.raises(TypeError):
        sweep.extrude_face(faces.square(1))
    assert sweep.extrude_face(direction=Vector(0, 0, 1), face=faces.square(1)).face_count == 6


@pytest.mark.parametrize(
    "profile, direction, counts, kinds",
    [
        (lambda: profiles.rectangle(2, 1), (0, 0, 3), (4, 12, 8), ["Plane"] * 4),
        (lambda: profiles.polyline([(0, 0, 0), (1, 0, 0), (1, 1, 0), (2, 1, 0)]), (0, 0, 1), (3, 10, 8),
         ["Plane"] * 3),
    ],
)
def test_extrude_profile_makes_one_lateral_per_edge(profile, direction, counts, kinds):
    profile = profile()
    sheet = sweep.extrude_profile(profile, Vector(*direction))
    assert (len(sheet.faces()), len(sheet.edges()), len(sheet.vertices())) == counts
    assert [type(f.surface).__name__ for f in sheet.faces()] == kinds
    assert not sheet.is_closed
    # The copied profile stays beside the sheet, with one loop profile a face.
    assert len(sheet.model.profiles()) == 1 + counts[0]


def test_extrude_profile_rises_by_the_vector():
    sheet = sweep.extrude_profile(profiles.rectangle(2, 1), Vector(0, 0, 3))
    assert box(vertex_points(sheet)) == pytest.approx((0, 0, 0, 2, 1, 3))


@pytest.mark.parametrize(
    "profile, direction, error, message",
    [
        (lambda: profiles.rectangle(1, 1), lambda: Vector(0, 0, 0), ValueError, "extrusion direction must be non-zero"),
        (lambda: profiles.rectangle(1, 1), lambda: Vector(0, NAN, 0), ValueError,
         "extrusion direction must contain three finite coordinates"),
        (lambda: profiles.polyline([(0, 0, 0), (1, 0, 0), (1, 0, 1)]), lambda: Vector(0, 0, 2), ValueError,
         "sweep at dart Dart(2) is degenerate"),
        (lambda: profiles.polyline([(0, 0, 0), (1e6, 0, 0)]), lambda: Vector(1, 1e-11, 0), ValueError,
         "sweep at dart Dart(0) is degenerate"),
        (lambda: profiles.square(1e300), lambda: Vector(0, 1.5e308, 1.5e308), ValueError,
         "the edge from [0.0, 0.0, 0.0] to [0.0, 1.5e308, 1.5e308] has a length that is not finite"),
        (lambda: profiles.square(1e301, FAR_UP), lambda: Vector(0, 0, 1e308), ValueError,
         "point [0.0, 0.0, inf] is not finite"),
        (lambda: profiles.square(1), lambda: Vector(0, 6e199, 8e199), ValueError,
         "moved coordinates near [1.0, 6e199, 8e199] cannot carry a size of 1: "
         "its points would no longer be representable apart"),
        (lambda: faces.square(1), lambda: Vector(0, 0, 1), TypeError,
         "argument 'profile': 'Face' object cannot be converted to 'Profile'"),
        (lambda: profiles.square(1), lambda: [0, 0, 1], TypeError,
         "argument 'direction': 'list' object cannot be converted to 'Vector'"),
    ],
)
def test_extrude_profile_refusals(profile, direction, error, message):
    profile = profile()
    darts = profile.model.dart_count
    with pytest.raises(error) as raised:
        sweep.extrude_profile(profile, direction())
    assert str(raised.value) == message
    assert profile.model.dart_count == darts


# The loops of a face with holes meet the cut edges that join them: the copy of
# one loop left its profile behind ("missing profile for 0").
@pytest.mark.parametrize(
    "face, perimeters",
    [
        (lambda: faces.annulus(2, 1), [4 * math.pi, 2 * math.pi]),
        (lambda: faces.polygon_with_holes([(0, 0, 0), (3, 0, 0), (3, 3, 0), (0, 3, 0)],
                                          [[(1, 1, 0), (1, 2, 0), (2, 2, 0), (2, 1, 0)]]), [12, 4]),
    ],
    ids=["annulus", "square with a hole"],
)
def test_extrude_profile_of_each_loop_of_a_face_with_holes(face, perimeters):
    face = face()
    for profile, perimeter in zip(face.model.profiles(), perimeters, strict=True):
        assert profile.isolated().is_closed
        sheet = sweep.extrude_profile(profile, Vector(0, 0, 2))
        assert measurement.sheet_properties(sheet).amount == pytest.approx(2 * perimeter, rel=1e-12)
        assert box(vertex_points(sheet))[2::3] == (0, 2)


def test_extruded_primitives_face_out():
    for solid in (solids.block(2, 3, 4), solids.block(1, 1, 1, Frame(Point(1, 2, 3), Vector(0, 1, 0), Vector(0, 0, 1)))):
        assert_planar_faces_face_out(solid)


def test_extrude_face_of_each_face_of_a_block_along_its_own_normal():
    # The faces of a solid are copied with their own orientation: each one,
    # swept along its own normal, closes a unit-deep block facing out.
    block = solids.block(1, 2, 3)
    for face in block.faces():
        solid = sweep.extrude_face(face, face.normal_at(0, 0))
        assert (solid.face_count, solid.edge_count, solid.vertex_count) == (6, 12, 8)
        assert_planar_faces_face_out(solid)
    assert sweep.extrude_face(faces.square(1).reversed(), Vector(0, 0, 1)).face_count == 6
