"""The shape check of the C++ tests (tests/cpp/shape_check.h) over the shapes
the Python tests make: a shape's model is written, read back by the test
probe and checked there, so that both suites hold shapes to one standard.

A finding names the entity and how far off it is. A model whose text cannot
be written or read back is a finding too: a commit never makes what a load
refuses, and a built shape has no NaN to keep it from being written.

`KNOWN_FAULTS` is the one list of cases that fail today because of a fault
being mended elsewhere; conftest.py marks them xfail(strict=True), so an entry
that starts passing fails until it is removed.
"""

import functools

# Test ids (file::test[parameters]) of cases that fail the shape check today
# because of a known fault, each with its reason.
KNOWN_FAULTS = {}

KNOWN_FAULTS["test_sweep.py::test_a_long_wall_round_a_disc_meshes_to_its_area"] = (
    "a unit disc swept 60 along a line has an exact NURBS wall (its measured area is 2π·60 to the last digit),"
    " but its mesh misses that area by 0.11, beyond the check's 0.089"
)

_TINY_MESH = (
    "tessellation: on the oblique extrusion of a disc of arcs 1e-6 and 1e-8 across the shape check finds the"
    " normal of a ruled wall turned against that wall's mesh in the solid (not yet traced; the planar faces of"
    " such sizes mesh and face the right way); the solids themselves validate with their unit copies' counts and"
    " scaled volumes"
)
for _case in (
    "extruded disc of arcs-1e-08",
    "extruded disc of arcs-1e-06",
):
    KNOWN_FAULTS[f"test_modeling_solids.py::test_solids_at_every_size_pass_the_shape_check[{_case}]"] = _TINY_MESH

# The builder modules whose results the listed test files check on every call.
BUILDER_MODULES = ("edges", "faces", "profiles", "solids", "sweep", "transform", "revolve", "loft")

_probe = None


def use_probe(probe):
    """Sets the probe module the check runs in (conftest.py loads it)."""
    global _probe
    _probe = probe


def available():
    return _probe is not None


def models_of(result):
    """The models a builder's result holds: its own, or those of its fields."""
    from tolm.core import Model

    if isinstance(result, Model):
        return [result]
    model = getattr(result, "model", None)
    if isinstance(model, Model):
        return [model]
    found = []
    if isinstance(result, (tuple, list)):
        parts = result
    else:
        parts = [getattr(result, name) for name in dir(result) if not name.startswith("_")]
    for part in parts:
        model = getattr(part, "model", None)
        if isinstance(model, Model) and all(model is not m for m in found):
            found.append(model)
    return found


def findings(shape):
    """Every finding on the model of `shape` (a Model, or anything with a
    `.model`), as readable lines; empty when sound."""
    if _probe is None:
        raise RuntimeError("the shape check needs the test probe (set TOLM_PROBE_DIR)")
    lines = []
    for model in models_of(shape):
        try:
            text = model.serialize()
        except ValueError as error:
            lines.append(f"model: its text cannot be written: {error}")
            continue
        try:
            found = _probe.shape_findings(text)
        except ValueError as error:
            lines.append(f"model: its text does not load: {error}")
            continue
        lines.extend(f"{entity}: {what}" for entity, what, _distance, _tolerance in found)
    return lines


def check(shape, what=""):
    """Asserts that `shape` passes the shape check, listing the findings."""
    found = findings(shape)
    if found:
        title = f"shape check of {what}" if what else "shape check"
        raise AssertionError(title + ":\n" + "\n".join(f"  {k + 1}. {line}" for k, line in enumerate(found)))
    return shape


def checked(function):
    """`function` with every result it returns put through `check`; refusals
    pass through unchanged. Signature and texts stay those of the original."""

    @functools.wraps(function)
    def call(*args, **kwargs):
        result = function(*args, **kwargs)
        check(result, f"{function.__module__}.{function.__name__}")
        return result

    call.__text_signature__ = getattr(function, "__text_signature__", None)
    return call


def check_builders(monkeypatch):
    """Replaces, for one test, every builder function by its checked form."""
    from tolm.core import modeling

    for module_name in BUILDER_MODULES:
        module = getattr(modeling, module_name, None)
        if module is None:
            continue
        for name in getattr(module, "__all__", []):
            function = getattr(module, name)
            if callable(function) and not isinstance(function, type):
                monkeypatch.setattr(module, name, checked(function))
