"""The module tolm.core and the building of module trees: __all__ in addition
order, submodules under dotted names with short __name__s, one module object
per process, the owner interpreter, and the clean-up of a failed build."""

import subprocess
import sys
import textwrap
import types

import pytest

import tolm.core

# Everything tolm.core adds, in the order of addition.
CORE_ORDER = [
    "write_step", "step_to_string", "read_step", "step_from_string", "StepImport",
    "Point2", "Vector2", "Point", "Vector", "Axis", "Frame", "Rigid",
    "Line", "Circle", "Ellipse", "Helix", "NurbsCurve", "Plane", "Cylinder", "Sphere", "Cone", "Torus",
    "RuledSurface", "SurfaceOfRevolution", "NurbsSurface",
    "measurement", "modeling", "tessellation",
    "Model", "Solid", "Shell", "Sheet", "Profile", "Face", "Loop", "Edge", "Vertex",
    "_to_tcv_json",
]  # fmt: skip


def run_python(code):
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout


def test_core_lists_what_it_added_in_order():
    names = tolm.core.__all__
    assert type(names) is list
    assert len(set(names)) == len(names)
    assert names == [n for n in CORE_ORDER if n in names]
    assert names[:12] == CORE_ORDER[:12]
    for name in names:
        assert hasattr(tolm.core, name)
    assert tolm.core.__name__ == "tolm.core"
    assert tolm.core.__doc__ == ""


def test_core_submodules_are_entered_under_dotted_names():
    for name in tolm.core.__all__:
        value = getattr(tolm.core, name)
        if isinstance(value, types.ModuleType):
            assert value.__name__ == name
            assert sys.modules[f"tolm.core.{name}"] is value


def test_a_repeated_import_returns_the_same_module():
    out = run_python(
        """
        import importlib, sys
        import tolm.core
        first, point, count = tolm.core, tolm.core.Point, len(tolm.core.__all__)
        del sys.modules["tolm.core"]
        second = importlib.import_module("tolm.core")
        print(second is first, second.Point is point, len(second.__all__) == count == len(set(second.__all__)))
        """
    )
    assert out.split() == ["True", "True", "True"]


def test_a_sub_interpreter_cannot_import_the_module(tmp_path):
    report = tmp_path / "report.txt"
    inner = textwrap.dedent(
        f"""
        try:
            import tolm.core
            message = "imported"
        except ImportError as error:
            message = "ImportError: " + str(error)
        with open({str(report)!r}, "w") as f:
            f.write(message)
        """
    )
    run_python(
        f"""
        import _testcapi
        import tolm.core
        _testcapi.run_in_subinterp({inner!r})
        """
    )
    text = report.read_text()
    assert text.startswith("ImportError: ") and "sub-interpreter" in text


# ---- module trees (the probe's tables) --------------------------------------


@pytest.fixture
def clean_tree():
    yield
    for name in [n for n in sys.modules if n.startswith("probe_tree.")]:
        del sys.modules[name]


def tree_entries():
    return sorted(n for n in sys.modules if n.startswith("probe_tree"))


def test_tree_build_enters_and_names_submodules(probe, clean_tree):
    root = probe.build_tree(False)
    assert root.__all__ == ["echo", "alpha", "beta", "Cell"]
    assert tree_entries() == ["probe_tree.alpha", "probe_tree.beta", "probe_tree.beta.gamma"]
    assert sys.modules["probe_tree.alpha"] is root.alpha
    assert sys.modules["probe_tree.beta.gamma"] is root.beta.gamma
    assert (root.alpha.__name__, root.beta.__name__, root.beta.gamma.__name__) == ("alpha", "beta", "gamma")
    assert root.beta.__all__ == ["gamma"] and root.beta.gamma.__all__ == ["Cell"]
    # A submodule with nothing in it yet is not made at all.
    assert not hasattr(root, "empty")


def test_functions_belong_to_the_module_they_are_added_to(probe, clean_tree):
    root = probe.build_tree(False)
    echo = root.alpha.echo
    assert echo.__module__ == "alpha"
    assert echo.__self__ is root.alpha
    assert echo.__text_signature__ == "(x)"
    assert echo.__doc__ == "Returns its argument."
    assert echo(x=5) == 5
    assert root.echo.__module__ == "probe_tree"


def test_failed_build_removes_the_submodules_it_entered(probe, clean_tree):
    with pytest.raises(RuntimeError) as raised:
        probe.build_tree(True)
    assert str(raised.value) == "An error occurred while initializing class Broken"
    assert raised.value.__cause__ is not None
    assert tree_entries() == []
    # The next build starts afresh and succeeds.
    assert probe.build_tree(False).beta.gamma.Cell is probe.Cell


def test_failed_build_leaves_entries_it_did_not_make(probe, clean_tree):
    sys.modules["probe_tree.other"] = types.ModuleType("other")
    with pytest.raises(RuntimeError):
        probe.build_tree(True)
    assert tree_entries() == ["probe_tree.other"]


def test_module_add_keeps_all_in_addition_order(probe):
    module = types.ModuleType("scratch")
    assert not hasattr(module, "__all__")
    for name, value in [("b", 1), ("a", 2), ("c", 3)]:
        probe.module_add(module, name, value)
    assert module.__all__ == ["b", "a", "c"]
    assert (module.a, module.b, module.c) == (2, 1, 3)

    probe.add_echo(module)
    assert module.__all__[-1] == "echo" and module.echo.__module__ == "scratch"


def test_module_add_refuses_a_foreign_all(probe):
    module = types.ModuleType("scratch")
    module.__all__ = ("a",)
    with pytest.raises(TypeError) as raised:
        probe.module_add(module, "b", 1)
    assert str(raised.value) == "__all__ must be a list"
    assert not hasattr(module, "b")

    class Guarded(types.ModuleType):
        @property
        def __all__(self):
            raise LookupError("not now")

    with pytest.raises(LookupError, match="^not now$"):
        probe.module_add(Guarded("guarded"), "b", 1)
