"""tolm.core.measurement: the length, area and volume of edges, profiles,
faces, sheets and solids with their centroids and inertia tensors against
closed forms; the MeasuredProperties class; the refusals of wrong arguments,
stale handles and geometry that cannot be measured."""

import math
import sys

import pytest

import tolm.core
from tolm.core import Axis, Frame, Plane, Point, Rigid, Vector, measurement
from tolm.core.modeling import edges, faces, profiles, revolve, solids, sweep, transform

PI = math.pi
XY = Plane.xy()
MEASURING_FUNCTIONS = ["edge_properties", "profile_properties", "face_properties", "sheet_properties", "solid_properties"]



def inertia_of(diagonal, products=(0.0, 0.0, 0.0)):
    """The nine entries, row by row, of the tensor with the given diagonal
    (xx, yy, zz) and products (xy, xz, yz)."""
    (xx, yy, zz), (xy, xz, yz) = diagonal, products
    return [xx, xy, xz, xy, yy, yz, xz, yz, zz]


def assert_measured(measured, amount, centroid, inertia, size=1.0):
    """Amount and non-zero inertia entries to 1e-9 relative; the centroid and
    the zero entries to 1e-9 of the shape's size (in length or inertia units)."""
    assert type(measured) is measurement.MeasuredProperties
    assert measured.amount == pytest.approx(amount, rel=1e-9)
    assert measured.centroid.as_tuple() == pytest.approx(centroid, abs=1e-9 * size)
    scale = max(abs(entry) for entry in inertia)
    for got, expected in zip(measured.inertia, inertia, strict=True):
        if expected == 0.0:
            assert abs(got) <= 1e-9 * scale
        else:
            assert got == pytest.approx(expected, rel=1e-9)


def rotated(inertia, rows):
    """R·I·Rᵀ for the rotation whose rows are given, as nine entries row by row."""
    i = [inertia[0:3], inertia[3:6], inertia[6:9]]
    r = rows
    return [
        sum(r[a][k] * i[k][l] * r[b][l] for k in range(3) for l in range(3)) for a in range(3) for b in range(3)
    ]


# A rotation that moves every axis: its columns are the frame's directions.
X_DIR, Y_DIR = (1 / 3, 2 / 3, 2 / 3), (2 / 3, 1 / 3, -2 / 3)
Z_DIR = (-2 / 3, 2 / 3, -1 / 3)
ROTATION_ROWS = [[X_DIR[k], Y_DIR[k], Z_DIR[k]] for k in range(3)]
MOVED_ORIGIN = (3.0, -1.0, 2.0)


def moved(point):
    return tuple(MOVED_ORIGIN[a] + sum(ROTATION_ROWS[a][k] * point[k] for k in range(3)) for a in range(3))


def test_registration_order_and_signatures():
    assert tolm.core.measurement is measurement
    assert measurement.__name__ == "measurement" and sys.modules["tolm.core.measurement"] is measurement
    assert measurement.__all__ == ["MeasuredProperties", *MEASURING_FUNCTIONS]
    for name in MEASURING_FUNCTIONS:
        function = getattr(measurement, name)
        assert function.__module__ == "measurement"
        assert function.__text_signature__ == "(value)" and function.__doc__ is None
    # The submodule comes after the surface classes and before modeling.
    names = tolm.core.__all__
    assert names.index("NurbsSurface") < names.index("measurement") < names.index("modeling")


def test_measured_properties_class():
    cls = measurement.MeasuredProperties
    assert cls.__name__ == "MeasuredProperties" and cls.__module__ == "tolm" and cls.__doc__ is None
    with pytest.raises(TypeError, match="^No constructor defined for MeasuredProperties$"):
        cls()
    measured = measurement.edge_properties(edges.line((0, 0, 0), (2, 0, 0)))
    assert type(measured.amount) is float
    # Each read is a new object; changing one leaves the next read as it was.
    first, second = measured.centroid, measured.centroid
    assert type(first) is Point and first is not second
    # Results compare by identity.
    assert measured != measurement.edge_properties(edges.line((0, 0, 0), (2, 0, 0)))
    inertia = measured.inertia
    assert type(inertia) is list and len(inertia) == 9 and inertia is not measured.inertia
    inertia[4] = 99.0
    assert measured.inertia[4] == pytest.approx(2 / 3)
    with pytest.raises(AttributeError):
        measured.amount = 1.0


@pytest.mark.parametrize(
    "build, amount, centroid, inertia, size",
    [
        (lambda: edges.line((0, 0, 0), (2, 0, 0)), 2, (1, 0, 0), inertia_of((0, 2 / 3, 2 / 3)), 2),
        (lambda: edges.circle(XY, 2), 4 * PI, (0, 0, 0), inertia_of((8 * PI, 8 * PI, 16 * PI)), 2),
        # An arc's measure does not depend on the way it runs.
        *[
            (
                lambda a=a, b=b: edges.arc(XY, 1, a, b),
                PI / 2,
                (2 / PI, 2 / PI, 0),
                inertia_of((PI / 4 - 2 / PI, PI / 4 - 2 / PI, PI / 2 - 4 / PI), (2 / PI - 1 / 2, 0, 0)),
                1,
            )
            for a, b in [(0, PI / 2), (PI / 2, 0)]
        ],
    ],
    ids=["line", "circle", "arc forward", "arc backward"],
)
def test_edge_properties(build, amount, centroid, inertia, size):
    assert_measured(measurement.edge_properties(build()), amount, centroid, inertia, size)


def test_profile_properties_sum_over_its_edges():
    # The wire of the unit square: ∫y² ds = 5/3 about the origin.
    square = profiles.polygon([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)])
    measured = measurement.profile_properties(square)
    assert_measured(measured, 4, (0.5, 0.5, 0), inertia_of((2 / 3, 2 / 3, 4 / 3)))
    # An open chain: two sides of the square, the centroid between their middles.
    corner = profiles.polyline([(1, 0, 0), (0, 0, 0), (0, 1, 0)])
    assert_measured(
        measurement.profile_properties(corner), 2, (0.25, 0.25, 0), inertia_of((5 / 24, 5 / 24, 5 / 12), (1 / 8, 0, 0))
    )
    # The profile's edges measured alone add up to the profile.
    assert sum(measurement.edge_properties(e).amount for e in square.edges()) == pytest.approx(measured.amount)


@pytest.mark.parametrize(
    "build, amount, centroid, inertia, size",
    [
        (lambda: faces.rectangle(1, 2), 2, (0.5, 1, 0), inertia_of((2 / 3, 1 / 6, 5 / 6)), 2),
        (lambda: faces.circle(2), 4 * PI, (0, 0, 0), inertia_of((4 * PI, 4 * PI, 8 * PI)), 2),
        # The hole takes its share of area and inertia away.
        (lambda: faces.annulus(2, 1), 3 * PI, (0, 0, 0), inertia_of((15 * PI / 4, 15 * PI / 4, 15 * PI / 2)), 2),
        (
            lambda: faces.polygon_with_holes([(0, 0, 0), (4, 0, 0), (4, 4, 0), (0, 4, 0)], [[(1, 1, 0), (1, 3, 0), (3, 3, 0), (3, 1, 0)]]),
            12,
            (2, 2, 0),
            inertia_of((20, 20, 40)),
            4,
        ),
    ],
    ids=["rectangle", "disc", "annulus", "square with a square hole"],
)
def test_face_properties(build, amount, centroid, inertia, size):
    face = build()
    assert_measured(measurement.face_properties(face), amount, centroid, inertia, size)
    # The other side of the face measures alike.
    assert_measured(measurement.face_properties(face.reversed()), amount, centroid, inertia, size)


def test_a_rotated_placement_rotates_the_tensor():
    flat = measurement.face_properties(faces.rectangle(1, 2))
    plane = Plane(Point(*MOVED_ORIGIN), Vector(*X_DIR), Vector(*Z_DIR))
    placed = measurement.face_properties(faces.rectangle(1, 2, plane))
    assert placed.amount == pytest.approx(flat.amount, rel=1e-12)
    assert placed.centroid.as_tuple() == pytest.approx(moved(flat.centroid.as_tuple()), abs=1e-12)
    assert placed.inertia == pytest.approx(rotated(flat.inertia, ROTATION_ROWS), abs=1e-12)


@pytest.mark.parametrize(
    "build, amount, centroid, inertia, size",
    [
        (lambda: solids.block(1, 2, 3), 6, (0.5, 1, 1.5), inertia_of((6.5, 5, 2.5)), 3),
        (lambda: solids.cylinder(1, 2), 2 * PI, (0, 0, 1), inertia_of((7 * PI / 6, 7 * PI / 6, PI)), 2),
        (
            lambda: sweep.extrude_face(faces.circle(1), Vector(0, 0, 2)),
            2 * PI,
            (0, 0, 1),
            inertia_of((7 * PI / 6, 7 * PI / 6, PI)),
            2,
        ),
        (lambda: solids.sphere(2), 32 * PI / 3, (0, 0, 0), inertia_of((256 * PI / 15,) * 3), 2),
        (
            lambda: solids.torus(2, 0.5),
            PI**2,
            (0, 0, 0),
            inertia_of((2.15625 * PI**2, 2.15625 * PI**2, 4.1875 * PI**2)),
            2.5,
        ),
    ],
    ids=["block", "cylinder", "swept disc", "sphere", "torus"],
)
def test_solid_properties(build, amount, centroid, inertia, size):
    assert_measured(measurement.solid_properties(build()), amount, centroid, inertia, size)


def only_sheet(solid):
    [sheet] = solid.model.sheets()
    return sheet


@pytest.mark.parametrize(
    "build, amount, centroid, inertia, size",
    [
        (lambda: solids.block(1, 2, 3), 22, (0.5, 1, 1.5), inertia_of((203 / 6, 79 / 3, 91 / 6)), 3),
        (lambda: solids.cylinder(1, 2), 6 * PI, (0, 0, 1), inertia_of((35 * PI / 6, 35 * PI / 6, 5 * PI)), 2),
        (lambda: solids.sphere(2), 16 * PI, (0, 0, 0), inertia_of((128 * PI / 3,) * 3), 2),
        (
            lambda: solids.torus(2, 0.5),
            4 * PI**2,
            (0, 0, 0),
            inertia_of((9.25 * PI**2, 9.25 * PI**2, 17.5 * PI**2)),
            2.5,
        ),
    ],
    ids=["block", "cylinder", "sphere", "torus"],
)
def test_sheet_properties(build, amount, centroid, inertia, size):
    assert_measured(measurement.sheet_properties(only_sheet(build())), amount, centroid, inertia, size)


def test_a_one_face_sheet_measures_as_its_face():
    sheet = only_sheet(solids.sphere(2))
    [face] = sheet.faces()
    expected = (16 * PI, (0, 0, 0), inertia_of((128 * PI / 3,) * 3), 2)
    assert_measured(measurement.sheet_properties(sheet), *expected)
    assert_measured(measurement.face_properties(face), *expected)
    assert_measured(measurement.face_properties(face.reversed()), *expected)


def test_a_rotated_block_rotates_the_tensor():
    frame = Frame(Point(*MOVED_ORIGIN), Vector(*X_DIR), Vector(*Y_DIR))
    placed = measurement.solid_properties(solids.block(1, 2, 3, frame))
    assert placed.amount == pytest.approx(6, rel=1e-12)
    assert placed.centroid.as_tuple() == pytest.approx(moved((0.5, 1, 1.5)), abs=1e-9)
    assert placed.inertia == pytest.approx(rotated(inertia_of((6.5, 5, 2.5)), ROTATION_ROWS), abs=1e-9)


def test_an_extruded_ring_keeps_its_hole():
    ring = solids.extruded(faces.annulus(2, 1), Vector(0, 0, 1), 3)
    assert_measured(
        measurement.solid_properties(ring), 9 * PI, (0, 0, 1.5), inertia_of((18 * PI, 18 * PI, 22.5 * PI)), 3
    )
    # Outer and inner walls and the two ring-shaped caps.
    assert measurement.sheet_properties(only_sheet(ring)).amount == pytest.approx(24 * PI, rel=1e-9)


def test_a_moved_solid_carries_its_properties_along():
    motion = Rigid.rotation(Axis(Point(1, 0, 0), Vector(1, 1, 1)), 0.7).compose(Rigid.translation(Vector(2, -3, 5)))
    columns = [motion.apply_vector(Vector(*axis)).as_tuple() for axis in [(1, 0, 0), (0, 1, 0), (0, 0, 1)]]
    rows = [[columns[k][a] for k in range(3)] for a in range(3)]
    torus = solids.torus(2, 0.5)
    still = measurement.solid_properties(torus)
    turned = measurement.solid_properties(transform.moved_solid(torus, motion))
    assert turned.amount == pytest.approx(still.amount, rel=1e-9)
    assert turned.centroid.as_tuple() == pytest.approx(motion.apply(still.centroid).as_tuple(), abs=1e-9)
    assert turned.inertia == pytest.approx(rotated(still.inertia, rows), abs=1e-9 * max(still.inertia))


WRONG_CLASS = "^argument 'value': 'Face' object cannot be converted to '{}'$"


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: measurement.edge_properties(faces.square(1)), TypeError, WRONG_CLASS.format("Edge")),
        (lambda: measurement.profile_properties(faces.square(1)), TypeError, WRONG_CLASS.format("Profile")),
        (lambda: measurement.sheet_properties(faces.square(1)), TypeError, WRONG_CLASS.format("Sheet")),
        (lambda: measurement.solid_properties(faces.square(1)), TypeError, WRONG_CLASS.format("Solid")),
        (
            lambda: measurement.face_properties(None),
            TypeError,
            "^argument 'value': 'NoneType' object cannot be converted to 'Face'$",
        ),
        (
            lambda: measurement.face_properties(),
            TypeError,
            r"^face_properties\(\) missing 1 required positional argument: 'value'$",
        ),
        (
            lambda: measurement.edge_properties(edges.line((0, 0, 0), (1, 0, 0)), 1),
            TypeError,
            r"^edge_properties\(\) takes 1 positional arguments but 2 were given$",
        ),
        (
            lambda: measurement.solid_properties(solid=None),
            TypeError,
            r"^solid_properties\(\) got an unexpected keyword argument 'solid'$",
        ),
    ],
    ids=["edge", "profile", "sheet", "solid", "none", "missing", "surplus", "keyword"],
)
def test_wrong_arguments(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_the_value_may_be_named():
    assert measurement.edge_properties(value=edges.line((0, 0, 0), (3, 0, 0))).amount == pytest.approx(3)


@pytest.mark.parametrize("kind", ["edge", "profile", "face", "sheet", "solid"])
def test_a_stale_handle_is_missing(probe, kind):
    stale = probe.stale_handle(kind)
    with pytest.raises(ValueError, match=f"^missing {kind}$"):
        getattr(probe, f"{kind}_properties")(stale)
    # The live entity of the same model measures.
    live = getattr(stale.model, f"{kind}s")()[0]
    assert getattr(probe, f"{kind}_properties")(live).amount > 0


@pytest.mark.parametrize(
    "end, text",
    [
        # Its length is carried, but its inertia (length times height squared)
        # passes the largest double.
        (1e300, "^the measured inertia is too large for a double to carry$"),
    ],
)
def test_unmeasurable_edges_raise_their_measure_error(end, text):
    edge = edges.helix(Axis(Point(0, 0, 0), Vector(0, 0, 1)), 1, 1, 0, end)
    darts, length = edge.model.dart_count, edge.length
    for _ in range(2):
        with pytest.raises(ValueError, match=text):
            measurement.edge_properties(edge)
    # Measuring changes nothing.
    assert edge.model.dart_count == darts and edge.length == length
    with pytest.raises(ValueError, match=text.replace("edge EdgeKey\\(1v1\\)", "edge EdgeKey\\(\\d+v\\d+\\)")):
        measurement.profile_properties(profiles.from_edge(edge))


@pytest.mark.parametrize("end", [1e7, 1e9])
def test_helices_of_millions_of_turns_measure(end):
    # Radius 1, pitch 1: each radian is sqrt(1 + 1/(2 pi)^2) long, and the
    # centroid lies on the axis halfway up.
    edge = edges.helix(Axis(Point(0, 0, 0), Vector(0, 0, 1)), 1, 1, 0, end)
    for measured in (measurement.edge_properties(edge), measurement.profile_properties(profiles.from_edge(edge))):
        assert measured.amount == pytest.approx(end * math.sqrt(1 + 1 / (2 * PI) ** 2), rel=1e-12)
        c = measured.centroid
        assert (c.x, c.y) == pytest.approx((0, 0), abs=1e-6)
        assert c.z == pytest.approx(end / (4 * PI), rel=1e-12)


SCALES = [1e-3, 1.0, 1e4]
OBLIQUE = Frame(Point(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 1))
SQUARE_6 = [(0, 0, 0), (6, 0, 0), (6, 6, 0), (0, 6, 0)]
HOLE_2 = [(2, 2, 0), (2, 4, 0), (4, 4, 0), (4, 2, 0)]


def scaled_points(points, s):
    return [tuple(s * c for c in p) for p in points]


# The frustum ring's inertia about a horizontal axis through its centroid:
# half its ∫ r² dV (20.6π), plus ∫ z² dV (41π/30), less V z_c².
FRUSTUM_RING_IXX = 10.3 * PI + 41 * PI / 30 - 16 * PI / 3 * (27 / 64) ** 2


# Each solid at scale s with its exact volume, centroid and inertia (None
# where only the volume is checked); all to 1e-9 relative (the centroid to
# 1e-9 of the size).
def solid_cases(s):
    return [
        ("sphere", lambda: solids.sphere(2 * s), 32 * PI / 3 * s**3, (0, 0, 0), inertia_of((256 * PI / 15 * s**5,) * 3)),
        (
            "torus",
            lambda: solids.torus(2 * s, 0.5 * s),
            PI**2 * s**3,
            (0, 0, 0),
            inertia_of((2.15625 * PI**2 * s**5, 2.15625 * PI**2 * s**5, 4.1875 * PI**2 * s**5)),
        ),
        (
            "cylinder",
            lambda: solids.cylinder(s, 2 * s),
            2 * PI * s**3,
            (0, 0, s),
            inertia_of((7 * PI / 6 * s**5, 7 * PI / 6 * s**5, PI * s**5)),
        ),
        ("block", lambda: solids.block(s, 2 * s, 3 * s), 6 * s**3, (0.5 * s, s, 1.5 * s), inertia_of((6.5 * s**5, 5 * s**5, 2.5 * s**5))),
        (
            "holed square swept along (0, 1, 1)",
            lambda: solids.extruded(
                faces.polygon_with_holes(scaled_points(SQUARE_6, s), [scaled_points(HOLE_2, s)]), Vector(0, 1, 1), s
            ),
            32 / math.sqrt(2) * s**3,
            (3 * s, 3 * s + s / 2 / math.sqrt(2), s / 2 / math.sqrt(2)),
            None,
        ),
        # A trapezoid from radius s to 3s turned once about z: a cone wall
        # from 3s to 2s outside, a cylinder of s inside, two flat rings.
        (
            "frustum ring",
            lambda: revolve.face(
                faces.polygon(scaled_points([(1, 0, 0), (3, 0, 0), (2, 0, 1), (1, 0, 1)], s)),
                Axis(Point(0, 0, 0), Vector(0, 0, 1)),
                2 * PI,
            ),
            16 * PI / 3 * s**3,
            (0, 0, 27 / 64 * s),
            inertia_of(
                (FRUSTUM_RING_IXX * s**5, FRUSTUM_RING_IXX * s**5, 20.6 * PI * s**5),
            ),
        ),
    ]


@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("case", range(len(solid_cases(1))), ids=[c[0] for c in solid_cases(1)])
def test_solids_measure_alike_at_every_scale(scale, case):
    _, build, amount, centroid, inertia = solid_cases(scale)[case]
    measured = measurement.solid_properties(build())
    if inertia is None:
        assert measured.amount == pytest.approx(amount, rel=1e-9)
        assert measured.centroid.as_tuple() == pytest.approx(centroid, abs=1e-9 * 6 * scale)
    else:
        assert_measured(measured, amount, centroid, inertia, 3 * scale)


@pytest.mark.parametrize(
    "build, amount, rel",
    [
        # Past 1.63e7 the sphere's poles were lost to an absolute distance.
        (lambda: solids.sphere(1.7e7), 4 / 3 * PI * 1.7e7**3, 1e-9),
        (lambda: solids.sphere(1e8), 4 / 3 * PI * 1e24, 1e-9),
        # The thinnest tube: its points carry it to 2^-29 of major/minor, so
        # the volume to about 2e-9.
        (lambda: solids.torus(1, 2**-24), 2 * PI**2 * 2**-48, 2e-9),
        (lambda: solids.torus(1e4, 1e-3), 2 * PI**2 * 1e4 * 1e-6, 1e-9),
        # A long box on a frame whose y runs along (0, 1, 1): 1000000046.6.
        (lambda: solids.block(1, 1e9, 1, OBLIQUE), 1e9, 1e-9),
        # Long oblique sweeps of a holed face: 0.99999985 and 0.883 of exact.
        *[
            (
                lambda length=length: solids.extruded(faces.polygon_with_holes(SQUARE_6, [HOLE_2]), Vector(0, 1, 1), length),
                32 * length / math.sqrt(2),
                1e-9,
            )
            for length in (1e6, 1e9)
        ],
    ],
    ids=["sphere 1.7e7", "sphere 1e8", "torus 1 : 2^-24", "torus 1e4 : 1e-3", "long oblique block", "sweep 1e6", "sweep 1e9"],
)
def test_extreme_solids_measure_their_volume(build, amount, rel):
    assert measurement.solid_properties(build()).amount == pytest.approx(amount, rel=rel)


def test_short_pieces_far_away_measure_to_their_length():
    # Ten micrometres at x = 100 could not be measured: each sample carried
    # the rounding of 100, far above the tolerance beside its length. (One
    # micrometre there is below what doubles carry and is refused at build.)
    short = edges.line((100, 0, 0), (100 + 1e-5, 0, 0))
    measured = measurement.edge_properties(short)
    assert measured.amount == pytest.approx(short.length, rel=1e-9)
    assert measured.centroid.x == pytest.approx(100 + 5e-6, abs=1e-13)
    # Nor the last 4e-8 of a line of 4.
    pieces = edges.split(edges.line((0, 0, 0), (4, 0, 0)), 0.99999999).edges()
    lengths = [measurement.edge_properties(piece).amount for piece in pieces]
    assert lengths == pytest.approx([piece.length for piece in pieces], rel=1e-9)
    assert sum(lengths) == pytest.approx(4, rel=1e-15)
    # An arc far out, whose ends its vertices still carry to 1e-10.
    far = Plane(Point(1e6, 0, 0), Vector(1, 0, 0), Vector(0, 0, 1))
    assert measurement.edge_properties(edges.arc(far, 1, 0, 1)).amount == pytest.approx(1, rel=1e-9)


@pytest.mark.parametrize(
    "measure, text",
    [
        (lambda: measurement.solid_properties(solids.sphere(1e-100)), "^the measured inertia is too small for a double to carry$"),
        (lambda: measurement.solid_properties(solids.sphere(1e100)), "^the measured inertia is too large for a double to carry$"),
        # Refused when built: its area is no normal double.
        (lambda: measurement.face_properties(faces.circle(1e-160)),
         "^circle area is below the smallest normal double: doubles cannot carry it$"),
        (lambda: measurement.sheet_properties(only_sheet(solids.sphere(1e-90))), "^the measured inertia is too small for a double to carry$"),
    ],
    ids=["small ball", "large ball", "tiny disc", "tiny sphere's sheet"],
)
def test_measures_doubles_cannot_carry_are_refused(measure, text):
    with pytest.raises(ValueError, match=text):
        measure()
