"""Axis and Frame: normalising construction, the frame checks, placing and
locating points."""

import math

import pytest

from tolm.core import Axis, Frame, Point, Vector
from helpers import near

ORIGIN = Point(0, 0, 0)


@pytest.mark.parametrize(
    "axis, origin, direction",
    [
        (Axis(Point(1, 2, 3), Vector(0, 0, 5)), (1, 2, 3), (0, 0, 1)),
        (Axis(origin=ORIGIN, direction=Vector(3, 0, -4)), (0, 0, 0), (0.6, 0, -0.8)),
        (Axis.from_points(Point(0, 0, 0), Point(0, 3, 4)), (0, 0, 0), (0, 0.6, 0.8)),
        (Axis.from_points(end=Point(1, 1, 1), start=Point(1, 1, -1)), (1, 1, -1), (0, 0, 1)),
        # Lengths whose square overflows or underflows still give a unit direction.
        (Axis(ORIGIN, Vector(1e200, 0, 0)), (0, 0, 0), (1, 0, 0)),
        (Axis(ORIGIN, Vector(0, -3e-170, 4e-170)), (0, 0, 0), (0, -0.6, 0.8)),
    ],
)
def test_axis_direction_is_normalised(axis, origin, direction):
    assert axis.origin.as_tuple() == origin
    assert near(axis.direction, direction)


@pytest.mark.parametrize(
    "make",
    [
        lambda: Axis(ORIGIN, Vector(0, 0, 0)),
        lambda: Axis.from_points(Point(1, 2, 3), Point(1, 2, 3)),
    ],
)
def test_axis_with_zero_direction_is_not_refused(make):
    assert all(math.isnan(c) for c in make().direction.as_tuple())


@pytest.mark.parametrize(
    "axis, point, foot",
    [
        (Axis(ORIGIN, Vector(0, 0, 1)), Point(5, 7, 9), (0, 0, 9)),
        (Axis(Point(1, 1, 0), Vector(1, 1, 0)), Point(3, 1, 5), (2, 2, 0)),
        (Axis(Point(1, 2, 3), Vector(0, 0, 0)), Point(5, 5, 5), (math.nan,) * 3),
    ],
)
def test_axis_project_is_the_foot_of_the_perpendicular(axis, point, foot):
    got = axis.project(point).as_tuple()
    if math.isnan(foot[0]):
        assert all(math.isnan(c) for c in got)
    else:
        assert all(abs(a - b) < 1e-12 for a, b in zip(got, foot))


@pytest.mark.parametrize(
    "make, axes",
    [
        (lambda: Frame(ORIGIN, Vector(2, 0, 0), Vector(0, 3, 0)), [(1, 0, 0), (0, 1, 0), (0, 0, 1)]),
        (lambda: Frame.from_xy(ORIGIN, Vector(0, 2, 0), Vector(0, 0, 3)), [(0, 1, 0), (0, 0, 1), (1, 0, 0)]),
        (lambda: Frame.from_xz(ORIGIN, Vector(1, 0, 0), Vector(0, 0, 1)), [(1, 0, 0), (0, 1, 0), (0, 0, 1)]),
        (lambda: Frame.from_xz(ORIGIN, Vector(0, 1, 0), Vector(1, 0, 0)), [(0, 1, 0), (0, 0, 1), (1, 0, 0)]),
        (lambda: Frame.from_yz(ORIGIN, Vector(0, 1, 0), Vector(0, 0, 1)), [(1, 0, 0), (0, 1, 0), (0, 0, 1)]),
        (lambda: Frame.from_yz(ORIGIN, Vector(0, 0, 1), Vector(1, 0, 0)), [(0, 1, 0), (0, 0, 1), (1, 0, 0)]),
        (lambda: Frame.xyz(), [(1, 0, 0), (0, 1, 0), (0, 0, 1)]),
        # Just above the zero bound: 1.1e-9 squared exceeds 1e-18.
        (lambda: Frame(ORIGIN, Vector(1.1e-9, 0, 0), Vector(0, 1, 0)), [(1, 0, 0), (0, 1, 0), (0, 0, 1)]),
    ],
)
def test_frame_constructors(make, axes):
    frame = make()
    got = [frame.x_dir, frame.y_dir, frame.z_dir]
    assert all(near(v, a) for v, a in zip(got, axes))


def test_frame_keeps_y_as_normalised_without_correcting_it():
    frame = Frame(ORIGIN, Vector(1, 0, 0), Vector(1e-12, 1, 0))
    assert frame.y_dir.as_tuple() == (1e-12, 1.0, 0.0)


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda: Frame(ORIGIN, Vector(1, 0, 0), Vector(1, 1, 0)), "frame directions are not perpendicular"),
        (lambda: Frame(ORIGIN, Vector(1, 0, 0), Vector(-2, 0, 0)), "frame directions are parallel"),
        (lambda: Frame(ORIGIN, Vector(1, 0, 0), Vector(0, 0, 0)), "frame direction is zero"),
        (lambda: Frame(ORIGIN, Vector(1e-9, 0, 0), Vector(0, 1, 0)), "frame direction is zero"),
        (lambda: Frame(ORIGIN, Vector(math.nan, 0, 0), Vector(0, 1, 0)), "frame direction is zero"),
        (lambda: Frame.from_xy(ORIGIN, Vector(0, 0, 0), Vector(0, 0, 0)), "frame direction is zero"),
        (lambda: Frame.from_xz(ORIGIN, Vector(1, 0, 0), Vector(3, 0, 0)), "frame directions are parallel"),
        (lambda: Frame.from_xz(ORIGIN, Vector(1, 0, 0), Vector(1e-6, 0, 1)), "frame directions are not perpendicular"),
        (lambda: Frame.from_yz(ORIGIN, Vector(0, 0, 0), Vector(0, 0, 1)), "frame direction is zero"),
    ],
)
def test_frame_errors(make, message):
    with pytest.raises(ValueError) as raised:
        make()
    assert type(raised.value) is ValueError
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: Frame((0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)), "argument 'origin': 'tuple' object cannot be converted to 'Point'"),
        (lambda: Frame(ORIGIN, (1, 0, 0), Vector(0, 1, 0)), "argument 'x_dir': 'tuple' object cannot be converted to 'Vector'"),
        (lambda: Frame.from_yz(ORIGIN, Point(0, 1, 0), Vector(0, 0, 1)), "argument 'y_dir': 'Point' object cannot be converted to 'Vector'"),
        (lambda: Axis(Vector(0, 0, 0), Vector(0, 0, 1)), "argument 'origin': 'Vector' object cannot be converted to 'Point'"),
        (lambda: Axis.from_points(ORIGIN, None), "argument 'end': 'NoneType' object cannot be converted to 'Point'"),
        (lambda: Axis(ORIGIN, Vector(0, 0, 1)).project(Vector(1, 1, 1)), "argument 'point_to_project': 'Vector' object cannot be converted to 'Point'"),
        (lambda: Frame.xyz().point_at(Point(1, 2, 3)), "argument 'coordinates': 'Point' object cannot be converted to 'Vector'"),
        (lambda: Frame.xyz().coordinates_of(3), "argument 'point_to_locate': 'int' object cannot be converted to 'Point'"),
    ],
)
def test_arguments_of_the_wrong_class(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_point_at_and_coordinates_of_are_inverse():
    world = Frame.xyz()
    assert world.point_at(Vector(1, 2, 3)).as_tuple() == (1.0, 2.0, 3.0)
    assert world.coordinates_of(Point(1, 2, 3)).as_tuple() == (1.0, 2.0, 3.0)

    frame = Frame(Point(1, -2, 5), Vector(1, 1, 0), Vector(-1, 1, 1))
    for c in [(0, 0, 0), (1, 2, 3), (-4.5, 0.25, 8)]:
        placed = frame.point_at(Vector(*c))
        assert near(frame.coordinates_of(placed), c, 1e-12)
    # A placed unit step along x lands one unit from the origin along x_dir.
    step = frame.point_at(Vector(1, 0, 0))
    assert near(step, tuple(o + d for o, d in zip(frame.origin.as_tuple(), frame.x_dir.as_tuple())))


def test_frame_axes_and_fresh_objects():
    frame = Frame(Point(1, 2, 3), Vector(0, 0, 2), Vector(1, 0, 0))
    for axis, direction in [(frame.x_axis, frame.x_dir), (frame.y_axis, frame.y_dir), (frame.z_axis, frame.z_dir)]:
        assert axis.origin.as_tuple() == (1.0, 2.0, 3.0)
        assert axis.direction.as_tuple() == direction.as_tuple()
    assert frame.x_axis is not frame.x_axis
    assert frame.origin is not frame.origin
    assert frame.z_dir.as_tuple() == (0.0, 1.0, 0.0)


def test_axis_and_frame_show_the_default_repr():
    assert repr(Frame.xyz()).startswith("<tolm.geometry.Frame object at 0x")
    assert repr(Axis(ORIGIN, Vector(1, 0, 0))).startswith("<tolm.geometry.Axis object at 0x")
