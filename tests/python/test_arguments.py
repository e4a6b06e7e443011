"""Binding of positional and keyword arguments, conversion errors and their
wrapping, borrows, point sequences, and text and path arguments. The probe's
`bind` has optional parameters and its `Cell` calls back into Python while
borrowed."""

import os
import pathlib

import ctypes
import weakref

import pytest

from tolm.core import Axis, Frame, Point, Vector

ORIGIN, X, Y = Point(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)


class Outer:
    class Inner:
        pass


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda p: Axis(ORIGIN, X).project(ORIGIN, ORIGIN), "Axis.project() takes 1 positional arguments but 2 were given"),
        (lambda p: Frame(ORIGIN, X, Y, ORIGIN), "Frame.__new__() takes 3 positional arguments but 4 were given"),
        (lambda p: p.bind(1, 2, 3, 4, 5), "bind() takes from 2 to 4 positional arguments but 5 were given"),
        (lambda p: p.Fragile(1), "Fragile.__new__() takes 0 positional arguments but 1 was given"),
        (
            lambda p: Frame(origin=ORIGIN, x_dir=X, y_dir=Y, z_dir=X),
            "Frame.__new__() got an unexpected keyword argument 'z_dir'",
        ),
        (lambda p: Frame(ORIGIN, X, Y, origin=ORIGIN), "Frame.__new__() got multiple values for argument 'origin'"),
        (lambda p: p.bind(1, 2, b=3), "bind() got multiple values for argument 'b'"),
        (lambda p: Frame(), "Frame.__new__() missing 3 required positional arguments: 'origin', 'x_dir', and 'y_dir'"),
        (lambda p: Point(1), "Point.__new__() missing 2 required positional arguments: 'y' and 'z'"),
        (lambda p: p.bind(b=1), "bind() missing 1 required positional argument: 'a'"),
        (lambda p: Frame.from_xz(x_dir=X), "Frame.from_xz() missing 2 required positional arguments: 'origin' and 'z_dir'"),
        # Surplus positionals are found before any keyword is looked at, and
        # keywords before the missing parameters.
        (lambda p: Frame(ORIGIN, X, Y, X, z_dir=X), "Frame.__new__() takes 3 positional arguments but 4 were given"),
        (lambda p: Frame(z_dir=X), "Frame.__new__() got an unexpected keyword argument 'z_dir'"),
        # The first unexpected keyword in the order given.
        (lambda p: Point(1, 2, 3, w=1, v=2), "Point.__new__() got an unexpected keyword argument 'w'"),
    ],
)
def test_binding_errors(probe, call, message):
    with pytest.raises(TypeError) as raised:
        call(probe)
    assert type(raised.value) is TypeError
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "args, kwargs, bound",
    [
        ((1, 2), {}, (1, 2, None, None)),
        ((1,), {"d": 4, "b": 2}, (1, 2, None, 4)),
        ((), {"c": 3, "a": 1, "b": 2}, (1, 2, 3, None)),
        ((1, 2, 3, 4), {}, (1, 2, 3, 4)),
    ],
)
def test_binding_fills_slots_by_position_and_keyword(probe, args, kwargs, bound):
    assert probe.bind(*args, **kwargs) == bound


class NotAFloat:
    def __float__(self):
        return "one"


class RaisesValueError:
    def __float__(self):
        raise ValueError("no float today")


class RaisesTypeErrorFromKeyError:
    def __float__(self):
        raise TypeError("wrong kind") from KeyError("the cause")


@pytest.mark.parametrize(
    "value, error, message",
    [
        ("1.0", TypeError, "argument 'y': must be real number, not str"),
        (NotAFloat(), TypeError, "argument 'y': NotAFloat.__float__ returned non-float (type str)"),
        (RaisesValueError(), ValueError, "no float today"),
        (2**1024, OverflowError, "int too large to convert to float"),
    ],
)
def test_float_conversion_errors_are_wrapped_only_when_type_errors(value, error, message):
    with pytest.raises(error) as raised:
        Point(0, value, 0)
    assert type(raised.value) is error
    assert str(raised.value) == message


def test_wrapped_error_keeps_the_cause_of_the_error_it_replaces():
    with pytest.raises(TypeError) as raised:
        Point(RaisesTypeErrorFromKeyError(), 0, 0)
    assert str(raised.value) == "argument 'x': wrong kind"
    assert type(raised.value.__cause__) is KeyError
    assert raised.value.__cause__.args == ("the cause",)


@pytest.mark.parametrize(
    "value, name",
    [
        ((1, 2, 3), "tuple"),
        (Outer.Inner(), "Outer.Inner"),
        (Vector(1, 2, 3), "Vector"),
        (Point, "type"),
    ],
)
def test_type_mismatch_names_the_qualified_type(value, name):
    with pytest.raises(TypeError) as raised:
        Axis(value, X)
    assert str(raised.value) == f"argument 'origin': '{name}' object cannot be converted to 'Point'"


def call_with_own_dict(function, args, kwargs):
    """function(*args, **kwargs) through PyObject_Call with this very dict, as C
    callers do; a call from Python would hand over a copy."""
    call = ctypes.pythonapi.PyObject_Call
    call.restype = ctypes.py_object
    call.argtypes = [ctypes.py_object, ctypes.py_object, ctypes.py_object]
    return call(function, args, kwargs)


def test_bound_keyword_values_outlive_a_conversion_that_clears_the_dict():
    # The first conversion empties the caller's dict, which held the only
    # reference to the second value; the call must still hold its own.
    class Second:
        def __float__(self):
            return 2.0

    class First:
        def __float__(self):
            kwargs.clear()
            second_alive.append(second() is not None)
            return 1.0

    kwargs = {"x": First(), "y": Second(), "z": 3.0}
    second = weakref.ref(kwargs["y"])
    second_alive = []
    point = call_with_own_dict(Point, (), kwargs)
    assert second_alive == [True]
    assert point.as_tuple() == (1.0, 2.0, 3.0)
    assert second() is None


# ---- unsigned integers and point tuples -------------------------------------


class Indexable:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize(
    "value, expected",
    [(0, 0), (7, 7), (True, 1), (Indexable(5), 5), (2**64 - 1, 2**64 - 1)],
)
def test_unsigned_takes_integers_and_indexes(probe, value, expected):
    assert probe.unsigned(value) == expected


@pytest.mark.parametrize(
    "value, error, message",
    [
        ("0", TypeError, "argument 'dart': 'str' object cannot be interpreted as an integer"),
        (1.5, TypeError, "argument 'dart': 'float' object cannot be interpreted as an integer"),
        (None, TypeError, "argument 'dart': 'NoneType' object cannot be interpreted as an integer"),
        (-1, OverflowError, "can't convert negative int to unsigned"),
        (2**64, OverflowError, "int too big to convert"),
        (Indexable(-3), OverflowError, "can't convert negative int to unsigned"),
    ],
)
def test_unsigned_refusals(probe, value, error, message):
    with pytest.raises(error) as raised:
        probe.unsigned(value)
    assert type(raised.value) is error
    assert str(raised.value) == message


class Tuple3(tuple):
    pass


@pytest.mark.parametrize("value", [(1, 2.5, -3), Tuple3((1, 2.5, -3)), (True, 2.5, Indexable(-3))])
def test_point_tuple_takes_tuples_of_three_numbers(probe, value):
    assert probe.point_tuple(value) == (1.0, 2.5, -3.0)


@pytest.mark.parametrize(
    "value, error, message",
    [
        ([0, 0, 0], TypeError, "argument 'start': 'list' object cannot be converted to 'PyTuple'"),
        (Point(0, 0, 0), TypeError, "argument 'start': 'Point' object cannot be converted to 'PyTuple'"),
        ((0, 0), ValueError, "expected tuple of length 3, but got tuple of length 2"),
        ((0, 0, 0, 0), ValueError, "expected tuple of length 3, but got tuple of length 4"),
        ((0, 0, "z"), TypeError, "argument 'start': must be real number, not str"),
    ],
)
def test_point_tuple_refusals(probe, value, error, message):
    with pytest.raises(error) as raised:
        probe.point_tuple(value)
    assert type(raised.value) is error
    assert str(raised.value) == message


# ---- point sequences ---------------------------------------------------------


def points_generator():
    yield (0, 0, 0)


@pytest.mark.parametrize(
    "value, message",
    [
        ("abc", "argument 'points': a str cannot be taken as a sequence of points"),
        (points_generator(), "argument 'points': 'generator' object cannot be converted to 'Sequence'"),
        ([[0, 0, 0]], "argument 'points': 'list' object cannot be converted to 'PyTuple'"),
        ([(0, 0)], "argument 'points': expected tuple of length 3, but got tuple of length 2"),
        ([(0, 0, 0), (0, 0, 0, 0)], "argument 'points': expected tuple of length 3, but got tuple of length 4"),
        ([(0, "1", 0)], "argument 'points': must be real number, not str"),
        (5, "argument 'points': 'int' object cannot be converted to 'Sequence'"),
    ],
)
def test_point_tuples_errors(probe, value, message):
    with pytest.raises(TypeError) as raised:
        probe.point_tuples(value)
    assert str(raised.value) == message


class Reversing:
    """A sequence whose reported length is wrong and whose items come from
    iteration."""

    def __len__(self):
        raise RuntimeError("length unknown")

    def __getitem__(self, i):
        if i >= 2:
            raise IndexError
        return (i, 2 * i, 3 * i)


class Boasting:
    """A sequence that reports far more items than it gives: the reported
    length must not size the buffer."""

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        if i >= 2:
            raise IndexError
        return (i, i, i)


@pytest.mark.parametrize(
    "value, points",
    [
        ([], []),
        (Boasting(), [(0.0, 0.0, 0.0), (1.0, 1.0, 1.0)]),
        ([(1, 2, 3), (True, 0.5, -4)], [(1.0, 2.0, 3.0), (1.0, 0.5, -4.0)]),
        (((0, 0, 0),), [(0.0, 0.0, 0.0)]),
        (Reversing(), [(0.0, 0.0, 0.0), (1.0, 2.0, 3.0)]),
    ],
)
def test_point_tuples_keep_the_order_of_the_sequence(probe, value, points):
    assert probe.point_tuples(value) == points


def test_point_tuples_pass_an_iteration_error_through(probe):
    class Broken:
        def __len__(self):
            return 1

        def __getitem__(self, i):
            raise LookupError("gone")

    with pytest.raises(LookupError, match="^gone$"):
        probe.point_tuples(Broken())


# ---- text and paths --------------------------------------------------------


class StrName(str):
    pass


@pytest.mark.parametrize(
    "value, text",
    [
        ("part", "part"),
        ("caf\u00e9 \U0001f600 it's", "caf\u00e9 \U0001f600 it's"),
        ("a\x00b", "a\x00b"),
        (StrName("sub"), "sub"),
        (None, None),
    ],
)
def test_text_arguments(probe, value, text):
    assert probe.text(value) == text
    assert probe.text(name=value) == text


def test_text_arguments_left_out_are_none(probe):
    assert probe.text() is None


@pytest.mark.parametrize(
    "value, message",
    [
        (5, "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (b"part", "argument 'name': 'bytes' object cannot be converted to 'PyString'"),
        (Outer.Inner(), "argument 'name': 'Outer.Inner' object cannot be converted to 'PyString'"),
    ],
)
def test_text_arguments_must_be_str(probe, value, message):
    with pytest.raises(TypeError) as raised:
        probe.text(value)
    assert str(raised.value) == message


@pytest.mark.parametrize("value", [True, False])
def test_flag_arguments_take_bools(probe, value):
    assert probe.flag(value) is value
    assert probe.flag(flag=value) is value


@pytest.mark.parametrize(
    "value, message",
    [
        (1, "argument 'flag': 'int' object cannot be converted to 'PyBool'"),
        (0, "argument 'flag': 'int' object cannot be converted to 'PyBool'"),
        (1.0, "argument 'flag': 'float' object cannot be converted to 'PyBool'"),
        (None, "argument 'flag': 'NoneType' object cannot be converted to 'PyBool'"),
        ("True", "argument 'flag': 'str' object cannot be converted to 'PyBool'"),
    ],
)
def test_flag_arguments_refuse_everything_else(probe, value, message):
    with pytest.raises(TypeError) as raised:
        probe.flag(value)
    assert str(raised.value) == message


def test_flag_arguments_take_numpy_bools(probe):
    numpy = pytest.importorskip("numpy")
    assert probe.flag(numpy.bool_(True)) is True
    assert probe.flag(numpy.bool_(False)) is False
    with pytest.raises(TypeError):
        probe.flag(numpy.int64(1))


def test_a_str_without_utf8_raises_the_encoding_error(probe):
    with pytest.raises(UnicodeEncodeError):
        probe.text("\ud800")


class FsPath:
    def __init__(self, value):
        self.value = value

    def __fspath__(self):
        return self.value


class BrokenFsPath:
    def __fspath__(self):
        raise LookupError("no path here")


@pytest.mark.parametrize(
    "value, native, text",
    [
        ("out.step", b"out.step", "out.step"),
        (pathlib.PurePosixPath("a/b.step"), b"a/b.step", "a/b.step"),
        (FsPath("/tmp/x.step"), b"/tmp/x.step", "/tmp/x.step"),
        ("caf\u00e9.step", "caf\u00e9.step".encode(), "caf\u00e9.step"),
        # Bytes that are no UTF-8 reach the system as they were.
        (os.fsdecode(b"\xff.step"), b"\xff.step", os.fsdecode(b"\xff.step")),
    ],
)
def test_path_arguments(probe, value, native, text):
    assert probe.path(value) == (native, text)


@pytest.mark.parametrize(
    "value, error, message",
    [
        (5, TypeError, "argument 'path': expected str, bytes or os.PathLike object, not int"),
        (b"out.step", TypeError, "argument 'path': 'bytes' object cannot be converted to 'PyString'"),
        (FsPath(b"out.step"), TypeError, "argument 'path': 'bytes' object cannot be converted to 'PyString'"),
        (None, TypeError, "argument 'path': expected str, bytes or os.PathLike object, not NoneType"),
        # The system would stop reading the path at the NUL.
        ("out.step\x00.txt", ValueError, "embedded null byte"),
        (BrokenFsPath(), LookupError, "no path here"),
    ],
)
def test_path_argument_errors(probe, value, error, message):
    with pytest.raises(error) as raised:
        probe.path(value)
    assert type(raised.value) is error
    assert str(raised.value) == message


# ---- borrows ---------------------------------------------------------------


def test_shared_borrows_nest(probe):
    cell = probe.Cell(2.5)
    assert cell.hold_shared(lambda: cell.hold_shared(lambda: (cell.borrow_flag, cell.value))) == (2, 2.5)
    assert cell.borrow_flag == 0


@pytest.mark.parametrize(
    "conflict, message",
    [
        (lambda cell, probe: cell.hold_exclusive(lambda: cell.value), "Already mutably borrowed"),
        (lambda cell, probe: cell.hold_exclusive(lambda: cell.hold_shared(lambda: 0)), "Already mutably borrowed"),
        (lambda cell, probe: cell.hold_exclusive(lambda: cell.hold_exclusive(lambda: 0)), "Already borrowed"),
        (lambda cell, probe: cell.hold_shared(lambda: cell.hold_exclusive(lambda: 0)), "Already borrowed"),
        # A borrow conflict of a parameter is no TypeError: it gets no prefix.
        (lambda cell, probe: cell.hold_exclusive(lambda: probe.read(cell)), "Already mutably borrowed"),
    ],
)
def test_borrow_conflicts_raise_runtime_error_and_release_everything(probe, conflict, message):
    cell = probe.Cell(1)
    with pytest.raises(RuntimeError) as raised:
        conflict(cell, probe)
    assert type(raised.value) is RuntimeError
    assert str(raised.value) == message
    assert cell.borrow_flag == 0
    assert cell.hold_exclusive(lambda: "free again") == "free again"


def test_float_conversion_calling_back_into_a_borrowed_object(probe):
    cell = probe.Cell(3)
    seen = []

    class Sneaky:
        def __float__(self):
            try:
                cell.hold_exclusive(lambda: 0)
            except RuntimeError as error:
                seen.append(str(error))
            return 2.0

    assert cell.scaled(Sneaky()) == 6.0
    assert seen == ["Already borrowed"]

    class Escaping:
        def __float__(self):
            return cell.hold_exclusive(lambda: 0.0)

    with pytest.raises(RuntimeError) as raised:
        cell.scaled(factor=Escaping())
    assert str(raised.value) == "Already borrowed"
    assert cell.borrow_flag == 0


def test_parameter_borrow_checks_the_class(probe):
    with pytest.raises(TypeError) as raised:
        probe.read(3)
    assert str(raised.value) == "argument 'cell': 'int' object cannot be converted to 'Cell'"
    assert probe.read(cell=probe.Cell(4)) == 4.0
