"""Point, Vector, Point2 and Vector2: construction, coordinates, reprs."""

import math

import pytest

from tolm.core import Point, Point2, Vector, Vector2


class Index:
    def __index__(self):
        return 7


class Real:
    def __float__(self):
        return 0.5


@pytest.mark.parametrize(
    "value, text",
    [
        (Point(1, 2, 3), "Point(1, 2, 3)"),
        (Vector(0.5, -0.0, 1e-7), "Vector(0.5, -0, 0.0000001)"),
        (Point(1, 2.5, -0.0), "Point(1, 2.5, -0)"),
        (Point(math.nan, math.inf, -math.inf), "Point(NaN, inf, -inf)"),
        (Vector(1e21, 0.1 + 0.2, -1.5), "Vector(1000000000000000000000, 0.30000000000000004, -1.5)"),
        (Point(1e-10, 123456.789, -2**53), "Point(0.0000000001, 123456.789, -9007199254740992)"),
    ],
)
def test_repr_prints_the_shortest_plain_decimal(value, text):
    assert repr(value) == text


@pytest.mark.parametrize(
    "cls, args, kwargs, expected",
    [
        (Point, (1, 2, 3), {}, (1.0, 2.0, 3.0)),
        (Point, (True, 2, 3), {}, (1.0, 2.0, 3.0)),
        (Vector, (), {"z": 3, "y": 2, "x": 1}, (1.0, 2.0, 3.0)),
        (Vector, (1,), {"z": 3, "y": 2}, (1.0, 2.0, 3.0)),
        (Vector, (0, 0, 0), {}, (0.0, 0.0, 0.0)),
        (Point, (Index(), Real(), 2**60), {}, (7.0, 0.5, float(2**60))),
        (Point2, (1, 2), {}, (1.0, 2.0)),
        (Vector2, (), {"y": -0.0, "x": 4}, (4.0, -0.0)),
    ],
)
def test_construction_stores_the_coordinates_as_given(cls, args, kwargs, expected):
    value = cls(*args, **kwargs)
    got = value.as_tuple()
    assert type(got) is tuple and all(type(c) is float for c in got)
    assert got == expected
    assert [math.copysign(1, c) for c in got] == [math.copysign(1, c) for c in expected]
    names = "xyz"[: len(expected)]
    assert tuple(getattr(value, n) for n in names) == expected


def test_non_finite_coordinates_are_kept():
    p = Point(math.nan, math.inf, -math.inf)
    assert math.isnan(p.x) and p.y == math.inf and p.z == -math.inf


def test_two_dimensional_classes_show_the_default_repr():
    assert repr(Point2(1, 2)).startswith("<tolm.geometry.Point2 object at 0x")
    assert repr(Vector2(1, 2)).startswith("<tolm.geometry.Vector2 object at 0x")


def test_equality_and_hashing_are_by_identity():
    a, b = Point(1, 2, 3), Point(1, 2, 3)
    assert a != b and a == a
    assert b not in {a: 1}
    with pytest.raises(TypeError):
        a < b  # noqa: B015


@pytest.mark.parametrize("cls", [Point, Vector, Point2, Vector2])
def test_values_are_immutable(cls):
    value = cls(*range(len(cls.__text_signature__.split(","))))
    with pytest.raises(AttributeError):
        value.x = 5
    with pytest.raises(AttributeError):
        value.w = 5
    assert value.x == 0.0


def test_each_read_returns_a_new_tuple():
    p = Point(1, 2, 3)
    assert p.as_tuple() is not p.as_tuple()


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: Point(1), TypeError, "Point.__new__() missing 2 required positional arguments: 'y' and 'z'"),
        (lambda: Point2(), TypeError, "Point2.__new__() missing 2 required positional arguments: 'x' and 'y'"),
        (lambda: Vector(1, 2, 3, 4), TypeError, "Vector.__new__() takes 3 positional arguments but 4 were given"),
        (lambda: Point("a", 2, 3), TypeError, "argument 'x': must be real number, not str"),
        (lambda: Vector2(1, None), TypeError, "argument 'y': must be real number, not NoneType"),
        (lambda: Point(1, 2, z=[]), TypeError, "argument 'z': must be real number, not list"),
        (lambda: Point(10**400, 0, 0), OverflowError, "int too large to convert to float"),
    ],
)
def test_construction_errors(call, error, message):
    with pytest.raises(error) as raised:
        call()
    assert type(raised.value) is error
    assert str(raised.value) == message
