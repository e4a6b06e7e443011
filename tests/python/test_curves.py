"""The curve classes Line, Circle, Ellipse, Helix and NurbsCurve: class objects,
the Helix constructor and its refusals, evaluation, attributes and reprs.

Only Helix can be made from Python; the other kinds come from models, so the
tests build them with the probe, whose classes are its own copies of
tolm.core's (same names and tables, distinct class objects)."""

import math
import sys
import types

import pytest

import tolm.core
from tolm.core import Axis, Circle, Ellipse, Helix, Line, NurbsCurve, Plane, Point, Vector
from helpers import add, is_nan, near

WORLD = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
# A frame off the world axes: origin (1, -2, 3), x along (0, 0.6, 0.8).
TILTED = [(1, -2, 3), (0, 0.6, 0.8), (1, 0, 0)]
Z = Axis(Point(0, 0, 0), Vector(0, 0, 1))
# The clamped cubic of 5 points over [0, 2], the middle point of weight 2.
CUBIC = dict(
    degree=3,
    points=[(0, 0, 0), (1, 2, 0), (2, 2, 1), (3, 0, 0), (4, 0, 0)],
    weights=[1, 1, 2, 1, 1],
    knots=[0, 0, 0, 0, 1, 2, 2, 2, 2],
)


class Index:
    def __index__(self):
        return 2


# ---- class objects ----------------------------------------------------------

CLASSES = [
    # class, methods, attributes, text signature
    (Line, ["point_at"], ["start", "end"], None),
    (Circle, ["point_at"], ["plane", "radius"], None),
    (Ellipse, ["point_at"], ["major_radius", "minor_radius"], None),
    (Helix, ["point_at"], ["axis", "radius", "pitch"], "(axis, radius, pitch)"),
    (NurbsCurve, ["point_at"], ["degree", "domain", "knots", "control_points"], None),
]


@pytest.mark.parametrize("cls, methods, attributes, signature", CLASSES)
def test_class_objects(cls, methods, attributes, signature):
    assert cls.__module__ == "tolm"
    assert cls.__qualname__ == cls.__name__
    assert getattr(tolm.core, cls.__name__) is cls
    assert cls.__text_signature__ == signature
    # Only Helix has a documentation string, its signature alone.
    assert cls.__doc__ == ("" if signature else None)
    members = vars(cls)
    assert [n for n, v in members.items() if not n.startswith("_") and not isinstance(v, types.GetSetDescriptorType)] == methods
    assert [n for n, v in members.items() if isinstance(v, types.GetSetDescriptorType)] == attributes
    assert all(members[n].__doc__ is None for n in attributes)
    parameter = "u" if cls is NurbsCurve else "t"
    assert cls.point_at.__text_signature__ == f"($self, {parameter})"
    assert cls.point_at.__doc__ is None


def test_curves_are_registered_after_rigid_in_kind_order():
    names = tolm.core.__all__
    start = names.index("Rigid") + 1
    assert names[start : start + 5] == ["Line", "Circle", "Ellipse", "Helix", "NurbsCurve"]


@pytest.mark.parametrize("cls", [Line, Circle, Ellipse, NurbsCurve])
def test_curves_without_constructor(cls):
    for call in [lambda: cls(), lambda: cls(1, 2), lambda: cls.__new__(cls)]:
        with pytest.raises(TypeError) as raised:
            call()
        assert str(raised.value) == f"No constructor defined for {cls.__name__}"


@pytest.mark.parametrize("cls", [c for c, *_ in CLASSES])
def test_curve_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


def test_probe_curves_have_the_classes_of_their_kinds(probe):
    made = [
        probe.line((0, 0, 0), (1, 0, 0), 1),
        probe.circle(WORLD, 1),
        probe.ellipse(WORLD, 2, 1),
        probe.helix(WORLD, 1, 1),
        probe.nurbs_curve(**CUBIC),
    ]
    assert [type(c).__name__ for c in made] == ["Line", "Circle", "Ellipse", "Helix", "NurbsCurve"]
    assert all(type(c).__module__ == "tolm" for c in made)


# ---- Helix ------------------------------------------------------------------

HALF_PI = math.pi / 2


@pytest.mark.parametrize(
    "direction, x_dir, y_dir",
    [
        ((0, 0, 1), (-1, 0, 0), (0, -1, 0)),
        ((1, 0, 0), (0, -1, 0), (0, 0, -1)),
        ((0, 0, -1), (1, 0, 0), (0, -1, 0)),
        # Within 1e-9 of the z axis the reference turns to y: x = z × (0, 1, 0).
        ((1e-10, 0, 1), (-1, 0, 1e-10), (0, -1, 0)),
    ],
)
def test_helix_frame_is_placed_on_the_axis(direction, x_dir, y_dir):
    origin = (1, 2, 3)
    helix = Helix(Axis(Point(*origin), Vector(*direction)), 1, 0)
    assert near(helix.point_at(0), add((1, origin), (1, x_dir)))
    assert near(helix.point_at(HALF_PI), add((1, origin), (1, y_dir)))
    assert helix.axis.origin.as_tuple() == origin
    assert near(helix.axis.direction, direction)


def test_helix_points_rise_by_the_pitch_per_turn():
    helix = Helix(axis=Z, radius=1, pitch=2)
    for t, expected in [(0, (-1, 0, 0)), (HALF_PI, (0, -1, 0.5)), (2 * math.pi, (-1, 0, 2)), (-math.pi, (1, 0, -1))]:
        assert near(helix.point_at(t), expected)
    assert helix.point_at(t=HALF_PI).as_tuple() == helix.point_at(HALF_PI).as_tuple()
    assert (helix.radius, helix.pitch) == (1.0, 2.0)
    assert type(helix.axis) is Axis and type(helix.point_at(0)) is Point


def test_helix_point_at_is_the_formula():
    axis = Axis(Point(1, 2, 3), Vector(1, 2, 2))
    helix = Helix(axis, 1.5, 0.75)
    o = (1, 2, 3)
    x = tuple(a - b for a, b in zip(helix.point_at(0).as_tuple(), o))
    x = tuple(c / 1.5 for c in x)
    z = axis.direction.as_tuple()
    y = (z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0])
    for t in [0.3, -2.0, 40.0]:
        expected = add((1, o), (1.5 * math.cos(t), x), (1.5 * math.sin(t), y), (t * 0.75 / 6.283185307179586, z))
        assert near(helix.point_at(t), expected, 1e-12)


@pytest.mark.parametrize(
    "radius, pitch, text",
    [
        (-1, 0, "Helix(radius=-1, pitch=0)"),
        (0, -0.0, "Helix(radius=0, pitch=-0)"),
        (math.nan, math.inf, "Helix(radius=NaN, pitch=inf)"),
        (Index(), 1e21, "Helix(radius=2, pitch=1000000000000000000000)"),
        (0.1, 1e-7, "Helix(radius=0.1, pitch=0.0000001)"),
    ],
)
def test_helix_takes_any_radius_and_pitch(radius, pitch, text):
    helix = Helix(Z, radius, pitch)
    assert repr(helix) == text
    got = helix.point_at(1.0).as_tuple()
    r, h = float(radius), float(pitch)
    # The frame of the z axis: x_dir (-1, 0, 0), y_dir (0, -1, 0).
    expected = add((1, (0, 0, 0)), (r * math.cos(1.0), (-1, 0, 0)), (r * math.sin(1.0), (0, -1, 0)),
                   (1.0 * h / 6.283185307179586, (0, 0, 1)))
    for a, b in zip(got, expected):
        assert a == b or (math.isnan(a) and math.isnan(b))


@pytest.mark.parametrize(
    "direction",
    [
        Vector(0, 0, 0),
        Vector(math.nan, 0, 0),
        Vector(math.inf, 0, 0),
        Vector(0, -math.inf, math.inf),
    ],
)
def test_helix_refuses_an_axis_that_cannot_orient_a_frame(direction):
    with pytest.raises(ValueError) as raised:
        Helix(Axis(Point(0, 0, 0), direction), 1, 1)
    assert type(raised.value) is ValueError
    assert str(raised.value) == "frame direction is zero"


@pytest.mark.parametrize("direction", [Vector(1e200, 0, 0), Vector(5e-324, 0, 0)])
def test_helix_accepts_very_long_and_very_short_axis_directions(direction):
    # Their squared lengths overflow and underflow; the axis still scales them to unit.
    helix = Helix(Axis(Point(0, 0, 0), direction), 1, 1)
    assert helix.axis.direction.as_tuple() == (1, 0, 0)


def test_helix_on_an_axis_at_infinity_evaluates_without_error():
    helix = Helix(Axis(Point(math.inf, 0, math.nan), Vector(0, 0, 1)), 1, 1)
    assert helix.point_at(0).x == math.inf
    assert math.isnan(helix.point_at(0).z)


# ---- argument errors --------------------------------------------------------

HELIX = Helix(Z, 1, 2)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: Helix(Z, 1), "Helix.__new__() missing 1 required positional argument: 'pitch'"),
        (lambda: Helix(), "Helix.__new__() missing 3 required positional arguments: 'axis', 'radius', and 'pitch'"),
        (lambda: Helix(Z, 1, 2, 3), "Helix.__new__() takes 3 positional arguments but 4 were given"),
        (lambda: Helix(Z, 1, 2, axis=Z), "Helix.__new__() got multiple values for argument 'axis'"),
        (lambda: Helix(Z, 1, pitch=2, turns=3), "Helix.__new__() got an unexpected keyword argument 'turns'"),
        (lambda: Helix(Vector(0, 0, 1), 1, 2), "argument 'axis': 'Vector' object cannot be converted to 'Axis'"),
        (lambda: Helix(None, 1, 2), "argument 'axis': 'NoneType' object cannot be converted to 'Axis'"),
        (lambda: Helix(Z, "1", 2), "argument 'radius': must be real number, not str"),
        (lambda: Helix(Z, 1, [2]), "argument 'pitch': must be real number, not list"),
        (lambda: HELIX.point_at(), "Helix.point_at() missing 1 required positional argument: 't'"),
        (lambda: HELIX.point_at(1, 2), "Helix.point_at() takes 1 positional arguments but 2 were given"),
        (lambda: HELIX.point_at(u=1), "Helix.point_at() got an unexpected keyword argument 'u'"),
        (lambda: HELIX.point_at("a"), "argument 't': must be real number, not str"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert type(raised.value) is TypeError
    assert str(raised.value) == message


def test_argument_errors_of_the_probe_curves(probe):
    calls = [
        (lambda: probe.line((0, 0, 0), (1, 0, 0), 1).point_at(None), "argument 't': must be real number, not NoneType"),
        (lambda: probe.circle(WORLD, 1).point_at(), "Circle.point_at() missing 1 required positional argument: 't'"),
        (lambda: probe.ellipse(WORLD, 2, 1).point_at(t=1, s=2), "Ellipse.point_at() got an unexpected keyword argument 's'"),
        (lambda: probe.nurbs_curve(**CUBIC).point_at(t=1), "NurbsCurve.point_at() got an unexpected keyword argument 't'"),
        (lambda: probe.nurbs_curve(**CUBIC).point_at("0"), "argument 'u': must be real number, not str"),
    ]
    for call, message in calls:
        with pytest.raises(TypeError) as raised:
            call()
        assert str(raised.value) == message


def test_a_float_conversion_error_other_than_type_error_passes_unchanged():
    with pytest.raises(OverflowError):
        HELIX.point_at(10**400)


# ---- Line, Circle, Ellipse --------------------------------------------------


def test_line_runs_from_start_to_end(probe):
    line = probe.line((1, 2, 3), (0.5, 0, -1), 3)
    assert line.start.as_tuple() == (1.0, 2.0, 3.0)
    assert line.end.as_tuple() == (2.5, 2.0, 0.0)
    assert line.point_at(0).as_tuple() == line.start.as_tuple()
    assert line.point_at(1).as_tuple() == line.end.as_tuple()
    # Beyond its ends the line goes on.
    assert line.point_at(-1).as_tuple() == (-0.5, 2.0, 6.0)
    assert line.point_at(2).as_tuple() == (4.0, 2.0, -3.0)
    assert repr(line) == "Line()"


def test_line_scales_the_parameter_before_the_direction(probe):
    # o + (t·s)·d: with t = 0.1, s = 3, d = 0.7 the two roundings differ.
    line = probe.line((0, 0, 0), (0.7, 0, 0), 3)
    assert line.point_at(0.1).x == (0.1 * 3) * 0.7
    assert (0.1 * 3) * 0.7 != 0.7 * 3 * 0.1


def test_circle_points_and_plane(probe):
    circle = probe.circle(TILTED, 2)
    plane = circle.plane
    assert type(plane).__name__ == "Plane"
    assert plane.origin.as_tuple() == (1.0, -2.0, 3.0)
    assert near(plane.x_dir, (0, 0.6, 0.8)) and near(plane.y_dir, (1, 0, 0))
    normal = plane.normal.as_tuple()
    assert near(plane.normal, (0, 0.8, -0.6))
    start = circle.point_at(0)
    assert start.as_tuple() == add((1, (1, -2, 3)), (2, (0, 0.6, 0.8)))
    assert near(circle.point_at(2 * math.pi), start.as_tuple())
    for t in [0.5, math.pi, -2.5]:
        expected = add((1, (1, -2, 3)), (2 * math.cos(t), (0, 0.6, 0.8)), (2 * math.sin(t), (1, 0, 0)))
        assert near(circle.point_at(t), expected)
    assert circle.radius == 2.0
    assert circle.plane is not circle.plane and normal == circle.plane.normal.as_tuple()
    assert repr(circle) == "Circle(radius=2)"


def test_ellipse_point_at_is_the_formula(probe):
    ellipse = probe.ellipse(TILTED, 3, 0.5)
    o, x, y = TILTED
    for t in [0, 0.25, math.pi / 3, 5.0, -1.0]:
        expected = add((1, o), (3 * math.cos(t), x), (0.5 * math.sin(t), y))
        assert near(ellipse.point_at(t), expected, 0)
    assert (ellipse.major_radius, ellipse.minor_radius) == (3.0, 0.5)
    assert repr(ellipse) == "Ellipse(major_radius=3, minor_radius=0.5)"


@pytest.mark.parametrize(
    "radius, text",
    [
        (2.0, "Circle(radius=2)"),
        (0.25, "Circle(radius=0.25)"),
        (-0.0, "Circle(radius=-0)"),
        (1e21, "Circle(radius=1000000000000000000000)"),
        (1e-10, "Circle(radius=0.0000000001)"),
        (0.1 + 0.2, "Circle(radius=0.30000000000000004)"),
        (math.inf, "Circle(radius=inf)"),
    ],
)
def test_reprs_print_the_plain_number_form(probe, radius, text):
    assert repr(probe.circle(WORLD, radius)) == text


# ---- NurbsCurve -------------------------------------------------------------


def test_nurbs_curve_attributes(probe):
    curve = probe.nurbs_curve(**CUBIC)
    assert curve.degree == 3 and type(curve.degree) is int
    assert curve.domain == (0.0, 2.0) and type(curve.domain) is tuple
    assert curve.knots == [0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 2.0, 2.0, 2.0]
    assert all(type(k) is float for k in curve.knots)
    points = curve.control_points
    assert [(p.as_tuple(), w) for p, w in points] == [
        ((0.0, 0.0, 0.0), 1.0),
        ((1.0, 2.0, 0.0), 1.0),
        ((2.0, 2.0, 1.0), 2.0),
        ((3.0, 0.0, 0.0), 1.0),
        ((4.0, 0.0, 0.0), 1.0),
    ]
    assert all(type(item) is tuple and len(item) == 2 and type(item[1]) is float for item in points)
    assert repr(curve) == "NurbsCurve(degree=3)"


def test_nurbs_curve_lists_are_fresh_copies(probe):
    curve = probe.nurbs_curve(**CUBIC)
    knots = curve.knots
    knots.append(99.0)
    curve.control_points.clear()
    assert curve.knots is not knots and len(curve.knots) == 9
    assert len(curve.control_points) == 5


def test_nurbs_control_point_is_projected_from_its_homogeneous_form(probe):
    # Stored as (2, 4, 6, 2): listed as the point (1, 2, 3) with weight 2.
    curve = probe.nurbs_curve(1, [(1, 2, 3), (0, 0, 0)], [2, 1], [0, 0, 1, 1])
    point, weight = curve.control_points[0]
    assert point.as_tuple() == (1.0, 2.0, 3.0) and weight == 2.0


def test_nurbs_curve_point_at_clamps_into_the_domain(probe):
    curve = probe.nurbs_curve(**CUBIC)
    first, last = curve.point_at(0).as_tuple(), curve.point_at(2).as_tuple()
    assert first == (0.0, 0.0, 0.0) and last == (4.0, 0.0, 0.0)
    for below in [-0.5, -1e300, -math.inf]:
        assert curve.point_at(below).as_tuple() == first
    for above in [2.0000001, 7, math.inf]:
        assert curve.point_at(u=above).as_tuple() == last
    # The middle point pulls the curve: weight 2 against 1 at u = 1.
    heavy = probe.nurbs_curve(**{**CUBIC, "weights": [1, 1, 4, 1, 1]})
    assert heavy.point_at(1).z > curve.point_at(1).z > 0
    assert is_nan(curve.point_at(math.nan))


def test_nurbs_curve_domain_of_an_unclamped_knot_vector(probe):
    curve = probe.nurbs_curve(2, [(0, 0, 0), (1, 1, 0), (2, 0, 0), (3, 1, 0)], [1, 1, 1, 1], [0, 1, 2, 3, 4, 5, 6])
    assert curve.domain == (2.0, 4.0)
    assert curve.point_at(0).as_tuple() == curve.point_at(2).as_tuple()


@pytest.mark.parametrize(
    "arguments, message",
    [
        (dict(CUBIC, knots=[0, 0, 0, 1, 2, 2, 2, 2]), "knot count mismatch: expected 9 (= n + p + 1), got 8"),
        (dict(CUBIC, knots=[0, 0, 0, 0, math.nan, 2, 2, 2, 2]), "knots must be finite"),
        (dict(CUBIC, weights=[1, 1, math.inf, 1, 1]), "weights must be finite"),
        (dict(CUBIC, points=[(0, 0, 0), (1, 2, 0), (2, math.nan, 1), (3, 0, 0), (4, 0, 0)]), "control points must be finite"),
    ],
)
def test_probe_refuses_nurbs_data_the_kernel_refuses(probe, arguments, message):
    with pytest.raises(ValueError) as raised:
        probe.nurbs_curve(**arguments)
    assert str(raised.value) == message


# ---- hostile parameters -----------------------------------------------------


def hostile_curves(probe):
    return [
        HELIX,
        Helix(Z, math.nan, math.inf),
        probe.line((0, 0, 0), (1, 0, 0), 1),
        probe.line((1e308, 0, 0), (1e308, 0, 0), 1e308),
        probe.circle(TILTED, 2),
        probe.circle(WORLD, math.nan),
        probe.ellipse(WORLD, math.inf, 0),
        probe.helix(TILTED, 1, 1),
        probe.nurbs_curve(**CUBIC),
        # Zero and negative weights are stored as given.
        probe.nurbs_curve(2, [(0, 0, 0), (1, 1, 0), (2, 0, 0)], [1, 0, -1], [0, 0, 0, 1, 1, 1]),
        probe.nurbs_curve(0, [(1, 2, 3)], [1], [0, 1]),
    ]


@pytest.mark.parametrize("t", [0.0, -0.0, 1e-300, 1e308, -1e308, math.inf, -math.inf, math.nan, 2**53])
def test_any_parameter_evaluates_without_error(probe, t):
    for curve in hostile_curves(probe):
        point = curve.point_at(t)
        assert type(point).__name__ == "Point"


def test_attributes_of_degenerate_curves_read_without_error(probe):
    for curve in hostile_curves(probe):
        for name in [n for n, v in vars(type(curve)).items() if isinstance(v, types.GetSetDescriptorType)]:
            getattr(curve, name)
        repr(curve)


# ---- release ----------------------------------------------------------------


def test_released_curves_give_back_their_reference_to_the_class(probe):
    def churn():
        for _ in range(100):
            Helix(Z, 1, 2).point_at(1)
            probe.nurbs_curve(**CUBIC).control_points
            probe.circle(WORLD, 1).plane

    churn()
    classes = [Helix, type(probe.nurbs_curve(**CUBIC)), type(probe.circle(WORLD, 1))]
    before = [sys.getrefcount(c) for c in classes]
    churn()
    assert [sys.getrefcount(c) for c in classes] == before
