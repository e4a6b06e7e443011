"""Failures on their way to Python: KernelFault, C++ exceptions, failures
without an exception, and faults in a release. The bodies that fail are the
probe's; the real module has no way to fault from Python input."""

import sys

import pytest


def test_kernel_fault_is_not_an_exception(probe):
    caught_as_exception = False
    try:
        try:
            probe.fault("face should be in the model")
        except Exception:
            caught_as_exception = True
    except BaseException as fault:
        caught = fault
    assert not caught_as_exception
    assert str(caught) == "face should be in the model"
    assert caught.args == ("face should be in the model",)
    kind = type(caught)
    assert kind.__name__ == "KernelFault"
    assert kind.__mro__ == (kind, BaseException, object)
    assert "BaseException" in kind.__doc__


def test_kernel_fault_class_is_made_once(probe):
    kinds = set()
    for text in ["one", "two"]:
        with pytest.raises(BaseException) as raised:
            probe.fault(text)
        kinds.add(type(raised.value))
    assert len(kinds) == 1


def test_fault_without_text_gets_a_text(probe):
    with pytest.raises(BaseException) as raised:
        probe.fault("")
    assert type(raised.value).__name__ == "KernelFault"
    assert str(raised.value)


@pytest.mark.parametrize(
    "kind, error, message",
    [
        ("runtime", "KernelFault", "probe runtime error"),
        ("bad_alloc", "MemoryError", ""),
        ("other", "KernelFault", None),
    ],
)
def test_cpp_exceptions_are_converted_at_the_boundary(probe, kind, error, message):
    with pytest.raises(BaseException) as raised:
        probe.throw_cpp(kind)
    assert type(raised.value).__name__ == error
    if message is not None:
        assert str(raised.value) == message


def test_a_failure_without_an_exception_becomes_system_error(probe):
    with pytest.raises(SystemError) as raised:
        probe.fetch_nothing()
    assert str(raised.value) == "attempted to fetch exception but none was set"


def test_a_class_that_cannot_be_made_faults_at_its_first_use(probe, capfd):
    with pytest.raises(BaseException) as raised:
        probe.make_broken()
    assert type(raised.value).__name__ == "KernelFault"
    assert str(raised.value) == "failed to create type object for Broken"
    # The underlying error went to the interpreter's error printer.
    assert "invalid slot" in capfd.readouterr().err


def test_integer_slot_reports_faults(probe):
    assert len(probe.Cell(3)) == 3
    with pytest.raises(BaseException) as raised:
        len(probe.Cell(-1))
    assert type(raised.value).__name__ == "KernelFault"
    assert str(raised.value) == "a negative cell has no length"


def test_fault_in_a_release_is_unraisable_and_does_not_interrupt(probe, unraisable):
    refcount = sys.getrefcount(probe.Fragile)
    fragile = probe.Fragile()
    del fragile
    reports = [(type(u.exc_value).__name__, str(u.exc_value), u.object is probe.Fragile) for u in unraisable]
    unraisable.clear()
    # The hook hears of the class, never of the instance being freed, which
    # it could otherwise keep past its release.
    assert reports == [("KernelFault", "releasing a fragile value failed", True)]
    # The instance was freed all the same, with its reference to the class.
    # (Counted outside the assert, whose rewriting holds its operands.)
    after_release = sys.getrefcount(probe.Fragile)
    assert after_release == refcount


def test_release_keeps_an_exception_already_pending(probe, unraisable):
    # The last reference to the instance goes while the ZeroDivisionError
    # propagates; the release's own fault must not replace it.
    def fail_holding_a_fragile():
        fragile = probe.Fragile()  # noqa: F841
        1 / 0

    with pytest.raises(ZeroDivisionError):
        fail_holding_a_fragile()
    assert [str(u.exc_value) for u in unraisable] == ["releasing a fragile value failed"]
