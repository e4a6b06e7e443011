"""tolm.core.modeling.solids: blocks, cylinders, spheres and tori in fresh
models and solids extruded from copies of faces; their counts, corners and
outward faces, and their refusals of bad input."""

import math
import sys

import pytest

from tolm.core import Face, Frame, Plane, Point, Rigid, Solid, Vector, measurement
from tolm.core.modeling import edges, faces, profiles, solids

NAN, INF = math.nan, math.inf
WORLD = Frame(Point(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0))
L_SHAPE = [(0, 0, 0), (2, 0, 0), (2, 1, 0), (1, 1, 0), (1, 2, 0), (0, 2, 0)]


def counts(solid):
    return solid.face_count, solid.edge_count, solid.vertex_count


def box_of(solid):
    points = [v.point.as_tuple() for v in solid.vertices()]
    return tuple(min(p[i] for p in points) for i in range(3)), tuple(max(p[i] for p in points) for i in range(3))


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def expect_faces_point_away_from(solid, inside):
    """Each planar face's own normal points away from `inside`: a convex solid
    lies behind every one of its planes, so any point of the plane will do."""
    for face in solid.faces():
        p = face.surface.point_at(0.25, 0.5).as_tuple()
        n = face.normal_at(0.25, 0.5).as_tuple()
        assert dot(n, [a - b for a, b in zip(p, inside)]) > 1e-9, (face, n)


def test_registration_order_and_signatures():
    assert solids.__all__ == ["block", "cylinder", "sphere", "torus", "extruded"]
    assert sys.modules["tolm.core.modeling.solids"] is solids
    signatures = {
        "block": "(x, y, z, frame=None)",
        "cylinder": "(radius, height, frame=None)",
        "sphere": "(radius, frame=None)",
        "torus": "(major, minor, frame=None)",
        "extruded": "(face, direction, distance)",
    }
    for name, signature in signatures.items():
        assert getattr(solids, name).__text_signature__ == signature
        assert getattr(solids, name).__doc__ is None


def test_block_counts_corners_and_outward_faces():
    block = solids.block(1, 2, 3)
    assert type(block) is Solid and repr(block) == "Solid(key=SolidKey(1v1))"
    assert counts(block) == (6, 12, 8)
    assert box_of(block) == ((0, 0, 0), (1, 2, 3))
    assert [type(f.surface).__name__ for f in block.faces()] == ["Plane"] * 6
    expect_faces_point_away_from(block, (0.5, 1, 1.5))
    assert len(block.model.solids()) == 1 and len(block.model.sheets()) == 1


def test_block_on_a_frame_puts_a_corner_at_its_origin():
    frame = Frame(Point(10, 0, 0), Vector(0, 1, 0), Vector(-1, 0, 0))
    block = solids.block(2, 3, 4, frame=frame)
    assert box_of(block) == ((7, 0, 0), (10, 2, 4))
    expect_faces_point_away_from(block, (8.5, 1, 2))
    assert counts(solids.block(1, 2, 3, None)) == (6, 12, 8)


def test_cylinder_has_two_discs_and_a_wrapped_wall():
    cylinder = solids.cylinder(1, 2)
    assert [type(f.surface).__name__ for f in cylinder.faces()] == ["Plane", "Cylinder", "Plane"]
    assert cylinder.face_count == 3
    for face in cylinder.faces():
        p = face.surface.point_at(0.5, 0.5).as_tuple()
        n = face.normal_at(0.5, 0.5).as_tuple()
        if type(face.surface).__name__ == "Cylinder":
            assert dot(n, (p[0], p[1], 0)) > 0
        else:
            assert n[2] * (p[2] - 1) > 0


@pytest.mark.parametrize(
    "make, surface, edge_count",
    [(lambda: solids.sphere(2), "Sphere", 0), (lambda: solids.torus(3, 1), "Torus", 0)],
)
def test_sphere_and_torus_are_one_face_on_scaffold_cells(make, surface, edge_count):
    solid = make()
    assert counts(solid) == (1, edge_count, 0)
    (face,) = solid.faces()
    assert type(face.surface).__name__ == surface
    assert solid.edges() == [] and solid.vertices() == []
    # The face's own normal points out of the solid.
    p = face.surface.point_at(0.3, 0.2).as_tuple()
    n = face.normal_at(0.3, 0.2).as_tuple()
    if surface == "Sphere":
        assert dot(n, p) > 0
    else:
        ring = math.hypot(p[0], p[1])
        centre = (3 * p[0] / ring, 3 * p[1] / ring, 0)
        assert dot(n, [a - b for a, b in zip(p, centre)]) > 0
    with pytest.raises(ValueError, match="outer loop to extrude"):
        solids.extruded(face, Vector(0, 0, 1), 1)


def test_a_sphere_on_a_frame_is_centred_at_its_origin():
    frame = Frame(Point(1, 2, 3), Vector(1, 0, 0), Vector(0, 1, 0))
    sphere = solids.sphere(2, frame)
    surface = sphere.faces()[0].surface
    assert surface.point_at(0, 0).as_tuple() == (3, 2, 3)


@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda: faces.polygon(L_SHAPE), (8, 18, 12)),
        (lambda: faces.circle(1), (3, 2, 0)),
        (lambda: faces.square(2), (6, 12, 8)),
    ],
)
def test_extruded_faces_close_into_solids(make, expected):
    face = make()
    solid = solids.extruded(face, Vector(0, 0, 1), 3)
    assert counts(solid) == expected
    assert len(solid.faces()) == solid.face_count and len(solid.edges()) == solid.edge_count
    # Only the copy of the face and what was made of it: the face's model is
    # untouched.
    assert face.model.faces() == [face] and face.model.solids() == []
    assert solid.model.solids() == [solid] and len(solid.model.faces()) == expected[0]


def test_extruded_takes_the_direction_s_orientation_only():
    square = faces.square(1)
    long = solids.extruded(square, Vector(0, 0, 5), 2)
    unit = solids.extruded(square, Vector(0, 0, 1), 2)
    assert box_of(long) == box_of(unit) == ((0, 0, 0), (1, 1, 2))
    assert box_of(solids.extruded(square, Vector(0, 0, 1), -2)) == ((0, 0, -2), (1, 1, 0))
    for solid, inside in ((unit, (0.5, 0.5, 1)), (solids.extruded(square, Vector(0, 0, 1), -2), (0.5, 0.5, -1))):
        expect_faces_point_away_from(solid, inside)


@pytest.mark.parametrize("scale", [1e200, 1e-200, 1e-310])
def test_extruded_directions_far_from_unit_length(scale):
    # The squared length of these overflows or underflows.
    square = faces.square(1)
    solid = solids.extruded(square, Vector(0, 0, scale), 2)
    assert box_of(solid) == ((0, 0, 0), (1, 1, 2))


def disc_of_arcs(arcs, scale, start=0.3):
    """A disc of radius `scale` about (3.13, 0, 0)·scale in the xz plane,
    bounded by `arcs` equal arcs of its circle."""
    plane = Plane(Point(3.13 * scale, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0))
    angles = [start + 2 * math.pi * k / arcs for k in range(arcs + 1)]
    pieces = [edges.arc(plane, scale, angles[k], angles[k + 1]) for k in range(arcs)]
    return faces.from_profile(profiles.from_edges(pieces))


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize(
    "direction",
    [(-0.696, -0.022, 1), (1, 0.05, 0), (0.3, -0.4, 1), (-2, 1e-3, -1), (0, 1, 0)],
)
def test_discs_of_arcs_extruded_along_oblique_directions(direction, scale):
    # The walls over the arcs lean with the direction: each of their corners
    # must still lie on its wall (the shape check), and the solid holds the
    # disc's area times the rise across its plane.
    length = math.sqrt(sum(c * c for c in direction))
    distance = 2 * scale
    expected = math.pi * scale**2 * distance * abs(direction[1]) / length
    for arcs in range(2, 7):
        solid = solids.extruded(disc_of_arcs(arcs, scale), Vector(*direction), distance)
        assert counts(solid) == (arcs + 2, 3 * arcs, 2 * arcs)
        assert measurement.solid_properties(solid).amount == pytest.approx(expected, rel=1e-9), arcs


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
def test_discs_swept_nearly_along_their_plane_are_refused(scale):
    # A rise of 1e-10 of the sweep's length across the plane is no solid the
    # doubles place, however long the sweep.
    with pytest.raises(ValueError, match=r"^sweep at dart Dart\(0\) is degenerate$"):
        solids.extruded(disc_of_arcs(3, scale), Vector(1, 1e-10, 0.3), 2 * scale)


# The plain forms of the messages: positional, never an exponent.
PLAIN_1E_310 = "0." + "0" * 309 + "1"
PLAIN_5E_324 = "0." + "0" * 323 + "5"

FAILURES = [
    (lambda: solids.block(1, 1, 0), "block height must be positive and finite, got 0"),
    (lambda: solids.block(0, 1, -1), "block height must be positive and finite, got -1"),
    (lambda: solids.block(1, 1, NAN), "block height must be positive and finite, got NaN"),
    (lambda: solids.block(0, 1, 1), "failed to create face profile"),
    (lambda: solids.block(1, -1, 1), "failed to create face profile"),
    # Sizes doubles cannot carry: too few bits, or a volume out of their range.
    (lambda: solids.block(1, 1, 1e-310), f"block size z {PLAIN_1E_310} is subnormal: doubles cannot carry it to their precision"),
    (lambda: solids.block(1e200, 1e200, 1e-80), "block volume is above the largest double: doubles cannot carry it"),
    (lambda: solids.cylinder(1e-300, 1), "cylinder volume is below the smallest normal double: doubles cannot carry it"),
    (lambda: solids.cylinder(1e-160, 1), "cylinder volume is below the smallest normal double: doubles cannot carry it"),
    (lambda: solids.sphere(5e-324), f"sphere radius {PLAIN_5E_324} is subnormal: doubles cannot carry it to their precision"),
    (lambda: solids.sphere(1e-300), "sphere volume is below the smallest normal double: doubles cannot carry it"),
    (lambda: solids.torus(1, 5e-324),
     f"torus minor radius {PLAIN_5E_324} is below major radius 1 × 2^-24: doubles cannot carry a tube that thin around its ring"),
    (lambda: solids.torus(1e9, 1e-9),
     "torus minor radius 0.000000001 is below major radius 1000000000 × 2^-24: doubles cannot carry a tube that thin around its ring"),
    (lambda: solids.block(1, 1, 1, Frame(Point(1e15, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0))),
     "block size x 1 is below 2^-24 of its distance 1000000000000000 from the origin: doubles cannot carry it there"),
    (lambda: solids.sphere(1, Frame(Point(0, 0, -1e9), Vector(1, 0, 0), Vector(0, 1, 0))),
     "sphere radius 1 is below 2^-24 of its distance 1000000000 from the origin: doubles cannot carry it there"),
    (lambda: solids.torus(1e8, 1e-8),
     "torus minor radius 0.00000001 is below major radius 100000000 × 2^-24: doubles cannot carry a tube that thin around its ring"),
    (lambda: solids.cylinder(0, 1), "failed to create face boundary edge"),
    (lambda: solids.cylinder(1, INF), "cylinder height must be positive and finite, got inf"),
    (lambda: solids.cylinder(-1, 0), "cylinder height must be positive and finite, got 0"),
    (lambda: solids.sphere(-2), "sphere radius must be positive and finite, got -2"),
    (lambda: solids.sphere(NAN), "sphere radius must be positive and finite, got NaN"),
    (lambda: solids.torus(1, 1), "minor radius 1 must be positive and smaller than major radius 1"),
    (lambda: solids.torus(2, 0), "minor radius 0 must be positive and smaller than major radius 2"),
    (lambda: solids.torus(INF, 1), "minor radius 1 must be positive and smaller than major radius inf"),
    (lambda: solids.extruded(faces.square(1), Vector(0, 0, 0), 1), "extrusion direction must be non-zero"),
    (lambda: solids.extruded(faces.square(1), Vector(NAN, 0, 1), 1),
     "extrusion direction must contain three finite coordinates"),
    (lambda: solids.extruded(faces.square(1), Vector(0, INF, 1), 1),
     "extrusion direction must contain three finite coordinates"),
    (lambda: solids.extruded(faces.square(1), Vector(0, 0, 1), 0), "extrusion direction must be non-zero"),
    (lambda: solids.extruded(faces.square(1), Vector(0, 0, 1), NAN), "extrusion distance must be finite, got NaN"),
    (lambda: solids.extruded(faces.square(1), Vector(0, 0, 1), -INF), "extrusion distance must be finite, got -inf"),
    (lambda: solids.extruded(faces.square(1), Vector(1, 0, 0), 1), "sweep at dart Dart(0) is degenerate"),
]


@pytest.mark.parametrize("call, message", FAILURES)
def test_failures_and_their_texts(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


NON_FINITE_FRAME = Frame(Point(NAN, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0))
HIGH = Plane(Point(0, 0, 1e308), Vector(1, 0, 0), Vector(0, 0, 1))
FAR_FRAME = Frame(Point(1e308, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: solids.block(1, 1, 1, NON_FINITE_FRAME), "point [NaN, 0.0, 0.0] is not finite"),
        (lambda: solids.block(1e308, 1, 1, FAR_FRAME), "point [inf, 0.0, 0.0] is not finite"),
        (lambda: solids.cylinder(1e308, 1, FAR_FRAME), "point [inf, 0.0, 0.0] is not finite"),
        (lambda: solids.cylinder(1, 1, NON_FINITE_FRAME), "point [NaN, 0.0, 0.0] is not finite"),
        (lambda: solids.sphere(1, NON_FINITE_FRAME), "point [NaN, 0.0, 0.0] is not finite"),
        (lambda: solids.torus(2, 1, NON_FINITE_FRAME), "point [NaN, 0.0, 0.0] is not finite"),
        # A face raised so far that its volume leaves the doubles. (A face at
        # z = 1e308, whose raised cap would, is refused when built.)
        (lambda: solids.extruded(faces.square(1), Vector(0, 0, 1), 1e308),
         "a face 1.4142135623730951 across swept 1e308 far has sizes whose products pass the largest double: "
         "doubles cannot carry its area and volume"),
        (lambda: faces.square(1, HIGH), "failed to create face profile"),
        # The sizes are checked first.
        (lambda: solids.block(1, 1, 0, NON_FINITE_FRAME), "block height must be positive and finite, got 0"),
        (lambda: solids.sphere(0, NON_FINITE_FRAME), "sphere radius must be positive and finite, got 0"),
    ],
)
def test_placements_that_are_not_finite_are_refused(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: solids.block("1", 1, 1), "argument 'x': must be real number, not str"),
        (lambda: solids.cylinder(1, None), "argument 'height': must be real number, not NoneType"),
        (lambda: solids.torus(2, [1]), "argument 'minor': must be real number, not list"),
        (lambda: solids.sphere(1, frame=Plane.xy()), "argument 'frame': 'Plane' object cannot be converted to 'Frame'"),
        (lambda: solids.extruded(faces.square(1), (0, 0, 1), 1),
         "argument 'direction': 'tuple' object cannot be converted to 'Vector'"),
        (lambda: solids.extruded(edges.line((0, 0, 0), (1, 0, 0)), Vector(0, 0, 1), 1),
         "argument 'face': 'Edge' object cannot be converted to 'Face'"),
        (lambda: solids.extruded(faces.square(1), Vector(0, 0, 1), "2"),
         "argument 'distance': must be real number, not str"),
        (lambda: solids.block(1, 1), "block() missing 1 required positional argument: 'z'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_integers_and_keywords_are_accepted():
    assert counts(solids.block(x=1, y=2, z=3, frame=WORLD)) == (6, 12, 8)
    assert counts(solids.torus(minor=1, major=3)) == (1, 0, 0)


def test_failures_leave_the_input_face_unchanged():
    square = faces.square(1)
    darts = square.model.darts()
    for direction, distance in ((Vector(1, 0, 0), 1), (Vector(0, 0, 1), NAN), (Vector(0, 0, 0), 1)):
        with pytest.raises(ValueError):
            solids.extruded(square, direction, distance)
    assert square.model.darts() == darts and square.model.faces() == [square] and square.model.solids() == []


def test_split_of_a_block_edge_is_made_on_a_free_copy():
    block = solids.block(2, 3, 4)
    edge = block.edges()[0]
    split = edges.split(edge, 0.25)
    assert split.separated is True
    assert split.face() is None and split.model.faces() == []
    assert len(split.edges()) == 2 and split.vertex().point.as_tuple() == (0.5, 0, 0)
    assert counts(block) == (6, 12, 8) and block.model.dart_count == 48


SCALES = [1e-8, 1e-6, 1e-3, 1.0, 1e4]

# Each primitive at size s: the call, its counts and its volume over s³.
SCALED_SOLIDS = {
    "block": (lambda s: solids.block(s, 2 * s, 3 * s), (6, 12, 8), 6.0),
    "cylinder": (lambda s: solids.cylinder(s, 2 * s), (3, 2, 0), 2 * math.pi),
    "sphere": (lambda s: solids.sphere(s), (1, 0, 0), 4 * math.pi / 3),
    "torus": (lambda s: solids.torus(2 * s, s), (1, 0, 0), 4 * math.pi**2),
    "extruded square": (lambda s: solids.extruded(faces.square(s), Vector(0, 0, 1), 2 * s), (6, 12, 8), 2.0),
    "extruded disc of arcs": (lambda s: solids.extruded(disc_of_arcs(3, s), Vector(0.3, -0.4, 1), 2 * s),
                              (5, 9, 6), 2 * math.pi * 0.4 / math.sqrt(1.25)),
}


@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", SCALED_SOLIDS)
def test_solids_at_every_size_are_their_unit_copies_scaled(name, scale, monkeypatch):
    # Counts and volume alone, the builders unwrapped: the shape check, whose
    # mesh has faults of its own at the smallest sizes, is the test below.
    monkeypatch.undo()
    build, expected_counts, unit_volume = SCALED_SOLIDS[name]
    solid = build(scale)
    assert counts(solid) == expected_counts
    assert measurement.solid_properties(solid).amount == pytest.approx(unit_volume * scale**3, rel=1e-9)


@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", SCALED_SOLIDS)
def test_solids_at_every_size_pass_the_shape_check(name, scale):
    SCALED_SOLIDS[name][0](scale)


# Degenerate inputs at size s and their texts, the same at every size.
SCALED_REFUSALS = [
    (lambda s: solids.extruded(faces.square(s), Vector(0, 0, 1), 0), "extrusion direction must be non-zero"),
    (lambda s: solids.extruded(faces.square(s), Vector(1, 0, 0), s), "sweep at dart Dart(0) is degenerate"),
    (lambda s: solids.extruded(faces.square(s), Vector(1, 1e-11, 0), s), "sweep at dart Dart(0) is degenerate"),
    (lambda s: solids.cylinder(0, s), "failed to create face boundary edge"),
    (lambda s: solids.block(0, s, s), "failed to create face profile"),
    (lambda s: solids.sphere(0 * s), "sphere radius must be positive and finite, got 0"),
]


@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("call, message", SCALED_REFUSALS)
def test_degenerate_inputs_are_refused_at_every_size(call, message, scale):
    with pytest.raises(ValueError) as raised:
        call(scale)
    assert str(raised.value) == message
