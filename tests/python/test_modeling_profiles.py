"""tolm.core.modeling.profiles: rectangles, squares, polylines, polygons and
arcs in fresh models, and profiles made from free copies of existing edges
(from_edge, from_edges, appended); their refusals of bad input."""

import math
import sys

import pytest

from tolm.core import Plane, Point, Profile, Vector
from tolm.core.modeling import edges, profiles

from helpers import finite_throughout

NAN, INF = math.nan, math.inf
XY = Plane.xy()


def corners(profile):
    return [v.point.as_tuple() for v in profile.vertices()]


def test_registration_order_and_docstrings():
    assert profiles.__all__ == ["rectangle", "square", "polyline", "polygon", "arc", "from_edges", "from_edge", "appended"]
    assert sys.modules["tolm.core.modeling.profiles"] is profiles
    assert profiles.rectangle.__text_signature__ == "(x_size, y_size, plane=None)"
    assert profiles.from_edge.__doc__ == "Promotes an owned edge to a one-edge profile."
    assert profiles.appended.__doc__ == "Returns a profile with one connected edge appended."
    assert profiles.polygon.__doc__ is None


@pytest.mark.parametrize(
    "profile, expected",
    [
        (lambda: profiles.rectangle(2, 3), [(0, 0, 0), (2, 0, 0), (2, 3, 0), (0, 3, 0)]),
        (lambda: profiles.rectangle(2, 3, None), [(0, 0, 0), (2, 0, 0), (2, 3, 0), (0, 3, 0)]),
        (
            lambda: profiles.rectangle(2, 3, Plane(Point(10, 20, 30), Vector(0, 1, 0), Vector(1, 0, 0))),
            [(10, 20, 30), (10, 22, 30), (10, 22, 33), (10, 20, 33)],
        ),
        (lambda: profiles.square(size=1.5, plane=XY), [(0, 0, 0), (1.5, 0, 0), (1.5, 1.5, 0), (0, 1.5, 0)]),
    ],
)
def test_rectangles_start_at_the_plane_origin_counter_clockwise(profile, expected):
    made = profile()
    assert type(made) is Profile
    assert made.is_closed and len(made.edges()) == 4
    assert corners(made) == expected


def test_polylines_and_polygons():
    open_one = profiles.polyline([(0, 0, 0), (1, 0, 0)])
    assert (len(open_one.edges()), len(open_one.vertices()), open_one.is_closed) == (1, 2, False)
    closed = profiles.polyline([(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 0)])
    assert (len(closed.edges()), len(closed.vertices()), closed.is_closed) == (3, 3, True)
    triangle = profiles.polygon(((0, 0, 0), (1, 0, 0), (0, 1, 0)))
    assert (len(triangle.edges()), corners(triangle), triangle.is_closed) == (3, [(0, 0, 0), (1, 0, 0), (0, 1, 0)], True)
    # Each segment's line runs from 0 at its first point to 1 at its second.
    second = triangle.edges()[1]
    assert second.curve.point_at(0).as_tuple() == (1, 0, 0) and second.curve.point_at(1).as_tuple() == (0, 1, 0)


def test_arc_profiles_are_one_open_edge():
    arc = profiles.arc(XY, 1, 0, math.pi / 2)
    assert len(arc.edges()) == 1 and not arc.is_closed
    clockwise = profiles.arc(XY, 1, math.pi / 2, 0)
    assert clockwise.start.point.as_tuple() == pytest.approx((0, 1, 0)) and clockwise.end.point.as_tuple() == (1, 0, 0)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: profiles.rectangle(0, 3), "rectangle x size must be greater than 0, got 0"),
        (lambda: profiles.rectangle(2, -1), "rectangle y size must be greater than 0, got -1"),
        (lambda: profiles.rectangle(-1, -1), "rectangle x size must be greater than 0, got -1"),
        (lambda: profiles.rectangle(NAN, 1), "rectangle x size must be greater than 0, got NaN"),
        (lambda: profiles.square(-1), "rectangle x size must be greater than 0, got -1"),
        (lambda: profiles.polyline([]), "polyline is empty"),
        (lambda: profiles.polyline([(1, 2, 3)]), "polyline is empty"),
        (lambda: profiles.polygon([(0, 0, 0), (1, 0, 0)]), "polygon needs at least 3 points, got 2"),
        (lambda: profiles.polygon([]), "polygon needs at least 3 points, got 0"),
        (lambda: profiles.arc(XY, 0, 0, 1), "Invalid radius: 0"),
        (lambda: profiles.arc(XY, 1, NAN, 1), "Invalid start angle: NaN"),
    ],
)
def test_profile_build_errors(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


# Before these were refused, a repeated point gave a segment of no length whose
# line had the direction 0/0, and non-finite points went into the model.
@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: profiles.polyline([(0, 0, 0), (1, 0, 0), (1, 0, 0), (2, 0, 0)]),
         "start and end points are coincident: [1.0, 0.0, 0.0] and [1.0, 0.0, 0.0]"),
        (lambda: profiles.polyline([(0, 0, 0), (0, 0, 0)]),
         "start and end points are coincident: [0.0, 0.0, 0.0] and [0.0, 0.0, 0.0]"),
        (lambda: profiles.polygon([(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 0)]),
         "start and end points are coincident: [0.0, 0.0, 0.0] and [0.0, 0.0, 0.0]"),
        (lambda: profiles.polyline([(0, 0, 0), (NAN, 1, 0)]), "point [NaN, 1.0, 0.0] is not finite"),
        (lambda: profiles.polygon([(0, 0, 0), (1, INF, 0), (0, 1, 0)]), "point [1.0, inf, 0.0] is not finite"),
        (lambda: profiles.rectangle(1, 1, Plane(Point(NAN, 0, 0), Vector(1, 0, 0), Vector(0, 0, 1))),
         "point [NaN, 0.0, 0.0] is not finite"),
        (lambda: profiles.square(1e308, Plane(Point(1e308, 0, 0), Vector(1, 0, 0), Vector(0, 0, 1))),
         "point [inf, 0.0, 0.0] is not finite"),
        # Finite points farther apart than the largest double.
        (lambda: profiles.polyline([(0, 0, 0), (0, -1e308, 0), (0, 1e308, 0)]),
         "the edge from [0.0, -1e308, 0.0] to [0.0, 1e308, 0.0] has a length that is not finite"),
        (lambda: profiles.polygon([(-1e308, 0, 0), (1e308, 0, 0), (0, 1, 0)]),
         "the edge from [-1e308, 0.0, 0.0] to [1e308, 0.0, 0.0] has a length that is not finite"),
        (lambda: profiles.arc(XY, 1e308, 0, math.pi),
         "the edge from [1e308, 0.0, 0.0] to [-1e308, 1.2246467991473532e292, 0.0] has a length that is not finite"),
    ],
)
def test_repeated_and_non_finite_points_are_refused(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


# Sides whose squares overflow: the rectangle of 1 by 1.35e154 meshed to
# non-finite points. (That one now encloses no area a double can tell from
# none and is refused; a wider one keeps its lengths.)
@pytest.mark.parametrize(
    "make, lengths",
    [
        (lambda: profiles.rectangle(1e150, 1.35e154), [1e150, 1.35e154, 1e150, 1.35e154]),
        (lambda: profiles.polyline([(0, 0, 0), (3e200, 4e200, 0), (3e200, 4e200, 1)]), [5e200, 1]),
        (lambda: profiles.square(1e308), [1e308] * 4),
    ],
)
def test_profiles_beyond_what_squares_carry_keep_finite_lengths(make, lengths):
    profile = make()
    assert [e.length for e in profile.edges()] == pytest.approx(lengths, rel=1e-15)
    assert finite_throughout(profile) is not None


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
        (lambda: profiles.polyline("abc"), "argument 'points': a str cannot be taken as a sequence of points"),
        (lambda: profiles.polyline(generator_of_points()),
         "argument 'points': 'generator' object cannot be converted to 'Sequence'"),
        (lambda: profiles.polyline([(0, 0)]), "argument 'points': expected tuple of length 3, but got tuple of length 2"),
        (lambda: profiles.polygon([[0, 0, 0]]), "argument 'points': 'list' object cannot be converted to 'PyTuple'"),
        (lambda: profiles.rectangle("2", 1), "argument 'x_size': must be real number, not str"),
        (lambda: profiles.rectangle(2, 1, "xy"), "argument 'plane': 'str' object cannot be converted to 'Plane'"),
        (lambda: profiles.from_edges("ab"), "argument 'edges': a str cannot be taken as a sequence of edges"),
        (lambda: profiles.from_edges(3), "argument 'edges': 'int' object cannot be converted to 'Sequence'"),
        (lambda: profiles.from_edges([edges.line((0, 0, 0), (1, 0, 0)), (0, 0, 0)]),
         "argument 'edges': 'tuple' object cannot be converted to 'Edge'"),
        (lambda: profiles.from_edge(profiles.square(1)), "argument 'edge': 'Profile' object cannot be converted to 'Edge'"),
        (lambda: profiles.appended(edges.line((0, 0, 0), (1, 0, 0)), edges.line((1, 0, 0), (2, 0, 0))),
         "argument 'profile': 'Edge' object cannot be converted to 'Profile'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert type(raised.value) is TypeError
    assert str(raised.value) == message


def test_a_reported_length_only_sizes_the_buffer():
    assert corners(profiles.polyline(Boasting([(0, 0, 0), (1, 0, 0)]))) == [(0, 0, 0), (1, 0, 0)]
    pieces = Boasting([edges.line((0, 0, 0), (1, 0, 0)), edges.line((1, 0, 0), (1, 1, 0))])
    assert len(profiles.from_edges(pieces).edges()) == 2


# ---- profiles from existing edges ------------------------------------------------


def test_from_edge_promotes_a_free_copy():
    line = edges.line((0, 0, 0), (1, 0, 0))
    profile = profiles.from_edge(line)
    assert len(profile.edges()) == 1 and not profile.is_closed
    assert profile.model != line.model and line.model.profiles() == []
    with pytest.raises(ValueError, match=r"^missing vertex point for dart Dart\(0\)$"):
        profiles.from_edge(edges.circle(XY, 1))


RECTANGLE_SIDES = [
    ((0, 0, 0), (2, 0, 0)),
    ((2, 1, 0), (2, 0, 0)),
    ((0, 1, 0), (2, 1, 0)),
    ((0, 1, 0), (0, 0, 0)),
]


@pytest.mark.parametrize("order", [(0, 1, 2, 3), (2, 0, 3, 1), (3, 2, 1, 0)])
def test_from_edges_joins_the_sides_of_a_rectangle_in_any_order(order):
    sides = [edges.line(*RECTANGLE_SIDES[k]) for k in order]
    profile = profiles.from_edges(sides)
    assert profile.is_closed and len(profile.edges()) == 4 and len(profile.vertices()) == 4
    # The walk starts at the start point of the first edge given.
    assert profile.start.point.as_tuple() == RECTANGLE_SIDES[order[0]][0]
    assert len(profile.model.vertices()) == 4
    # The source models are unchanged.
    assert all(len(s.model.vertices()) == 2 and s.model.profiles() == [] for s in sides)


def test_from_edges_copies_edges_of_one_model_apart():
    square = profiles.square(1)
    profile = profiles.from_edges(square.edges())
    assert profile.is_closed and len(profile.model.vertices()) == 4
    assert profile.model != square.model and len(square.model.profiles()) == 1


@pytest.mark.parametrize(
    "sides, message",
    [
        ([], "polyline is empty"),
        ([((0, 0, 0), (1, 0, 0)), ((5, 0, 0), (6, 0, 0))], "the supplied edges do not form one connected profile"),
        (
            [((0, 0, 0), (1, 0, 0)), ((0, 0, 0), (0, 1, 0)), ((0, 0, 0), (0, 0, 1))],
            "more than two supplied edges meet at [0.0, 0.0, 0.0]",
        ),
        # Closed chains of lines that bound no region.
        (
            [((0, 0, 0), (2, 2, 0)), ((2, 2, 0), (2, 0, 0)), ((2, 0, 0), (0, 1, 0)), ((0, 1, 0), (0, 0, 0))],
            "edges 0 and 2 of the profile cross",
        ),
        ([((0, 0, 0), (1, 0, 0)), ((1, 0, 0), (2, 0, 0)), ((2, 0, 0), (0, 0, 0))], "the profile encloses no area"),
    ],
)
def test_from_edges_refusals(sides, message):
    with pytest.raises(ValueError) as raised:
        profiles.from_edges([edges.line(*s) for s in sides])
    assert str(raised.value) == message


def test_from_edges_refuses_an_edge_without_vertices():
    with pytest.raises(ValueError, match=r"^missing vertex point for dart Dart\(2\)$"):
        profiles.from_edges([edges.line((1, 0, 0), (2, 0, 0)), edges.circle(XY, 1)])


def test_appended_joins_in_either_direction_and_can_close():
    start = profiles.polyline([(0, 0, 0), (1, 0, 0)])
    longer = profiles.appended(start, edges.line((2, 1, 0), (1, 0, 0)))
    assert corners(longer) == [(0, 0, 0), (1, 0, 0), (2, 1, 0)]
    # The edge keeps its curve; only its darts are turned.
    assert longer.edges()[1].curve.point_at(0).as_tuple() == (2, 1, 0)
    assert start.model.dart_count == 2 and len(start.edges()) == 1
    closed = profiles.appended(longer, edges.line((2, 1, 0), (0, 0, 0)))
    assert closed.is_closed and len(closed.vertices()) == 3
    # Closing back along the line the profile came would enclose nothing.
    along = profiles.appended(start, edges.line((2, 0, 0), (1, 0, 0)))
    with pytest.raises(ValueError) as raised:
        profiles.appended(along, edges.line((2, 0, 0), (0, 0, 0)))
    assert str(raised.value) == "the profile encloses no area"
    with pytest.raises(ValueError) as raised:
        profiles.appended(closed, edges.line((5, 5, 5), (6, 6, 6)))
    assert str(raised.value) == f"profile starting at dart Dart({closed.model.profiles()[0].dart_id}) is already closed"


def test_appended_refuses_an_edge_away_from_the_profile_end():
    start = profiles.polyline([(0, 0, 0), (1, 0, 0)])
    with pytest.raises(ValueError) as raised:
        profiles.appended(start, edges.line((5, 5, 5), (6, 6, 6)))
    assert str(raised.value) == (
        "edge starting at [5.0, 5.0, 5.0] cannot be added after profile ending at [1.0, 0.0, 0.0]"
    )
    with pytest.raises(ValueError, match=r"^edge starting at \[0\.0, 0\.0, 0\.0\]"):
        profiles.appended(start, edges.line((0, 0, 0), (0, 1, 0)))
