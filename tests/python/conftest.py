"""Shared fixtures of the Python tests.

`probe` is the test-only extension tests/python/probe, built in the release
tree next to tolm.core; it drives the binding machinery through tables of its
own. scripts/test sets TOLM_PROBE_DIR, and then a missing probe is an error;
without it the tests that need the probe are skipped.

The builder, measuring, meshing, model text and STEP tests put every shape a
builder returns through the shape check (shape_check.py, which runs in the
probe); the known faults it lists are marked xfail(strict=True).
"""

import importlib.util
import os
import pathlib
import re
import sys

import pytest

import shape_check

_DEFAULT_PROBE_DIR = pathlib.Path(__file__).resolve().parents[2] / "build" / "release" / "tests" / "python" / "probe"


def _load_probe():
    directory = os.environ.get("TOLM_PROBE_DIR")
    path = pathlib.Path(directory or _DEFAULT_PROBE_DIR) / "tolm_probe.abi3.so"
    if not path.exists():
        if directory:
            raise RuntimeError(f"TOLM_PROBE_DIR is set but {path} does not exist")
        return None
    module_found = importlib.util.spec_from_file_location("tolm_probe", path)
    module = importlib.util.module_from_spec(module_found)
    module_found.loader.exec_module(module)
    return module


_PROBE = _load_probe()
shape_check.use_probe(_PROBE)

# The files whose builder calls are checked, and the tests that run the check
# themselves: the mutant loop checks every model it loads.
_CHECKED_FILES = re.compile(r"test_(modeling_\w+|sweep|loft|measure\w*|tessellat\w*|model_json|step\w*)\.py")
_SELF_CHECKING_TESTS = {"test_mutated_texts_give_a_working_model_or_a_value_error"}


@pytest.fixture(autouse=True)
def _checked_builders(request, monkeypatch):
    if (
        shape_check.available()
        and _CHECKED_FILES.fullmatch(request.path.name)
        and request.function.__name__ not in _SELF_CHECKING_TESTS
    ):
        shape_check.check_builders(monkeypatch)
    yield


def pytest_collection_modifyitems(items):
    for item in items:
        reason = shape_check.KNOWN_FAULTS.get(f"{item.path.name}::{item.name}")
        if reason is not None:
            # Only the shape check's AssertionError is the expected failure: a
            # refusal or an error of another kind fails the test.
            item.add_marker(pytest.mark.xfail(strict=True, raises=AssertionError, reason=reason))


@pytest.fixture
def probe():
    if _PROBE is None:
        pytest.skip("the test probe extension is not built (set TOLM_PROBE_DIR)")
    return _PROBE


@pytest.fixture
def unraisable(monkeypatch):
    """The exceptions handed to sys.unraisablehook while the test runs."""
    import sys

    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    return seen


def pytest_terminal_summary(terminalreporter):
    module = sys.modules.get("test_builder_inputs")
    for line in module.count_lines() if module is not None else []:
        terminalreporter.write_line(line)
