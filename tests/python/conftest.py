"""Shared fixtures of the Python tests.

`probe` is the test-only extension tests/python/probe, built in the release
tree next to tolm.core; it drives the binding machinery through tables of its
own. scripts/test sets TOLM_PROBE_DIR, and then a missing probe is an error;
without it the tests that need the probe are skipped.
"""

import importlib.util
import os
import pathlib

import pytest

_DEFAULT_PROBE_DIR = pathlib.Path(__file__).resolve().parents[2] / "build" / "release" / "tests" / "python" / "probe"


def _load_probe():
    directory = os.environ.get("TOLM_PROBE_DIR")
    path = pathlib.Path(directory or _DEFAULT_PROBE_DIR) / "tolm_probe.abi3.so"
    if not path.exists():
        if directory:
            raise RuntimeError(f"TOLM_PROBE_DIR is set but {path} does not exist")
        return None
    spec = importlib.util.spec_from_file_location("tolm_probe", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_PROBE = _load_probe()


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
