"""The class objects of the value classes: names, modules, documentation,
signatures, member tables, the refusals the interpreter makes for them, and
the release of instances."""

import inspect
import sys
import types
import weakref

import pytest

import tolm.core
from tolm.core import Axis, Frame, Point, Point2, Rigid, Vector, Vector2

CLASSES = [
    # class, text signature, doc text
    (Point2, "(x, y)", ""),
    (Vector2, "(x, y)", ""),
    (Point, "(x, y, z)", ""),
    (Vector, "(x, y, z)", ""),
    (Axis, "(origin, direction)", "A directed three-dimensional line used to place and orient geometry."),
    (Frame, "(origin, x_dir, y_dir)", "An orthonormal three-dimensional placement frame."),
    (Rigid, None, "A rigid motion that preserves distances and orientation."),
]


@pytest.mark.parametrize("cls, signature, doc", CLASSES)
def test_names_modules_and_documentation(cls, signature, doc):
    assert cls.__module__ == "tolm.geometry"
    assert cls.__qualname__ == cls.__name__
    assert getattr(tolm.core, cls.__name__) is cls
    assert cls.__text_signature__ == signature
    assert (cls.__doc__ or "") == doc


MEMBERS = [
    # class, methods in declaration order, attributes in declaration order
    (Point2, ["as_tuple"], ["x", "y"]),
    (Vector2, ["as_tuple"], ["x", "y"]),
    (Point, ["as_tuple"], ["x", "y", "z"]),
    (Vector, ["as_tuple"], ["x", "y", "z"]),
    (Axis, ["from_points", "project"], ["origin", "direction"]),
    (
        Frame,
        ["xyz", "from_xy", "from_xz", "from_yz", "point_at", "coordinates_of"],
        ["origin", "x_dir", "y_dir", "z_dir", "x_axis", "y_axis", "z_axis"],
    ),
    (Rigid, ["identity", "translation", "rotation", "between_frames", "compose", "inverse", "apply", "apply_vector"], []),
]


@pytest.mark.parametrize("cls, methods, attributes", MEMBERS)
def test_member_tables(cls, methods, attributes):
    members = vars(cls)
    got_methods = [n for n, v in members.items() if not n.startswith("_") and not isinstance(v, types.GetSetDescriptorType)]
    got_attributes = [n for n, v in members.items() if isinstance(v, types.GetSetDescriptorType)]
    assert got_methods == methods
    assert got_attributes == attributes
    assert all(members[n].__doc__ is None for n in attributes)


@pytest.mark.parametrize(
    "member, signature, doc",
    [
        (Point.as_tuple, "($self)", None),
        (Axis.from_points, "(start, end)", None),
        (Axis.project, "($self, point_to_project)", None),
        (Frame.xyz, "()", None),
        (Frame.from_xy, "(origin, x_dir, y_dir)", None),
        (Frame.from_xz, "(origin, x_dir, z_dir)", None),
        (Frame.from_yz, "(origin, y_dir, z_dir)", None),
        (Frame.point_at, "($self, coordinates)", None),
        (Frame.coordinates_of, "($self, point_to_locate)", None),
        (Rigid.identity, "()", None),
        (Rigid.translation, "(offset)", None),
        (Rigid.rotation, "(axis, angle)", None),
        (Rigid.between_frames, "(from, to)", None),
        (Rigid.compose, "($self, other)", "Applies this motion first and `other` second."),
        (Rigid.inverse, "($self)", None),
        (Rigid.apply, "($self, value)", None),
        (Rigid.apply_vector, "($self, value)", None),
    ],
)
def test_method_signatures_and_docs(member, signature, doc):
    assert member.__text_signature__ == signature
    assert member.__doc__ == doc


def test_static_methods_are_static():
    for cls, name in [(Axis, "from_points"), (Frame, "xyz"), (Frame, "from_xz"), (Rigid, "identity"), (Rigid, "rotation")]:
        assert isinstance(inspect.getattr_static(cls, name), staticmethod)
    assert inspect.signature(Frame.from_yz) == inspect.Signature(
        [inspect.Parameter(n, inspect.Parameter.POSITIONAL_OR_KEYWORD) for n in ["origin", "y_dir", "z_dir"]]
    )


def test_calling_a_class_without_constructor_is_refused():
    for call in [lambda: Rigid(), lambda: Rigid(1, 2), lambda: Rigid.__new__(Rigid)]:
        with pytest.raises(TypeError) as raised:
            call()
        assert str(raised.value) == "No constructor defined for Rigid"


@pytest.mark.parametrize("cls", [c for c, _, _ in CLASSES])
def test_classes_cannot_be_subclassed(cls):
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})


@pytest.mark.parametrize("value", [Point(1, 2, 3), Point2(1, 2), Axis(Point(0, 0, 0), Vector(1, 0, 0)), Frame.xyz(), Rigid.identity()])
def test_instances_have_no_dict_and_no_weak_references(value):
    assert not hasattr(value, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(value)
    with pytest.raises(AttributeError):
        value.anything = 1
    assert not type(value).__flags__ & (1 << 14), "no class takes part in the cyclic GC"


def test_results_are_instances_of_the_registered_classes():
    frame = Frame.xyz()
    assert type(frame.origin) is Point
    assert type(frame.x_dir) is Vector
    assert type(frame.x_axis) is Axis
    assert type(Rigid.identity().compose(Rigid.identity())) is Rigid


def churn():
    """Makes and drops instances of every value class, through constructors
    and through conversions of kernel values."""
    frame = Frame.xyz()
    motion = Rigid.translation(Vector(1, 2, 3))
    for _ in range(200):
        Point2(1, 2)
        Vector2(1, 2)
        Point(1, 2, 3)
        frame.x_axis
        frame.point_at(Vector(1, 1, 1))
        Frame.from_xz(Point(0, 0, 0), Vector(1, 0, 0), Vector(0, 0, 1))
        motion.inverse()
        motion.apply_vector(Vector(0, 0, 1))


def test_released_instances_give_back_their_reference_to_the_class():
    classes = [c for c, _, _ in CLASSES]
    churn()
    before = [sys.getrefcount(c) for c in classes]
    churn()
    after = [sys.getrefcount(c) for c in classes]
    assert after == before
