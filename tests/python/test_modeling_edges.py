"""tolm.core.modeling.edges: line, arc, helix and circle edges, each on a
model of its own, the split of an edge on a free copy of it and
EdgeSplitResult; the refusals of bad numbers and points."""

import math
import sys

import pytest

import tolm.core
from tolm.core import Axis, Edge, Plane, Point, Vector
from tolm.core.modeling import edges

from helpers import finite_throughout

NAN, INF = math.nan, math.inf
XY = Plane.xy()
Z_AXIS = Axis(Point(0, 0, 0), Vector(0, 0, 1))


def near(point, expected, tolerance=1e-12):
    return all(abs(a - b) <= tolerance for a, b in zip(point.as_tuple(), expected, strict=True))


def test_registration_order_and_signatures():
    assert edges.__all__ == ["line", "arc", "helix", "circle", "EdgeSplitResult", "split"]
    assert edges.__name__ == "edges" and sys.modules["tolm.core.modeling.edges"] is edges
    assert edges.line.__module__ == "edges"
    assert edges.helix.__text_signature__ == "(axis, radius, pitch, start_angle, end_angle)"
    assert edges.split.__doc__ is None
    assert edges.EdgeSplitResult.__module__ == "tolm"
    with pytest.raises(TypeError, match="^No constructor defined for EdgeSplitResult$"):
        edges.EdgeSplitResult()


def test_line_runs_from_start_to_end():
    edge = edges.line((1, 2, 3), end=(4, 6, 3))
    assert type(edge) is Edge
    assert edge.length == 5.0
    assert near(edge.start.point, (1, 2, 3)) and near(edge.end.point, (4, 6, 3))
    assert near(edge.curve.point_at(0), (1, 2, 3)) and near(edge.curve.point_at(1), (4, 6, 3))
    assert edge.model.dart_count == 2 and len(edge.model.vertices()) == 2
    # Every call makes a model of its own.
    assert edges.line((1, 2, 3), (4, 6, 3)).model != edge.model


@pytest.mark.parametrize(
    "start_angle, end_angle, start, end, middle",
    [
        (0, math.pi / 2, (1, 0, 0), (0, 1, 0), math.pi / 4),
        (math.pi / 2, 0, (0, 1, 0), (1, 0, 0), math.pi / 4),
        (0, 3 * math.pi / 2, (1, 0, 0), (0, -1, 0), 3 * math.pi / 4),
    ],
)
def test_arc_turns_with_the_order_of_its_angles(start_angle, end_angle, start, end, middle):
    edge = edges.arc(XY, 1, start_angle, end_angle)
    assert near(edge.start.point, start) and near(edge.end.point, end)
    assert edge.length == pytest.approx(abs(end_angle - start_angle), abs=1e-12)
    # The split halfway along lies on the side the angles say.
    halfway = edges.split(edge, 0.5).vertex().point
    assert near(halfway, (math.cos(middle), math.sin(middle), 0))


def test_helix_makes_whole_turns_along_its_axis():
    edge = edges.helix(Axis(Point(1, 2, 3), Vector(0, 1, 0)), 0.5, 2, 0, 2 * math.pi)
    start, end = edge.start.point.as_tuple(), edge.end.point.as_tuple()
    assert near(edge.end.point, (start[0], start[1] + 2, start[2]))
    assert edge.length == pytest.approx(math.hypot(2 * math.pi * 0.5, 2), rel=1e-12)
    # A negative pitch goes against the axis direction.
    down = edges.helix(Z_AXIS, 1, -2, 0, 2 * math.pi)
    x, y, z = down.start.point.as_tuple()
    assert near(down.end.point, (x, y, z - 2))
    assert end != start


def test_circle_is_a_closed_edge_without_vertices():
    edge = edges.circle(Plane(Point(0, 0, 5), Vector(1, 0, 0), Vector(0, 0, 1)), 2)
    assert edge.vertices() == [] and edge.model.vertices() == []
    assert edge.length == pytest.approx(4 * math.pi, abs=1e-14)
    assert type(edge.curve) is tolm.core.Circle


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: edges.line((0, 0, 0), (0, 0, 0)),
         "start and end points are coincident: [0.0, 0.0, 0.0] and [0.0, 0.0, 0.0]"),
        (lambda: edges.line((0, 0, 0), (1e-10, 0, 0)),
         "start and end points are coincident: [0.0, 0.0, 0.0] and [1e-10, 0.0, 0.0]"),
        (lambda: edges.arc(XY, 0, 0, 1), "Invalid radius: 0"),
        (lambda: edges.arc(XY, -1, 0, 1), "Invalid radius: -1"),
        (lambda: edges.arc(XY, -0.0, 0, 1), "Invalid radius: -0"),
        (lambda: edges.arc(XY, INF, 0, 1), "Invalid radius: inf"),
        (lambda: edges.arc(XY, NAN, 0, 1), "Invalid radius: NaN"),
        (lambda: edges.arc(XY, 1, 0, 0), "start and end points are coincident: [1.0, 0.0, 0.0] and [1.0, 0.0, 0.0]"),
        (lambda: edges.arc(XY, 1, 0, 2 * math.pi),
         "start and end points are coincident: [1.0, 0.0, 0.0] and [1.0, -2.4492935982947064e-16, 0.0]"),
        (lambda: edges.helix(Z_AXIS, 1, 1e-9, 0, 1), "Invalid pitch: 0.000000001"),
        (lambda: edges.helix(Z_AXIS, 1, 1e-10, 0, 1), "Invalid pitch: 0.0000000001"),
        (lambda: edges.helix(Z_AXIS, NAN, 0, 0, 1), "Invalid radius: NaN"),
        (lambda: edges.helix(Z_AXIS, 1, 1, NAN, 1), "Invalid start angle: NaN"),
        (lambda: edges.helix(Z_AXIS, 1, 1, 0, INF), "Invalid end angle: inf"),
        (lambda: edges.helix(Z_AXIS, 0, 1, NAN, 1), "Invalid radius: 0"),
        (lambda: edges.circle(XY, 0), "Invalid radius: 0"),
        (lambda: edges.circle(XY, NAN), "Invalid radius: NaN"),
    ],
)
def test_edge_build_errors(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def far_plane(origin):
    return Plane(Point(*origin), Vector(1, 0, 0), Vector(0, 0, 1))


# Before these were refused, line and arc stored NaN and infinite points and
# curves in the model.
@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: edges.line((NAN, 0, 0), (1, 0, 0)), "point [NaN, 0.0, 0.0] is not finite"),
        (lambda: edges.line((0, 0, 0), (1, 0, -INF)), "point [1.0, 0.0, -inf] is not finite"),
        (lambda: edges.line((NAN, 0, 0), (NAN, 0, 0)), "point [NaN, 0.0, 0.0] is not finite"),
        (lambda: edges.arc(XY, 1, NAN, 1), "Invalid start angle: NaN"),
        (lambda: edges.arc(XY, 1, 0, -INF), "Invalid end angle: -inf"),
        (lambda: edges.arc(far_plane((INF, 0, 0)), 1, 0, 1), "point [inf, 0.0, 0.0] is not finite"),
        (lambda: edges.arc(far_plane((1e308, 0, 0)), 1e308, 0, 1), "point [inf, 0.0, 0.0] is not finite"),
        (lambda: edges.circle(far_plane((0, NAN, 0)), 1), "point [0.0, NaN, 0.0] is not finite"),
        (lambda: edges.helix(Axis(Point(0, 0, NAN), Vector(0, 0, 1)), 1, 1, 0, 1), "point [0.0, 0.0, NaN] is not finite"),
        # An axis without a direction has NaN components; either way round it
        # gives no points and no fault.
        (lambda: edges.helix(Axis(Point(0, 0, 0), Vector(0, 0, 0)), 1, 1, 0, 1), "point [NaN, NaN, NaN] is not finite"),
        (lambda: edges.helix(Axis(Point(0, 0, 0), Vector(0, 0, 0)), 1, 1, 1, 0), "point [NaN, NaN, NaN] is not finite"),
        # Finite ends on edges longer than the largest double.
        (lambda: edges.line((-1e308, 0, 0), (1e308, 0, 0)),
         "the edge from [-1e308, 0.0, 0.0] to [1e308, 0.0, 0.0] has a length that is not finite"),
        (lambda: edges.arc(XY, 1e308, 0, math.pi),
         "the edge from [1e308, 0.0, 0.0] to [-1e308, 1.2246467991473532e292, 0.0] has a length that is not finite"),
        (lambda: edges.helix(Z_AXIS, 1e308, 1, 0, 2),
         "the edge from [-1e308, 0.0, 0.0] to [4.1614683654714243e307, -9.092974268256818e307, 0.3183098861837907] "
         "has a length that is not finite"),
        (lambda: edges.circle(XY, 1e308),
         "the edge from [1e308, 0.0, 0.0] to [1e308, 0.0, 0.0] has a length that is not finite"),
    ],
)
def test_non_finite_points_and_angles_are_refused(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


# Lengths whose squares overflow. The line of 1e155 had length NaN, a polyline
# of NaN points and a model whose text could not be written.
@pytest.mark.parametrize(
    "make, length",
    [
        (lambda: edges.line((0, 0, 0), (0, 0, 1e155)), 1e155),
        (lambda: edges.line((0, 0, 0), (3e200, 4e200, 0)), 5e200),
        (lambda: edges.line((-0.85e308, 0, 0), (0.85e308, 0, 0)), 1.7e308),
        (lambda: edges.arc(XY, 1e300, 0, 1), 1e300),
        (lambda: edges.helix(Z_AXIS, 1, 3.18e162, 0, 2 * math.pi), 3.18e162),
        (lambda: edges.circle(XY, 1e307), 2 * math.pi * 1e307),
    ],
)
def test_edges_beyond_what_squares_carry_keep_finite_lengths(make, length):
    edge = make()
    assert edge.length == pytest.approx(length, rel=1e-14)
    assert finite_throughout(edge) is not None


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: edges.line([0, 0, 0], (1, 0, 0)), TypeError, "argument 'start': 'list' object cannot be converted to 'PyTuple'"),
        (lambda: edges.line((0, 0), (1, 0, 0)), ValueError, "expected tuple of length 3, but got tuple of length 2"),
        (lambda: edges.line((0, 0, 0), (1, 0, "z")), TypeError, "argument 'end': must be real number, not str"),
        (lambda: edges.line((0, 0, 0)), TypeError, "line() missing 1 required positional argument: 'end'"),
        (lambda: edges.arc(Point(0, 0, 0), 1, 0, 1), TypeError, "argument 'plane': 'Point' object cannot be converted to 'Plane'"),
        (lambda: edges.arc(XY, "1", 0, 1), TypeError, "argument 'radius': must be real number, not str"),
        (lambda: edges.helix(XY, 1, 1, 0, 1), TypeError, "argument 'axis': 'Plane' object cannot be converted to 'Axis'"),
        (lambda: edges.circle(XY, None), TypeError, "argument 'radius': must be real number, not NoneType"),
        (lambda: edges.split(XY, 0.5), TypeError, "argument 'edge': 'Plane' object cannot be converted to 'Edge'"),
        (lambda: edges.split(edges.line((0, 0, 0), (1, 0, 0)), "half"), TypeError, "argument 'fraction': must be real number, not str"),
    ],
)
def test_argument_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert type(raised.value) is error
    assert str(raised.value) == message


def test_integers_and_keywords_are_accepted():
    edge = edges.arc(plane=XY, radius=2, start_angle=0, end_angle=1)
    assert edge.length == pytest.approx(2, abs=1e-14)


# ---- split -------------------------------------------------------------------------


def test_split_of_a_line_in_two_halves():
    edge = edges.line((0, 0, 0), (2, 0, 0))
    result = edges.split(edge, 0.5)
    assert type(result) is edges.EdgeSplitResult
    assert result.separated is True
    first, second = result.edges()
    assert near(result.vertex().point, (1, 0, 0))
    assert (first.start.point.as_tuple(), first.end.point.as_tuple()) == ((0, 0, 0), (1, 0, 0))
    assert (second.start.point.as_tuple(), second.end.point.as_tuple()) == ((1, 0, 0), (2, 0, 0))
    assert first.key == edge.key and first.model == result.model
    assert result.face() is None
    # The given edge and its model are unchanged.
    assert edge.model.dart_count == 2 and edge.length == 2 and result.model != edge.model


def test_split_of_a_circle_places_its_first_vertex():
    result = edges.split(edges.circle(XY, 1), 0.25)
    assert result.separated is False
    (edge,) = result.edges()
    assert near(result.vertex().point, (0, 1, 0))
    assert edge.vertices() == [result.vertex()]


@pytest.mark.parametrize(
    "fraction, message",
    [
        (0, "split parameter 0 is too close to an edge boundary"),
        (1, "split parameter 1 is too close to an edge boundary"),
        (1.5, "split parameter 1.5 is outside edge domain Interval { start: 0.0, end: 1.0 }"),
        (NAN, "split parameter must be finite, got NaN"),
        (-INF, "split parameter must be finite, got -inf"),
    ],
)
def test_split_refusals(fraction, message):
    edge = edges.line((0, 0, 0), (1, 0, 0))
    with pytest.raises(ValueError) as raised:
        edges.split(edge, fraction)
    assert str(raised.value) == message


def test_a_helix_cannot_be_split():
    helix = edges.helix(Z_AXIS, 1, 1, 0, math.pi)
    with pytest.raises(ValueError) as raised:
        edges.split(helix, 0.5)
    assert str(raised.value) == f"failed to trim edge EdgeKey(1v1) at split parameter {math.pi / 2!r}"


def test_split_results_keep_their_model_alive():
    result = edges.split(edges.line((0, 0, 0), (1, 0, 0)), 0.25)
    model = result.model
    del result
    assert model.dart_count == 4 and len(model.edges()) == 2
