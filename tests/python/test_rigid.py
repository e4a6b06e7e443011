"""Rigid: the rigid motion's factories, composition, inverse and application.
The metamorphic checks run over a small set of motions and points."""

import math

import pytest

from tolm.core import Axis, Frame, Point, Rigid, Vector

ORIGIN = Point(0, 0, 0)
POINTS = [Point(0, 0, 0), Point(1, 0, 0), Point(1.5, -2, 3), Point(-7, 4, 0.25)]


def motions():
    return {
        "identity": Rigid.identity(),
        "translation": Rigid.translation(Vector(1, -2, 3)),
        "quarter turn about z": Rigid.rotation(Axis(ORIGIN, Vector(0, 0, 1)), math.pi / 2),
        "turn about a shifted axis": Rigid.rotation(Axis(Point(1, 2, 3), Vector(1, 1, 1)), 2.0),
        "between frames": Rigid.between_frames(
            Frame.xyz(), Frame(Point(4, 5, 6), Vector(0, 1, 0), Vector(-1, 0, 0))
        ),
    }


def near(a, b, tolerance=1e-12):
    return all(abs(x - y) <= tolerance for x, y in zip(a.as_tuple(), b.as_tuple(), strict=True))


def test_rotation_carries_points_by_the_right_hand_rule():
    quarter = Rigid.rotation(Axis(ORIGIN, Vector(0, 0, 1)), math.pi / 2)
    assert near(quarter.apply(Point(1, 0, 0)), Point(0, 1, 0))
    assert near(quarter.apply_vector(Vector(0, 1, 0)), Vector(-1, 0, 0))


def test_rotation_keeps_its_axis_line_fixed():
    axis = Axis(Point(1, 2, 3), Vector(1, 1, 1))
    motion = Rigid.rotation(axis, 2.0)
    for t in [-2.0, 0.0, 0.5, 3.0]:
        on_axis = Point(*(o + t * d for o, d in zip(axis.origin.as_tuple(), axis.direction.as_tuple())))
        assert near(motion.apply(on_axis), on_axis)


def test_translation_and_identity():
    v = Vector(1, -2, 3)
    moved = Rigid.translation(v)
    assert moved.apply(Point(1, 1, 1)).as_tuple() == (2.0, -1.0, 4.0)
    assert moved.apply_vector(Vector(5, 6, 7)).as_tuple() == (5.0, 6.0, 7.0)
    p = Point(1.5, -2, 3)
    q = Rigid.identity().apply(p)
    assert q is not p and q.as_tuple() == p.as_tuple()


@pytest.mark.parametrize("first", list(motions()))
@pytest.mark.parametrize("second", list(motions()))
def test_compose_applies_self_first_then_other(first, second):
    a, b = motions()[first], motions()[second]
    both = a.compose(b)
    for p in POINTS:
        assert near(both.apply(p), b.apply(a.apply(p)))


@pytest.mark.parametrize("name", list(motions()))
def test_inverse_undoes_the_motion_in_either_order(name):
    m = motions()[name]
    for p in POINTS:
        assert near(m.compose(m.inverse()).apply(p), p)
        assert near(m.inverse().compose(m).apply(p), p)
        assert near(m.inverse().apply(m.apply(p)), p)


def test_translation_then_rotation_turns_about_the_unshifted_axis():
    shift = Rigid.translation(Vector(1, 0, 0))
    turn = Rigid.rotation(Axis(ORIGIN, Vector(0, 0, 1)), math.pi)
    assert near(shift.compose(turn).apply(Point(1, 0, 0)), Point(-2, 0, 0))


def test_between_frames_carries_one_frame_onto_the_other():
    f = Frame(Point(1, 2, 3), Vector(1, 1, 0), Vector(-1, 1, 1))
    g = Frame.from_xz(Point(-4, 0, 2), Vector(0, 0, 1), Vector(1, 0, 0))
    m = Rigid.between_frames(f, g)
    assert near(m.apply(f.origin), g.origin)
    for a, b in [(f.x_dir, g.x_dir), (f.y_dir, g.y_dir), (f.z_dir, g.z_dir)]:
        assert near(m.apply_vector(a), b)
    itself = Rigid.between_frames(f, f)
    for p in POINTS:
        assert near(itself.apply(p), p)


def test_between_frames_at_a_half_turn_takes_the_j_branch():
    # The diagonal of R is (0, 0, -1): the first two entries tie, so the j branch
    # is taken and q = (1/sqrt 2, 1/sqrt 2, 0, 0), a half-turn about (1, 1, 0).
    g = Frame(ORIGIN, Vector(0, 1, 0), Vector(1, 0, 0))
    assert g.z_dir.as_tuple() == (0.0, 0.0, -1.0)
    m = Rigid.between_frames(Frame.xyz(), g)
    assert near(m.apply(Point(1, 0, 0)), Point(0, 1, 0))
    assert near(m.apply(Point(0, 0, 1)), Point(0, 0, -1))
    assert near(m.apply(Point(1, 1, 0)), Point(1, 1, 0))


def test_non_finite_input_propagates_without_error():
    m = Rigid.rotation(Axis(ORIGIN, Vector(0, 0, 1)), math.inf)
    assert all(math.isnan(c) for c in m.apply(Point(1, 0, 0)).as_tuple())
    t = Rigid.translation(Vector(math.nan, 0, 0))
    assert math.isnan(t.apply(ORIGIN).x)


def test_angle_conversion():
    axis = Axis(ORIGIN, Vector(0, 0, 1))
    assert near(Rigid.rotation(axis, 0).apply(Point(1, 0, 0)), Point(1, 0, 0))
    assert near(Rigid.rotation(axis=axis, angle=True).apply(Point(1, 0, 0)), Point(math.cos(1), math.sin(1), 0))


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: Rigid(), "No constructor defined for Rigid"),
        (lambda: Rigid.identity().apply(Vector(1, 0, 0)), "argument 'value': 'Vector' object cannot be converted to 'Point'"),
        (lambda: Rigid.identity().apply_vector(Point(1, 0, 0)), "argument 'value': 'Point' object cannot be converted to 'Vector'"),
        (lambda: Rigid.rotation(Axis(ORIGIN, Vector(0, 0, 1)), "1"), "argument 'angle': must be real number, not str"),
        (lambda: Rigid.rotation(Vector(0, 0, 1), 1), "argument 'axis': 'Vector' object cannot be converted to 'Axis'"),
        (lambda: Rigid.translation(offset=Point(0, 0, 0)), "argument 'offset': 'Point' object cannot be converted to 'Vector'"),
        (lambda: Rigid.between_frames(Frame.xyz(), ORIGIN), "argument 'to': 'Point' object cannot be converted to 'Frame'"),
        (lambda: Rigid.between_frames(**{"from": None, "to": Frame.xyz()}), "argument 'from': 'NoneType' object cannot be converted to 'Frame'"),
        (lambda: Rigid.identity().compose(Frame.xyz()), "argument 'other': 'Frame' object cannot be converted to 'Rigid'"),
        (lambda: Rigid.identity().compose(), "Rigid.compose() missing 1 required positional argument: 'other'"),
        (lambda: Rigid.identity().apply(ORIGIN, ORIGIN), "Rigid.apply() takes 1 positional arguments but 2 were given"),
        (lambda: Rigid.rotation(angle=1), "Rigid.rotation() missing 1 required positional argument: 'axis'"),
        (lambda: Rigid.translation(Vector(0, 0, 0), offset=Vector(0, 0, 0)), "Rigid.translation() got multiple values for argument 'offset'"),
        (lambda: Rigid.identity().apply(point=ORIGIN), "Rigid.apply() got an unexpected keyword argument 'point'"),
    ],
)
def test_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_rigid_has_no_attributes_and_the_default_repr():
    m = Rigid.identity()
    assert repr(m).startswith("<tolm.geometry.Rigid object at 0x")
    public = {name for name in dir(m) if not name.startswith("_")}
    assert public == {"identity", "translation", "rotation", "between_frames", "compose", "inverse", "apply", "apply_vector"}
    assert m.compose(m) is not m and m.inverse() is not m
