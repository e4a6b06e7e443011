"""The surface classes Plane, Cylinder, Sphere, Cone, Torus, RuledSurface,
SurfaceOfRevolution and NurbsSurface: class objects, the Plane constructor,
its static methods and refusals, points, normals, attributes and reprs.

Only Plane can be made from Python; the other kinds come from models, so the
tests build them with the probe, whose classes are its own copies of
tolm.core's (same names and tables, distinct class objects)."""

import math
import sys
import types

import pytest

import tolm.core
from tolm.core import (
    Cone,
    Cylinder,
    NurbsSurface,
    Plane,
    Point,
    RuledSurface,
    Sphere,
    SurfaceOfRevolution,
    Torus,
    Vector,
)
from helpers import add, is_nan, near

ORIGIN = Point(0, 0, 0)
WORLD = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]
# A frame off the world axes: origin (1, -2, 3), x along (0, 0.6, 0.8), y along
# world x, so z is (0, 0.8, -0.6).
TILTED = [(1, -2, 3), (0, 0.6, 0.8), (1, 0, 0)]
TILTED_Z = (0, 0.8, -0.6)
# Bilinear, 3 points along u by 2 rows along v, the last point lifted.
BILINEAR = dict(
    degree_u=1,
    degree_v=1,
    nu=3,
    nv=2,
    points=[(0, 0, 0), (1, 0, 0), (2, 0, 0), (0, 1, 0), (1, 1, 0), (2, 1, 1)],
    weights=[1, 1, 1, 1, 1, 2],
    knots_u=[0, 0, 0.5, 1, 1],
    knots_v=[0, 0, 1, 1],
)


def radial(frame, u):
    """c = cos u·X + sin u·Y of a [origin, x, y] frame."""
    return add((math.cos(u), frame[1]), (math.sin(u), frame[2]))


# ---- class objects ----------------------------------------------------------

REVOLVED = ["origin", "x_dir", "axis"]
CLASSES = [
    # class, methods, attributes, text signature
    (Plane, ["xy", "xz", "yz", "point_at", "normal_at"], ["origin", "x_dir", "y_dir", "normal"], "(origin, x_dir, normal)"),
    (Cylinder, ["point_at", "normal_at"], REVOLVED + ["radius"], None),
    (Sphere, ["point_at", "normal_at"], REVOLVED + ["radius"], None),
    (Cone, ["point_at", "normal_at"], REVOLVED + ["reference_radius", "half_angle", "apex_parameter"], None),
    (Torus, ["point_at", "normal_at"], REVOLVED + ["major_radius", "minor_radius"], None),
    (RuledSurface, ["point_at", "normal_at"], ["curve", "direction"], None),
    (SurfaceOfRevolution, ["point_at", "normal_at"], ["curve", "origin", "axis"], None),
    (
        NurbsSurface,
        ["point_at", "normal_at"],
        ["degree_u", "degree_v", "domain_u", "domain_v", "knots_u", "knots_v", "control_points"],
        None,
    ),
]


@pytest.mark.parametrize("cls, methods, attributes, signature", CLASSES)
def test_class_objects(cls, methods, attributes, signature):
    assert cls.__module__ == "tolm"
    assert cls.__qualname__ == cls.__name__
    assert getattr(tolm.core, cls.__name__) is cls
    assert cls.__text_signature__ == signature
    assert cls.__doc__ == ("" if signature else None)
    members = vars(cls)
    assert [n for n, v in members.items() if not n.startswith("_") and not isinstance(v, types.GetSetDescriptorType)] == methods
    assert [n for n, v in members.items() if isinstance(v, types.GetSetDescriptorType)] == attributes
    assert all(members[n].__doc__ is None for n in attributes)
    assert cls.point_at.__text_signature__ == "($self, u, v)"
    assert cls.normal_at.__text_signature__ == ("($self, _u, _v)" if cls is Plane else "($self, u, v)")
    assert cls.point_at.__doc__ is None and cls.normal_at.__doc__ is None


def test_plane_static_methods():
    for name in ["xy", "xz", "yz"]:
        method = getattr(Plane, name)
        assert method.__text_signature__ == "()" and method.__doc__ is None
        assert type(vars(Plane)[name]) is staticmethod


def test_surfaces_are_registered_after_the_curves_in_kind_order():
    names = tolm.core.__all__
    start = names.index("NurbsCurve") + 1
    assert names[start : start + 8] == [
        "Plane", "Cylinder", "Sphere", "Cone", "Torus", "RuledSurface", "SurfaceOfRevolution", "NurbsSurface",
    ]  # fmt: skip


@pytest.mark.parametrize("cls", [Cylinder, Sphere, Cone, Torus, RuledSurface, SurfaceOfRevolution, NurbsSurface])
def test_surfaces_without_constructor(cls):
    for call in [lambda: cls(), lambda: cls(1, 2), lambda: cls.__new__(cls)]:
        with pytest.raises(TypeError) as raised:
            call()
        assert str(raised.value) == f"No constructor defined for {cls.__name__}"


@pytest.mark.parametrize("cls", [c for c, *_ in CLASSES])
def test_surface_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


# ---- Plane ------------------------------------------------------------------


@pytest.mark.parametrize(
    "plane, origin, x_dir, y_dir, normal",
    [
        (Plane(Point(1, 2, 3), Vector(2, 0, 0), Vector(0, 0, 5)), (1, 2, 3), (1, 0, 0), (0, 1, 0), (0, 0, 1)),
        (Plane(origin=ORIGIN, normal=Vector(1, 0, 0), x_dir=Vector(0, 3, 0)), (0, 0, 0), (0, 1, 0), (0, 0, 1), (1, 0, 0)),
        (Plane.xy(), (0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)),
        (Plane.xz(), (0, 0, 0), (1, 0, 0), (0, 0, 1), (0, -1, 0)),
        (Plane.yz(), (0, 0, 0), (0, 1, 0), (0, 0, 1), (1, 0, 0)),
    ],
)
def test_plane_frames(plane, origin, x_dir, y_dir, normal):
    got = [plane.origin, plane.x_dir, plane.y_dir, plane.normal]
    assert [type(v).__name__ for v in got] == ["Point", "Vector", "Vector", "Vector"]
    assert [v.as_tuple() for v in got] == [origin, x_dir, y_dir, normal]
    # Zero components keep their sign: y = normal × x has no -0 in it.
    assert [repr(v) for v in got[1:]] == [repr(Vector(*c)) for c in (x_dir, y_dir, normal)]
    assert repr(plane) == "Plane()"


def test_plane_evaluation():
    plane = Plane(Point(1, -2, 3), Vector(0, 0.6, 0.8), Vector(0, 0.8, -0.6))
    x, y = plane.x_dir.as_tuple(), plane.y_dir.as_tuple()
    for u, v in [(0, 0), (2, -3), (0.1, 1e6)]:
        assert plane.point_at(u, v).as_tuple() == add((1, (1, -2, 3)), (u, x), (v, y))
    normal = plane.normal.as_tuple()
    for u, v in [(0, 0), (1e300, -7), (math.nan, math.inf)]:
        assert plane.normal_at(u, v).as_tuple() == normal
    assert plane.normal_at(_v=1, _u=2).as_tuple() == normal
    assert plane.point_at(v=1, u=0).as_tuple() == plane.point_at(0, 1).as_tuple()


@pytest.mark.parametrize(
    "x_dir, normal, message",
    [
        (Vector(0, 0, 0), Vector(0, 0, 1), "frame direction is zero"),
        (Vector(1, 0, 0), Vector(0, 0, 1e-9), "frame direction is zero"),
        (Vector(math.nan, 0, 0), Vector(0, 0, 1), "frame direction is zero"),
        (Vector(1, 0, 0), Vector(0, 0, math.inf), "frame direction is zero"),
        (Vector(0, 0, 0), Vector(0, 0, 0), "frame direction is zero"),
        (Vector(1, 0, 0), Vector(1, 0, 1e-12), "frame directions are parallel"),
        (Vector(1, 0, 0), Vector(-4, 0, 0), "frame directions are parallel"),
        (Vector(1, 0, 0), Vector(1e-6, 0, 1), "frame directions are not perpendicular"),
        (Vector(1, 1, 0), Vector(0, 1, 1), "frame directions are not perpendicular"),
    ],
)
def test_plane_refuses_directions_that_make_no_frame(x_dir, normal, message):
    with pytest.raises(ValueError) as raised:
        Plane(ORIGIN, x_dir, normal)
    assert type(raised.value) is ValueError
    assert str(raised.value) == message


def test_plane_takes_long_directions():
    # Squared lengths that overflow are still directions.
    plane = Plane(ORIGIN, Vector(1e200, 0, 0), Vector(0, 0, 3e300))
    assert plane.x_dir.as_tuple() == (1.0, 0.0, 0.0) and plane.normal.as_tuple() == (0.0, 0.0, 1.0)


PLANE = Plane.xy()


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: Plane(ORIGIN, Vector(1, 0, 0)), "Plane.__new__() missing 1 required positional argument: 'normal'"),
        (lambda: Plane(), "Plane.__new__() missing 3 required positional arguments: 'origin', 'x_dir', and 'normal'"),
        (lambda: Plane(ORIGIN, Vector(1, 0, 0), Vector(0, 0, 1), 1), "Plane.__new__() takes 3 positional arguments but 4 were given"),
        (lambda: Plane(ORIGIN, Vector(1, 0, 0), z_dir=Vector(0, 0, 1)), "Plane.__new__() got an unexpected keyword argument 'z_dir'"),
        (lambda: Plane((0, 0, 0), Vector(1, 0, 0), Vector(0, 0, 1)), "argument 'origin': 'tuple' object cannot be converted to 'Point'"),
        (lambda: Plane(ORIGIN, Point(1, 0, 0), Vector(0, 0, 1)), "argument 'x_dir': 'Point' object cannot be converted to 'Vector'"),
        (lambda: Plane(ORIGIN, Vector(1, 0, 0), None), "argument 'normal': 'NoneType' object cannot be converted to 'Vector'"),
        (lambda: PLANE.point_at(1), "Plane.point_at() missing 1 required positional argument: 'v'"),
        (lambda: PLANE.point_at(1, "2"), "argument 'v': must be real number, not str"),
        (lambda: PLANE.normal_at("a", 1), "argument '_u': must be real number, not str"),
        (lambda: PLANE.normal_at(1, None), "argument '_v': must be real number, not NoneType"),
        (lambda: PLANE.normal_at(u=1, v=2), "Plane.normal_at() got an unexpected keyword argument 'u'"),
        (lambda: PLANE.normal_at(1, _u=2), "Plane.normal_at() got multiple values for argument '_u'"),
        (lambda: PLANE.normal_at(1, 2, 3), "Plane.normal_at() takes 2 positional arguments but 3 were given"),
        (lambda: Plane.xy(1), "Plane.xy() takes no arguments (1 given)"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert type(raised.value) is TypeError
    assert str(raised.value) == message


def test_argument_errors_of_the_probe_surfaces(probe):
    calls = [
        (lambda: probe.cylinder(WORLD, 1).point_at(1), "Cylinder.point_at() missing 1 required positional argument: 'v'"),
        (lambda: probe.sphere(WORLD, 1).normal_at("0", 0), "argument 'u': must be real number, not str"),
        (lambda: probe.cone(WORLD, 1, 0.5).normal_at(0, v=[]), "argument 'v': must be real number, not list"),
        (lambda: probe.torus(WORLD, 2, 1).normal_at(_u=0, _v=0), "Torus.normal_at() got an unexpected keyword argument '_u'"),
        (lambda: probe.nurbs_surface(**BILINEAR).point_at(0, 0, 0), "NurbsSurface.point_at() takes 2 positional arguments but 3 were given"),
    ]
    for call, message in calls:
        with pytest.raises(TypeError) as raised:
            call()
        assert str(raised.value) == message


def test_results_are_fresh_objects():
    plane = Plane.xz()
    assert plane.normal is not plane.normal
    assert Plane.xy() is not Plane.xy()
    assert type(plane.origin) is Point and type(plane.normal_at(0, 0)) is Vector


# ---- the frame-based surfaces of revolution ---------------------------------


def test_frame_based_attributes(probe):
    surfaces = [probe.cylinder(TILTED, 2), probe.sphere(TILTED, 2), probe.cone(TILTED, 2, 0.5), probe.torus(TILTED, 2, 1)]
    for surface in surfaces:
        assert surface.origin.as_tuple() == (1.0, -2.0, 3.0)
        assert near(surface.x_dir, (0, 0.6, 0.8))
        assert type(surface.axis).__name__ == "Vector" and near(surface.axis, TILTED_Z)
        assert not hasattr(surface, "y_dir")


def test_cylinder(probe):
    cylinder = probe.cylinder(TILTED, 2)
    o = TILTED[0]
    for u, v in [(0, 0), (1.0, 3), (-2.5, -1)]:
        expected = add((1, o), (2, radial(TILTED, u)), (v, TILTED_Z))
        assert near(cylinder.point_at(u, v), expected)
        assert near(cylinder.normal_at(u, v), radial(TILTED, u))
    # u exactly 0 takes no trigonometry: the point is o + r·x exactly.
    assert cylinder.point_at(0, 0).as_tuple() == add((1, o), (2, TILTED[1]))
    # The same normal all along the generator, bit for bit.
    assert len({cylinder.normal_at(0.7, v).as_tuple() for v in [-5, 0, 1e6]}) == 1
    assert near(probe.cylinder(WORLD, -1).normal_at(0.3, 0), [-c for c in radial(WORLD, 0.3)])
    assert is_nan(probe.cylinder(WORLD, 0).normal_at(0.3, 0))
    assert cylinder.radius == 2.0 and repr(cylinder) == "Cylinder(radius=2)"


def test_sphere(probe):
    sphere = probe.sphere(TILTED, 3)
    for u, v in [(0, 0), (1.0, 0.5), (4.0, -1.2)]:
        expected = add((1, TILTED[0]), (3 * math.cos(v), radial(TILTED, u)), (3 * math.sin(v), TILTED_Z))
        assert near(sphere.point_at(u, v), expected)
        assert near(sphere.normal_at(u, v), add((math.cos(v), radial(TILTED, u)), (math.sin(v), TILTED_Z)))
    assert near(sphere.normal_at(1.3, math.pi / 2), sphere.axis.as_tuple())
    # The normal does not depend on the radius, even a negative one.
    assert probe.sphere(TILTED, -7).normal_at(1, 0.5).as_tuple() == sphere.normal_at(1, 0.5).as_tuple()
    assert repr(sphere) == "Sphere(radius=3)"


def test_cone(probe):
    cone = probe.cone(WORLD, 1, math.pi / 6)
    assert abs(cone.apex_parameter - -2) < 1e-12
    assert probe.cone(WORLD, 1, 0).apex_parameter is None
    assert probe.cone(WORLD, 1, 1e-10).apex_parameter is None
    assert probe.cone(WORLD, 1, math.nan).apex_parameter is None
    sa, ca = math.sin(math.pi / 6), math.cos(math.pi / 6)
    for u, v in [(0, 0), (1.0, 2), (2.0, -3)]:
        expected = add((1, (0, 0, 0)), (1 + v * sa, radial(WORLD, u)), (v * ca, (0, 0, 1)))
        assert near(cone.point_at(u, v), expected)
    # Beyond the apex (local radius -0.5) the normal turns round; at the apex
    # itself (local radius 0) it does not.
    at_reference = cone.normal_at(0.4, 0).as_tuple()
    assert near(cone.normal_at(0.4, -3), [-c for c in at_reference])
    assert cone.normal_at(0.4, -2).as_tuple() == at_reference
    assert near(cone.normal_at(0.4, 0), add((ca, radial(WORLD, 0.4)), (-sa, (0, 0, 1))))
    assert (cone.reference_radius, cone.half_angle) == (1.0, math.pi / 6)
    assert repr(probe.cone(WORLD, 2.5, 0.25)) == "Cone(reference_radius=2.5, half_angle=0.25)"


def test_torus(probe):
    torus = probe.torus(TILTED, 5.0, 1.5)
    for u, v in [(0, 0), (1.0, 2.0), (-3.0, 4.0)]:
        expected = add((1, TILTED[0]), (5 + 1.5 * math.cos(v), radial(TILTED, u)), (1.5 * math.sin(v), TILTED_Z))
        assert near(torus.point_at(u, v), expected)
        assert near(torus.normal_at(u, v), add((math.cos(v), radial(TILTED, u)), (math.sin(v), TILTED_Z)))
    assert probe.torus(TILTED, 1, 3).normal_at(1, 2).as_tuple() == torus.normal_at(1, 2).as_tuple()
    assert (torus.major_radius, torus.minor_radius) == (5.0, 1.5)
    assert repr(torus) == "Torus(major_radius=5, minor_radius=1.5)"


# ---- swept surfaces ---------------------------------------------------------


def test_ruled_surface(probe):
    curve = probe.circle(WORLD, 2)
    ruled = probe.ruled(curve, (0, 0, 3))
    assert type(ruled.curve).__name__ == "Circle" and repr(ruled.curve) == "Circle(radius=2)"
    assert ruled.curve is not ruled.curve
    assert ruled.direction.as_tuple() == (0.0, 0.0, 3.0)
    for u, v in [(0, 0), (1.0, 0.5), (2.0, 1)]:
        assert ruled.point_at(u, v).as_tuple() == add((1, curve.point_at(u).as_tuple()), (v, (0, 0, 3)))
        # C′(u) × D points out of the circle.
        assert near(ruled.normal_at(u, v), radial(WORLD, u))
    assert len({ruled.normal_at(1.0, v).as_tuple() for v in [0, 0.5, 7]}) == 1
    assert repr(ruled) == "RuledSurface()"


def test_ruled_surface_of_a_line_along_its_direction_has_the_fallback_normal(probe):
    ruled = probe.ruled(probe.line((1, 1, 1), (2, 0, 0), 1), (5, 0, 0))
    for u, v in [(0, 0), (3, -1), (math.nan, 0)]:
        normal = ruled.normal_at(u, v).as_tuple()
        assert normal == (0.0, 0.0, 1.0) or math.isnan(u)
    assert type(ruled.curve).__name__ == "Line" and ruled.curve.end.as_tuple() == (3.0, 1.0, 1.0)


def test_surface_of_revolution(probe):
    # The segment from (1, 0, 0) to (1, 0, 2) turned about the z axis: a cylinder.
    revolved = probe.revolution(probe.line((1, 0, 0), (0, 0, 2), 1), (0, 0, 0), (0, 0, 1))
    assert type(revolved.curve).__name__ == "Line"
    assert revolved.origin.as_tuple() == (0.0, 0.0, 0.0)
    assert type(revolved.axis).__name__ == "Vector" and revolved.axis.as_tuple() == (0.0, 0.0, 1.0)
    for u, v in [(0, 0), (0.5, math.pi / 2), (1, -2.0)]:
        assert near(revolved.point_at(u, v), add((1, radial(WORLD, v)), (2 * u, (0, 0, 1))))
        # S_u × S_v with S_u up the profile and S_v round the axis: inwards.
        assert near(revolved.normal_at(u, v), [-c for c in radial(WORLD, v)])
    # v exactly 0 leaves the profile point where it is.
    assert revolved.point_at(0.25, 0).as_tuple() == (1.0, 0.0, 0.5)
    assert repr(revolved) == "SurfaceOfRevolution()"


def test_surface_of_revolution_on_the_axis_has_the_axis_as_normal(probe):
    # A profile that starts on the axis: its point at u = 0 does not move.
    axis = (0, 0.6, 0.8)
    profile = probe.line((0, 0, 0), (1, 0, 0), 1)
    revolved = probe.revolution(profile, (0, 0, 0), axis)
    for v in [0, 1, math.pi, 5]:
        assert revolved.normal_at(0, v).as_tuple() == axis
    # An unnormalised axis is kept as stored.
    long_axis = probe.revolution(profile, (0, 0, 0), (0, 0, 4))
    assert long_axis.normal_at(0, 2).as_tuple() == (0.0, 0.0, 4.0)
    assert long_axis.axis.as_tuple() == (0.0, 0.0, 4.0)


def test_swept_surfaces_hand_out_every_curve_kind(probe):
    curves = [
        probe.line((0, 0, 0), (1, 0, 0), 1),
        probe.circle(WORLD, 1),
        probe.ellipse(WORLD, 2, 1),
        probe.helix(WORLD, 1, 1),
        probe.nurbs_curve(2, [(1, 0, 0), (2, 0, 1), (1, 0, 2)], [1, 1, 1], [0, 0, 0, 1, 1, 1]),
    ]
    for curve in curves:
        for surface in [probe.ruled(curve, (0, 0, 1)), probe.revolution(curve, (0, 0, 0), (0, 0, 1))]:
            copy = surface.curve
            assert type(copy) is type(curve)
            assert copy.point_at(0.5).as_tuple() == curve.point_at(0.5).as_tuple()


# ---- NurbsSurface -----------------------------------------------------------


def test_nurbs_surface_attributes(probe):
    surface = probe.nurbs_surface(**BILINEAR)
    assert (surface.degree_u, surface.degree_v) == (1, 1) and type(surface.degree_u) is int
    assert surface.domain_u == (0.0, 1.0) and surface.domain_v == (0.0, 1.0)
    assert surface.knots_u == [0.0, 0.0, 0.5, 1.0, 1.0] and surface.knots_v == [0.0, 0.0, 1.0, 1.0]
    rows = surface.control_points
    assert len(rows) == 2 and all(len(row) == 3 for row in rows)
    assert [[(p.as_tuple(), w) for p, w in row] for row in rows] == [
        [((0.0, 0.0, 0.0), 1.0), ((1.0, 0.0, 0.0), 1.0), ((2.0, 0.0, 0.0), 1.0)],
        [((0.0, 1.0, 0.0), 1.0), ((1.0, 1.0, 0.0), 1.0), ((2.0, 1.0, 1.0), 2.0)],
    ]
    rows[0].clear()
    assert len(surface.control_points[0]) == 3
    assert repr(surface) == "NurbsSurface(degree_u=1, degree_v=1)"


def test_nurbs_surface_clamps_each_parameter_by_itself(probe):
    surface = probe.nurbs_surface(**BILINEAR)
    assert surface.point_at(0, 0).as_tuple() == (0.0, 0.0, 0.0)
    assert surface.point_at(1, 1).as_tuple() == (2.0, 1.0, 1.0)
    for (u, v), (cu, cv) in [((-1, 0.5), (0, 0.5)), ((0.25, 9), (0.25, 1)), ((math.inf, -math.inf), (1, 0)), ((2, 2), (1, 1))]:
        assert surface.point_at(u, v).as_tuple() == surface.point_at(cu, cv).as_tuple()
        assert surface.normal_at(u, v).as_tuple() == surface.normal_at(cu, cv).as_tuple()
    assert near(surface.normal_at(0.25, 0.5), (0, 0, 1))
    assert is_nan(surface.point_at(math.nan, 0.5))


def test_nurbs_surface_normal_at_a_collapsed_edge_is_not_finite(probe):
    # The whole v = 0 row collapsed into one point: S_u vanishes there.
    surface = probe.nurbs_surface(
        1, 1, 2, 2, [(0, 0, 0), (0, 0, 0), (0, 1, 0), (1, 1, 0)], [1, 1, 1, 1], [0, 0, 1, 1], [0, 0, 1, 1]
    )
    assert not all(math.isfinite(c) for c in surface.normal_at(0.5, 0).as_tuple())
    assert near(surface.normal_at(0.5, 1), (0, 0, 1))


def test_bicubic_nurbs_surface_repr(probe):
    points = [(i, j, 0) for j in range(4) for i in range(4)]
    knots = [0, 0, 0, 0, 1, 1, 1, 1]
    surface = probe.nurbs_surface(3, 3, 4, 4, points, [1] * 16, knots, knots)
    assert repr(surface) == "NurbsSurface(degree_u=3, degree_v=3)"
    assert near(surface.point_at(0.5, 0.5), (1.5, 1.5, 0))


# ---- hostile parameters -----------------------------------------------------


def hostile_surfaces(probe):
    zero_weight_curve = probe.nurbs_curve(2, [(0, 0, 0), (1, 1, 0), (2, 0, 0)], [1, 0, 1], [0, 0, 0, 1, 1, 1])
    return [
        Plane.xy(),
        Plane(Point(math.inf, 0, math.nan), Vector(1, 0, 0), Vector(0, 0, 1)),
        probe.cylinder(TILTED, 2),
        probe.cylinder(WORLD, 0),
        probe.sphere(WORLD, math.nan),
        probe.cone(WORLD, 1, math.pi / 2),
        probe.cone(WORLD, -math.inf, math.inf),
        probe.torus(WORLD, 0, 0),
        probe.ruled(probe.circle(WORLD, 1), (0, 0, 0)),
        probe.ruled(zero_weight_curve, (0, 0, 1)),
        probe.revolution(probe.helix(WORLD, 1, 1), (0, 0, 0), (0, 0, 0)),
        probe.revolution(zero_weight_curve, (1e308, 0, 0), (0, 1e308, 0)),
        probe.nurbs_surface(**BILINEAR),
        probe.nurbs_surface(**{**BILINEAR, "weights": [1, 0, -1, 1, 0, 1]}),
        probe.nurbs_surface(0, 0, 1, 1, [(1, 2, 3)], [1], [0, 1], [0, 1]),
    ]


VALUES = [0.0, -0.0, 1e-300, 1e308, -1e308, math.inf, -math.inf, math.nan]


@pytest.mark.parametrize("u", VALUES)
def test_any_parameters_evaluate_without_error(probe, u):
    for surface in hostile_surfaces(probe):
        for v in VALUES:
            assert type(surface.point_at(u, v)).__name__ == "Point"
            assert type(surface.normal_at(u, v)).__name__ == "Vector"


def test_attributes_of_degenerate_surfaces_read_without_error(probe):
    for surface in hostile_surfaces(probe):
        for name in [n for n, v in vars(type(surface)).items() if isinstance(v, types.GetSetDescriptorType)]:
            getattr(surface, name)
        repr(surface)


# ---- release ----------------------------------------------------------------


def test_released_surfaces_give_back_their_reference_to_the_class(probe):
    def churn():
        for _ in range(100):
            Plane(ORIGIN, Vector(1, 0, 0), Vector(0, 0, 1)).normal_at(0, 0)
            Plane.yz()
            probe.revolution(probe.nurbs_curve(1, [(1, 0, 0), (1, 0, 1)], [1, 1], [0, 0, 1, 1]), (0, 0, 0), (0, 0, 1)).curve
            probe.nurbs_surface(**BILINEAR).control_points

    churn()
    classes = [Plane, type(probe.revolution(probe.circle(WORLD, 1), (0, 0, 0), (0, 0, 1))), type(probe.nurbs_surface(**BILINEAR))]
    before = [sys.getrefcount(c) for c in classes]
    churn()
    assert [sys.getrefcount(c) for c in classes] == before


# ---- the plane argument of the builders --------------------------------------


def test_plane_argument_gives_the_whole_frame(probe):
    plane = probe.circle(TILTED, 1).plane
    origin, x, y, z = probe.plane_frame(plane)
    assert origin == (1.0, -2.0, 3.0)
    assert near(Vector(*x), (0, 0.6, 0.8)) and near(Vector(*y), (1, 0, 0)) and near(Vector(*z), TILTED_Z)
    for wrong, name in [(1, "int"), (probe.cylinder(WORLD, 1), "Cylinder"), (Plane.xy(), "Plane")]:
        with pytest.raises(TypeError) as raised:
            probe.plane_frame(wrong)
        # tolm.core's Plane is not the probe's class of that name.
        assert str(raised.value) == f"argument 'plane': '{name}' object cannot be converted to 'Plane'"
