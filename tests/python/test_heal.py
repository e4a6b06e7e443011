"""tolm.core.modeling.heal: the options and their conversions, the report of
a run (changes, iterations, skipped cells), healed blocks, extruded polygons
and discs and revolved rectangles, each passing the shape check with its
volume kept, the driver's failures as ValueError, and the input solid left as
it was."""

import math
import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import shape_check
from tolm.core import Axis, Plane, Point, Solid, Vector, measurement
from tolm.core.modeling import edges, faces, heal, profiles, revolve, solids

PI, NAN, INF = math.pi, math.nan, math.inf
SIGNATURE = (
    "(remove_redundant_vertices=True, remove_redundant_edges=True, remove_seams=True, "
    "remove_filled_inner_loops=True, linear_tolerance=None, angular_tolerance=None, max_iterations=16)"
)


def counts(solid):
    return solid.face_count, solid.edge_count, solid.vertex_count


def volume(solid):
    return measurement.solid_properties(solid).amount


def collinear_prism(scale=1.0):
    """A 2 × 1 × 1 prism whose bottom face has a corner at (1, 0) between two
    collinear sides: 7 faces, 15 edges, 10 vertices."""
    corners = [(0, 0, 0), (1, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0)]
    face = faces.polygon([tuple(scale * c for c in p) for p in corners])
    return solids.extruded(face, Vector(0, 0, 1), scale)


def revolved_cut_rectangle(angle):
    """The rectangle 2 ≤ x ≤ 3, 0 ≤ z ≤ 2 in the xz plane, its outer side cut at
    z = 1, turned about z."""
    face = faces.polygon([(2, 0, 0), (3, 0, 0), (3, 0, 1), (3, 0, 2), (2, 0, 2)])
    return revolve.face(face, Axis(Point(0, 0, 0), Vector(0, 0, 1)), angle)


def healed(shape, options=None):
    result = heal.solid(shape, options)
    shape_check.check(result.solid, "heal.solid")
    return result


def test_registration_module_and_signatures():
    assert heal.__all__ == ["HealingOptions", "HealingReport", "HealingResult", "solid"]
    assert sys.modules["tolm.core.modeling.heal"] is heal
    for cls in (heal.HealingOptions, heal.HealingReport, heal.HealingResult):
        assert cls.__module__ == "tolm.modeling.heal"
    assert heal.HealingOptions.__text_signature__ == SIGNATURE
    assert heal.HealingReport.__doc__ is None and heal.HealingResult.__doc__ is None
    assert heal.solid.__text_signature__ == "(shape, options=None)"
    for cls in (heal.HealingReport, heal.HealingResult):
        with pytest.raises(TypeError):
            cls()


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"remove_seams": 1}, TypeError, "argument 'remove_seams': 'int' object cannot be converted to 'PyBool'"),
        (
            {"remove_redundant_vertices": None},
            TypeError,
            "argument 'remove_redundant_vertices': 'NoneType' object cannot be converted to 'PyBool'",
        ),
        ({"remove_filled_inner_loops": "yes"}, TypeError, "argument 'remove_filled_inner_loops': "),
        ({"linear_tolerance": "small"}, TypeError, "argument 'linear_tolerance': "),
        ({"angular_tolerance": [1e-9]}, TypeError, "argument 'angular_tolerance': "),
        ({"max_iterations": 2.0}, TypeError, "argument 'max_iterations': "),
        ({"max_iterations": -1}, OverflowError, ""),
        ({"max_iterations": 2**64}, OverflowError, ""),
        # The first failure in table order is the one raised.
        ({"max_iterations": -1, "remove_seams": 0}, TypeError, "argument 'remove_seams': "),
        ({"angular_tolerance": "x", "linear_tolerance": "y"}, TypeError, "argument 'linear_tolerance': "),
        ({"tolerance": 1e-9}, TypeError, "HealingOptions.__new__() got an unexpected keyword argument 'tolerance'"),
    ],
)
def test_option_conversions(kwargs, error, message):
    with pytest.raises(error) as raised:
        heal.HealingOptions(**kwargs)
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((False, True, True, True, 1, None, 0), {}),
        ((), {"linear_tolerance": 1, "angular_tolerance": 2**70, "max_iterations": 2**64 - 1}),
        ((True,) * 4 + (None, None), {"max_iterations": True}),
    ],
)
def test_options_take_bools_floats_and_unsigned_integers(args, kwargs):
    assert type(heal.HealingOptions(*args, **kwargs)) is heal.HealingOptions
    assert type(heal.HealingOptions.seams_only()) is heal.HealingOptions


def test_a_block_has_nothing_to_remove():
    block = solids.block(1, 1, 1)
    result = healed(block)
    report = result.report
    assert report.changes == 0 and report.iterations == 1
    skipped = report.skipped
    # Each cell once: the twelve edges (refused by both edge passes), then the eight corners.
    assert len(skipped) == 20 == len(set(skipped))
    assert all(line.startswith("Edge(EdgeKey(") and line.endswith("): SurfacesNotJoinable") for line in skipped[:12])
    assert all(line.startswith("Vertex(VertexKey(") and line.endswith("): NotRemovable") for line in skipped[12:])
    again = report.skipped
    assert again == skipped and again is not skipped
    assert counts(result.solid) == (6, 12, 8)


@pytest.mark.parametrize(
    "options",
    [
        None,
        heal.HealingOptions(),
        heal.HealingOptions(remove_seams=False),
        heal.HealingOptions(remove_filled_inner_loops=False),
        heal.HealingOptions(linear_tolerance=1e-6, angular_tolerance=1e-6),
    ],
)
@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
def test_a_collinear_corner_goes_with_the_edge_between_its_walls(options, scale):
    prism = collinear_prism(scale)
    assert counts(prism) == (7, 15, 10)
    linear = 1e-9 * scale if options is None else None
    if linear is not None:
        options = heal.HealingOptions(linear_tolerance=linear)
    result = healed(prism, options)
    assert (result.report.changes, result.report.iterations) == (3, 2)
    assert counts(result.solid) == (6, 12, 8)
    assert volume(result.solid) == pytest.approx(2 * scale**3, rel=1e-9)
    assert counts(prism) == (7, 15, 10)


@pytest.mark.parametrize(
    "options, changes, shape",
    [
        # The edge between the coplanar walls stays, so both of its ends keep three edges.
        (heal.HealingOptions(remove_redundant_edges=False), 0, (7, 15, 10)),
        (heal.HealingOptions(remove_redundant_vertices=False), 1, (6, 14, 10)),
        (heal.HealingOptions.seams_only(), 0, (7, 15, 10)),
        (heal.HealingOptions(False, False, False, False), 0, (7, 15, 10)),
    ],
)
def test_each_pass_flag(options, changes, shape):
    result = healed(collinear_prism(), options)
    assert result.report.changes == changes
    assert result.report.iterations == (2 if changes else 1)
    assert counts(result.solid) == shape
    assert volume(result.solid) == pytest.approx(2.0, rel=1e-12)


@pytest.mark.parametrize(
    "iterations, message",
    [
        (0, "healing did not reach a fixed point within 0 iterations"),
        # The first iteration heals it, but only a second one that removes nothing shows the fixed point.
        (1, "healing did not reach a fixed point within 1 iterations"),
    ],
)
def test_too_few_iterations(iterations, message):
    with pytest.raises(ValueError) as raised:
        heal.solid(collinear_prism(), heal.HealingOptions(max_iterations=iterations))
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"linear_tolerance": NAN}, "healing linear tolerance must be positive and finite, got NaN"),
        ({"linear_tolerance": INF}, "healing linear tolerance must be positive and finite, got inf"),
        ({"linear_tolerance": 0}, "healing linear tolerance must be positive and finite, got 0"),
        ({"linear_tolerance": -1e-9}, "healing linear tolerance must be positive and finite, got -0.000000001"),
        ({"angular_tolerance": INF}, "healing angular tolerance must be positive and finite, got inf"),
        ({"angular_tolerance": -INF}, "healing angular tolerance must be positive and finite, got -inf"),
        ({"angular_tolerance": 0.0}, "healing angular tolerance must be positive and finite, got 0"),
        ({"linear_tolerance": -1, "angular_tolerance": NAN}, "healing linear tolerance must be positive and finite, got -1"),
    ],
)
def test_tolerances_that_are_not_positive_and_finite(kwargs, message):
    prism = collinear_prism()
    with pytest.raises(ValueError) as raised:
        heal.solid(prism, heal.HealingOptions(**kwargs))
    assert str(raised.value) == message
    assert counts(prism) == (7, 15, 10)


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: heal.solid(), TypeError, "solid() missing 1 required positional argument: 'shape'"),
        (lambda: heal.solid(faces.square(1)), TypeError, "argument 'shape': 'Face' object cannot be converted to 'Solid'"),
        (lambda: heal.solid(None), TypeError, "argument 'shape': 'NoneType' object cannot be converted to 'Solid'"),
        (
            lambda: heal.solid(solids.block(1, 1, 1), {"remove_seams": True}),
            TypeError,
            "argument 'options': 'dict' object cannot be converted to 'HealingOptions'",
        ),
        (
            lambda: heal.solid(solids.block(1, 1, 1), options=heal.HealingReport),
            TypeError,
            "argument 'options': 'type' object cannot be converted to 'HealingOptions'",
        ),
    ],
)
def test_argument_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "angle, changes, iterations, shape",
    [
        # The two bands of the cut side join, and the cut's ends on the two caps go.
        (PI / 2, 3, 2, (6, 12, 8)),
        # A full turn makes bands bounded by wrapping loops alone, which no join takes.
        (2 * PI, 0, 1, (5, 5, 5)),
    ],
)
def test_a_revolved_rectangle_with_a_cut_side(angle, changes, iterations, shape):
    solid = revolved_cut_rectangle(angle)
    result = healed(solid)
    assert (result.report.changes, result.report.iterations) == (changes, iterations)
    assert counts(result.solid) == shape
    assert volume(result.solid) == pytest.approx(volume(solid), rel=1e-9)
    if changes == 0:
        assert sum(line.endswith(": NotOuterLoop") for line in result.report.skipped) == 3
        assert sum(line.endswith(": SurfacesNotJoinable") for line in result.report.skipped) == 2


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
def test_an_extruded_disc_of_two_half_arcs_heals_to_circles(scale):
    plane = Plane(Point(0, 0, 0), Vector(1, 0, 0), Vector(0, 0, 1))
    arcs = [edges.arc(plane, scale, 0.0, PI), edges.arc(plane, scale, PI, 2 * PI)]
    disc = faces.from_profile(profiles.from_edges(arcs))
    solid = solids.extruded(disc, Vector(0, 0, 1), scale)
    assert counts(solid) == (4, 6, 4)
    result = healed(solid, heal.HealingOptions(linear_tolerance=1e-9 * scale))
    # The two walls join, their seam goes, and each cap's two arcs join into one circle.
    assert result.report.changes == 4
    assert counts(result.solid) == (3, 2, 2)
    assert sorted(type(f.surface).__name__ for f in result.solid.faces()) == ["Cylinder", "Plane", "Plane"]
    assert [type(e.curve).__name__ for e in result.solid.edges()] == ["Circle", "Circle"]
    assert volume(result.solid) == pytest.approx(PI * scale**3, rel=1e-6)


def test_the_result_is_a_solid_of_its_own_and_the_input_is_unchanged():
    prism = collinear_prism()
    text = prism.model.serialize()
    result = heal.solid(prism)
    assert prism.model.serialize() == text
    first, second = result.solid, result.solid
    assert type(first) is Solid and first == second and first is not second
    assert first.model is not prism.model
    assert result.report is not result.report
    assert result.report.changes == result.report.changes == 3


def xz_disc(x, radius):
    return faces.circle(radius, Plane(Point(x, 0, 0), Vector(1, 0, 0), Vector(0, -1, 0)))


@pytest.mark.parametrize(
    "make, changes",
    [
        (lambda: solids.cylinder(1, 2), 0),
        (lambda: solids.sphere(1), 0),
        (lambda: solids.torus(3, 1), 0),
        (lambda: solids.extruded(faces.annulus(2, 1), Vector(0, 0, 1), 1), 0),
        # A square hole with a collinear corner in a square plate with one too:
        # each corner's edge between coplanar walls goes, then its two ends.
        # (The plate's corner is away from its first side, where the caps'
        # cut to the hole starts and leaves three edges at the corner.)
        (
            lambda: solids.extruded(
                faces.polygon_with_holes(
                    [(0, 0, 0), (4, 0, 0), (4, 2, 0), (4, 4, 0), (0, 4, 0)],
                    [[(1, 1, 0), (1.5, 1, 0), (2, 1, 0), (2, 2, 0), (1, 2, 0)]],
                ),
                Vector(0, 0, 1),
                1,
            ),
            6,
        ),
        (lambda: revolve.face(faces.polygon([(2, 0, 0), (3, 0, 0), (3, 0, 1)]), Axis(Point(0, 0, 0), Vector(0, 0, 1)), PI), 0),
        # The tube of a quarter torus has a seam.
        (lambda: revolve.face(xz_disc(3, 1), Axis(Point(0, 0, 0), Vector(0, 0, 1)), PI / 2), 1),
        (lambda: revolve.face(xz_disc(3, 1), Axis(Point(0, 0, 0), Vector(0, 0, 1)), 2 * PI), 0),
    ],
)
def test_other_solids_heal_soundly(make, changes):
    solid = make()
    result = healed(solid)
    assert result.report.changes == changes
    assert result.report.iterations == (2 if changes else 1)
    assert volume(result.solid) == pytest.approx(volume(solid), rel=1e-9)


@settings(max_examples=40, derandomize=True, database=None, deadline=None)
@given(
    sides=st.integers(3, 9),
    cut=st.lists(st.booleans(), min_size=9, max_size=9),
    fraction=st.floats(0.2, 0.8),
    scale=st.sampled_from([1e-3, 1.0, 1e4]),
    turn=st.floats(0.0, 2 * PI),
)
def test_prisms_over_polygons_with_collinear_corners(sides, cut, fraction, scale, turn):
    """Every corner set on a side goes with the edge between its two walls,
    whatever the polygon, its turn and its scale; the rest stays."""
    corners = []
    for k in range(sides):
        a, b = turn + 2 * PI * k / sides, turn + 2 * PI * (k + 1) / sides
        p = (scale * math.cos(a), scale * math.sin(a), 0.0)
        q = (scale * math.cos(b), scale * math.sin(b), 0.0)
        corners.append(p)
        if cut[k]:
            corners.append(tuple(p[i] + fraction * (q[i] - p[i]) for i in range(3)))
    solid = solids.extruded(faces.polygon(corners), Vector(0, 0, 1), scale)
    result = healed(solid, heal.HealingOptions(linear_tolerance=1e-9 * scale))
    inserted = sum(cut[:sides])
    assert result.report.changes == 3 * inserted
    assert counts(result.solid) == (sides + 2, 3 * sides, 2 * sides)
    assert volume(result.solid) == pytest.approx(volume(solid), rel=1e-9)


@settings(max_examples=25, derandomize=True, database=None, deadline=None)
@given(arcs=st.integers(2, 6), start=st.floats(-PI, PI), scale=st.sampled_from([1e-3, 1.0, 1e4]))
def test_extruded_discs_of_arcs_heal_to_one_wall(arcs, start, scale):
    """The walls of a disc bounded by arcs of one circle lie on one cylinder:
    all but one of their edges join them, the last is a seam, and each cap's
    arcs join into one circle."""
    plane = Plane(Point(0, 0, 0), Vector(1, 0, 0), Vector(0, 0, 1))
    angles = [start + 2 * PI * k / arcs for k in range(arcs + 1)]
    pieces = [edges.arc(plane, scale, angles[k], angles[k + 1]) for k in range(arcs)]
    solid = solids.extruded(faces.from_profile(profiles.from_edges(pieces)), Vector(0, 0, 1), scale)
    result = healed(solid, heal.HealingOptions(linear_tolerance=1e-9 * scale))
    assert result.report.changes == 3 * arcs - 2
    assert counts(result.solid) == (3, 2, 2)
    assert volume(result.solid) == pytest.approx(volume(solid), rel=1e-9)


@settings(max_examples=20, derandomize=True, database=None, deadline=None)
@given(
    sides=st.integers(3, 6),
    cut=st.lists(st.booleans(), min_size=6, max_size=6),
    angle=st.sampled_from([PI / 3, PI / 2, PI, 1.5 * PI, 2 * PI]),
)
def test_revolved_polygons_with_collinear_corners_heal_soundly(sides, cut, angle):
    corners = []
    for k in range(sides):
        a, b = 0.3 + 2 * PI * k / sides, 0.3 + 2 * PI * (k + 1) / sides
        p, q = (3 + math.cos(a), 0.0, math.sin(a)), (3 + math.cos(b), 0.0, math.sin(b))
        corners.append(p)
        if cut[k]:
            corners.append(tuple((p[i] + q[i]) / 2 for i in range(3)))
    solid = revolve.face(faces.polygon(corners), Axis(Point(0, 0, 0), Vector(0, 0, 1)), angle)
    # Whatever goes (two halves of a side on cones of their own frames stay
    # apart), the healed solid is sound and keeps its volume.
    result = healed(solid)
    assert volume(result.solid) == pytest.approx(volume(solid), rel=1e-9)
