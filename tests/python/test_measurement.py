"""tolm.core.measurement: the length, area and volume of edges, profiles,
faces, sheets and solids with their centroids and inertia tensors against
closed forms; the MeasuredProperties class; the refusals of wrong arguments,
stale handles and geometry that cannot be measured."""

import math
import sys

import pytest

import tolm.core
from tolm.core import Axis, Frame, Plane, Point, Rigid, Vector, measurement
from tolm.core.modeling import edges, faces, profiles, solids, sweep, transform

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
        # Too many turns for the measuring tolerance.
        (1e7, "^edge EdgeKey\\(1v1\\) did not reach the measuring tolerance$"),
        # Far more turns, on a box whose diagonal (about 1.6e299) no longer
        # overflows on its way to a finite measuring frame.
        (1e300, "^edge EdgeKey\\(1v1\\) did not reach the measuring tolerance$"),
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
