"""STEP output on the Python side: where the text of an export goes (a path as
given, created or truncated, or a new default file in the temporary directory)
and the exceptions of STEP errors. The probe's `write_step_text` does what
`write_step` does once a solid's text is built."""

import os
import pathlib
import stat
import subprocess
import sys

import pytest


def default_name(number):
    return f"tolm_{os.getpid()}_{number}.step"


def number_of(path):
    return int(pathlib.Path(path).name.removesuffix(".step").rsplit("_", 1)[1])


@pytest.fixture
def temporary_directory(tmp_path, monkeypatch):
    """The directory default files go to while the test runs."""
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    return tmp_path


def test_a_given_path_is_returned_as_given(probe, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert probe.write_step_text("first, longer text", "out.step") == "out.step"
    # Written relative to the current directory, and truncated on a rewrite.
    assert probe.write_step_text("second", path="out.step") == "out.step"
    assert (tmp_path / "out.step").read_text() == "second"
    assert probe.write_step_text("third", pathlib.Path("sub.step")) == "sub.step"
    assert (tmp_path / "sub.step").read_text() == "third"


def test_an_unwritable_path_raises_os_error_with_one_argument(probe, tmp_path):
    path = tmp_path / "missing" / "out.step"
    with pytest.raises(OSError) as raised:
        probe.write_step_text("x", path)
    assert type(raised.value) is OSError
    assert raised.value.args == (f"{path}: No such file or directory (os error 2)",)
    assert str(raised.value) == f"{path}: No such file or directory (os error 2)"


def test_default_files_are_new_private_and_numbered(probe, temporary_directory):
    first = probe.write_step_text("one")
    second = probe.write_step_text("two", None)
    n = number_of(first)
    assert first == str(temporary_directory / default_name(n))
    assert second == str(temporary_directory / default_name(n + 1))
    assert pathlib.Path(first).read_text() == "one"
    assert pathlib.Path(second).read_text() == "two"
    assert stat.S_IMODE(os.stat(first).st_mode) == 0o600


def test_a_planted_link_is_left_alone(probe, temporary_directory):
    n = number_of(probe.write_step_text("learn the counter"))
    victim = temporary_directory / "victim"
    victim.write_text("precious")
    (temporary_directory / default_name(n + 1)).symlink_to(victim)
    (temporary_directory / default_name(n + 2)).symlink_to(temporary_directory / "nowhere")
    written = probe.write_step_text("new")
    assert written == str(temporary_directory / default_name(n + 3))
    assert victim.read_text() == "precious"
    assert not (temporary_directory / "nowhere").exists()
    assert pathlib.Path(written).read_text() == "new"


def test_no_temporary_directory_raises_os_error(probe, tmp_path, monkeypatch):
    missing = tmp_path / "gone"
    monkeypatch.setenv("TMPDIR", str(missing))
    with pytest.raises(OSError) as raised:
        probe.write_step_text("x")
    assert type(raised.value) is OSError
    assert raised.value.args == (f"{missing}: No such file or directory (os error 2)",)


def test_default_files_count_from_zero_in_a_fresh_process(probe, temporary_directory):
    script = (
        "import importlib.util, sys\n"
        "module_found = importlib.util.spec_from_file_location('tolm_probe', sys.argv[1])\n"
        "probe = importlib.util.module_from_spec(module_found)\n"
        "module_found.loader.exec_module(probe)\n"
        "print(probe.write_step_text('a'))\n"
        "print(probe.write_step_text('b'))\n"
        "import os; print(os.getpid())\n"
    )
    run = subprocess.run([sys.executable, "-c", script, probe.__file__], capture_output=True, text=True, check=True)
    first, second, pid = run.stdout.split()
    assert first == str(temporary_directory / f"tolm_{pid}_0.step")
    assert second == str(temporary_directory / f"tolm_{pid}_1.step")


def test_step_errors_raise_their_whole_text(probe):
    with pytest.raises(ValueError) as raised:
        probe.step_error("geometry")
    assert type(raised.value) is ValueError
    assert str(raised.value) == "STEP geometry: surface kind `Ruled` has no STEP entity in this build"
    # A file error keeps the path's bytes, as os.fsdecode gives them.
    with pytest.raises(OSError) as raised:
        probe.step_error(b"/nowhere/\xff.step")
    assert type(raised.value) is OSError
    assert raised.value.args == (os.fsdecode(b"/nowhere/\xff.step") + ": No such file or directory (os error 2)",)


# ---- step_to_string and write_step of solids

import re

import tolm.core
from tolm.core import Vector

solids = getattr(tolm.core.modeling, "solids", None)
faces = getattr(tolm.core.modeling, "faces", None)
needs_solids = pytest.mark.skipif(solids is None, reason="tolm.core.modeling.solids is not built yet")

BLOCK_HEAD = (
    "ISO-10303-21;\n"
    "HEADER;\n"
    "FILE_DESCRIPTION(('tolm model'),'2;1');\n"
    "FILE_NAME('tolm','1970-01-01T00:00:00',(''),(''),'tolm 0.0.13','tolm 0.0.13','');\n"
    "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\n"
    "ENDSEC;\n"
    "DATA;\n"
    "#1 = (LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n"
    "#2 = (NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
    "#3 = (NAMED_UNIT(*)SI_UNIT($,.STERADIAN.)SOLID_ANGLE_UNIT());\n"
    "#4 = UNCERTAINTY_MEASURE_WITH_UNIT(LENGTH_MEASURE(1.E-7),#1,'distance_accuracy_value','confusion accuracy');\n"
    "#5 = (GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNCERTAINTY_ASSIGNED_CONTEXT((#4))"
    "GLOBAL_UNIT_ASSIGNED_CONTEXT((#1,#2,#3))"
    "REPRESENTATION_CONTEXT('Context #1','3D Context with UNIT and UNCERTAINTY'));\n"
)


def record_counts(text):
    counts = {}
    for keyword in re.findall(r"^#\d+ = ([A-Z_0-9]+)\(", text, re.MULTILINE):
        counts[keyword] = counts.get(keyword, 0) + 1
    return counts


def topology_counts(text):
    counts = record_counts(text)
    return {k: counts.get(k, 0) for k in ("ADVANCED_FACE", "EDGE_CURVE", "VERTEX_POINT", "ORIENTED_EDGE")}


@needs_solids
def test_a_blocks_document():
    text = tolm.core.step_to_string(solids.block(1.0, 2.0, 3.0))
    assert text.startswith(BLOCK_HEAD)
    assert text.endswith("ENDSEC;\nEND-ISO-10303-21;\n")
    counts = record_counts(text)
    assert {k: counts.get(k) for k in (
        "ADVANCED_FACE", "FACE_OUTER_BOUND", "EDGE_LOOP", "ORIENTED_EDGE", "EDGE_CURVE", "VERTEX_POINT", "PLANE",
        "LINE", "CLOSED_SHELL", "MANIFOLD_SOLID_BREP",
    )} == {
        "ADVANCED_FACE": 6, "FACE_OUTER_BOUND": 6, "EDGE_LOOP": 6, "ORIENTED_EDGE": 24, "EDGE_CURVE": 12,
        "VERTEX_POINT": 8, "PLANE": 6, "LINE": 12, "CLOSED_SHELL": 1, "MANIFOLD_SOLID_BREP": 1,
    }  # fmt: skip
    brep = int(re.search(r"^#(\d+) = MANIFOLD_SOLID_BREP\(", text, re.MULTILINE).group(1))
    ac, pc, p, pdf, pdc, pd, pds = brep + 1, brep + 3, brep + 4, brep + 5, brep + 6, brep + 7, brep + 8
    product = (
        f"#{ac} = APPLICATION_CONTEXT('core data for automotive mechanical design processes');\n"
        f"#{brep + 2} = APPLICATION_PROTOCOL_DEFINITION('international standard','automotive_design',2000,#{ac});\n"
        f"#{pc} = PRODUCT_CONTEXT('',#{ac},'mechanical');\n"
        f"#{p} = PRODUCT('tolm','tolm','',(#{pc}));\n"
        f"#{pdf} = PRODUCT_DEFINITION_FORMATION('','',#{p});\n"
        f"#{pdc} = PRODUCT_DEFINITION_CONTEXT('part definition',#{ac},'design');\n"
        f"#{pd} = PRODUCT_DEFINITION('design','',#{pdf},#{pdc});\n"
        f"#{pds} = PRODUCT_DEFINITION_SHAPE('','',#{pd});\n"
    )
    assert product in text
    tail = re.search(
        r"#(\d+) = AXIS2_PLACEMENT_3D\('',#\d+,#\d+,#\d+\);\n"
        r"#(\d+) = ADVANCED_BREP_SHAPE_REPRESENTATION\('',\(#(\d+),#(\d+)\),#5\);\n"
        r"#\d+ = SHAPE_DEFINITION_REPRESENTATION\(#(\d+),#(\d+)\);\n"
        r"#\d+ = PRODUCT_RELATED_PRODUCT_CATEGORY\('part',\$,\(#(\d+)\)\);\nENDSEC;\nEND-ISO-10303-21;\n$",
        text,
    )
    assert tail is not None
    placement, representation, item_placement, item_solid, shape, shape_representation, category = tail.groups()
    assert (item_placement, item_solid) == (placement, str(brep))
    assert (shape, shape_representation, category) == (str(pds), representation, str(p))


@needs_solids
@pytest.mark.parametrize(
    "make, expected",
    [
        # Two rim circles and one seam line between their vertices.
        (lambda: solids.cylinder(1.0, 2.0), {"ADVANCED_FACE": 3, "EDGE_CURVE": 3, "VERTEX_POINT": 2, "ORIENTED_EDGE": 6}),
        # One meridian seam from pole to pole, used once each way.
        (lambda: solids.sphere(1.0), {"ADVANCED_FACE": 1, "EDGE_CURVE": 1, "VERTEX_POINT": 2, "ORIENTED_EDGE": 2}),
        # Two seam circles through the single vertex.
        (lambda: solids.torus(2.0, 0.5), {"ADVANCED_FACE": 1, "EDGE_CURVE": 2, "VERTEX_POINT": 1, "ORIENTED_EDGE": 4}),
    ],
    ids=["cylinder", "sphere", "torus"],
)
def test_closed_faces_are_cut_open_along_seams(make, expected):
    text = tolm.core.step_to_string(make())
    assert topology_counts(text) == expected
    assert record_counts(text)["MANIFOLD_SOLID_BREP"] == 1


@needs_solids
def test_names_go_to_the_file_and_product_names_with_escapes():
    block = solids.block(1.0, 1.0, 1.0)
    assert tolm.core.step_to_string(block) == tolm.core.step_to_string(block, None)
    assert tolm.core.step_to_string(block, name=None) == tolm.core.step_to_string(block)
    text = tolm.core.step_to_string(block, "it's \\ é")
    escaped = "'it''s \\\\ \\X2\\00E9\\X0\\'"
    assert f"FILE_NAME({escaped},'1970-01-01T00:00:00'" in text
    assert f"PRODUCT({escaped},{escaped},''," in text
    # The name changes nothing else.
    plain = tolm.core.step_to_string(block)
    assert text.replace(escaped, "'tolm'") == plain
    empty = tolm.core.step_to_string(block, name="")
    assert "FILE_NAME('','1970" in empty and "PRODUCT('','',''," in empty


@needs_solids
def test_write_step_writes_the_text_of_step_to_string(tmp_path, monkeypatch):
    block = solids.block(1.0, 2.0, 3.0)
    monkeypatch.chdir(tmp_path)
    assert tolm.core.write_step(block, "block.step") == "block.step"
    assert (tmp_path / "block.step").read_text() == tolm.core.step_to_string(block)
    (tmp_path / "sub").mkdir()
    assert tolm.core.write_step(block, pathlib.Path("sub") / "named.step", name="part") == os.path.join("sub", "named.step")
    assert (tmp_path / "sub" / "named.step").read_text() == tolm.core.step_to_string(block, "part")
    # A given path is truncated on a rewrite.
    (tmp_path / "long.step").write_text("x" * 100000)
    tolm.core.write_step(block, path=str(tmp_path / "long.step"))
    assert (tmp_path / "long.step").read_text() == tolm.core.step_to_string(block)
    missing = tmp_path / "missing" / "out.step"
    with pytest.raises(OSError) as raised:
        tolm.core.write_step(block, missing)
    assert type(raised.value) is OSError
    assert raised.value.args == (f"{missing}: No such file or directory (os error 2)",)


@needs_solids
def test_a_failed_export_touches_no_file_and_takes_no_number(tmp_path, temporary_directory):
    ruled = solids.extruded(faces.circle(1.0), Vector(1, 0, 1), 1.0)
    message = "STEP geometry: surface kind `Ruled` has no STEP entity in this build"
    with pytest.raises(ValueError) as raised:
        tolm.core.step_to_string(ruled)
    assert type(raised.value) is ValueError and str(raised.value) == message
    target = tmp_path / "kept.step"
    target.write_text("kept")
    with pytest.raises(ValueError, match="Ruled"):
        tolm.core.write_step(ruled, target)
    assert target.read_text() == "kept"
    with pytest.raises(ValueError, match="Ruled"):
        tolm.core.write_step(ruled, tmp_path / "new.step")
    assert not (tmp_path / "new.step").exists()
    block = solids.block(1.0, 1.0, 1.0)
    before = number_of(tolm.core.write_step(block))
    with pytest.raises(ValueError, match="Ruled"):
        tolm.core.write_step(ruled)
    assert number_of(tolm.core.write_step(block, None)) == before + 1
    assert sorted(p.name for p in temporary_directory.iterdir() if p.name.startswith("tolm_")) == [
        default_name(before), default_name(before + 1)
    ]


def run_in_fresh_process(code, directory):
    environment = dict(os.environ, TMPDIR=str(directory))
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment, timeout=120)
    assert run.returncode == 0, run.stderr
    return run.stdout.split()


@needs_solids
def test_default_files_of_a_fresh_process(tmp_path):
    first, second, pid = run_in_fresh_process(
        "import os, tolm.core\n"
        "from tolm.core.modeling import solids\n"
        "block = solids.block(1.0, 1.0, 1.0)\n"
        "print(tolm.core.write_step(block)); print(tolm.core.write_step(block, None)); print(os.getpid())\n",
        tmp_path,
    )
    assert first == str(tmp_path / f"tolm_{pid}_0.step")
    assert second == str(tmp_path / f"tolm_{pid}_1.step")
    assert pathlib.Path(first).read_text() == pathlib.Path(second).read_text()
    assert stat.S_IMODE(os.stat(first).st_mode) == 0o600


@needs_solids
def test_a_default_file_never_writes_through_a_planted_link(tmp_path):
    victim = tmp_path / "victim"
    victim.write_text("precious")
    written, pid = run_in_fresh_process(
        "import os, sys, tolm.core\n"
        "from tolm.core.modeling import solids\n"
        f"os.symlink({str(victim)!r}, os.path.join({str(tmp_path)!r}, f'tolm_{{os.getpid()}}_0.step'))\n"
        "print(tolm.core.write_step(solids.block(1.0, 1.0, 1.0))); print(os.getpid())\n",
        tmp_path,
    )
    assert written == str(tmp_path / f"tolm_{pid}_1.step")
    assert victim.read_text() == "precious"
    assert os.path.islink(tmp_path / f"tolm_{pid}_0.step")


@needs_solids
@pytest.mark.parametrize(
    "call, message",
    [
        (lambda b: tolm.core.step_to_string(1), "argument 'solid': 'int' object cannot be converted to 'Solid'"),
        (lambda b: tolm.core.step_to_string(b, 3), "argument 'name': 'int' object cannot be converted to 'PyString'"),
        (lambda b: tolm.core.write_step(b, None, b"x"), "argument 'name': 'bytes' object cannot be converted to 'PyString'"),
        (lambda b: tolm.core.write_step(b, 3), "argument 'path': expected str, bytes or os.PathLike object, not int"),
        (lambda b: tolm.core.write_step(b, b"out.step"), "argument 'path': 'bytes' object cannot be converted to 'PyString'"),
        (lambda b: tolm.core.step_to_string(), "step_to_string() missing 1 required positional argument: 'solid'"),
        (lambda b: tolm.core.write_step(b, None, None, None),
         "write_step() takes from 1 to 3 positional arguments but 4 were given"),
        (lambda b: tolm.core.step_to_string(b, nme="x"), "step_to_string() got an unexpected keyword argument 'nme'"),
    ],
)  # fmt: skip
def test_bad_arguments_raise_type_error(call, message):
    block = solids.block(1.0, 1.0, 1.0)
    with pytest.raises(TypeError) as raised:
        call(block)
    assert str(raised.value) == message


def test_the_writers_signatures_and_docstrings():
    assert tolm.core.__all__[:2] == ["write_step", "step_to_string"]
    assert tolm.core.write_step.__text_signature__ == "(solid, path=None, name=None)"
    assert tolm.core.write_step.__doc__ == "Writes a solid to a STEP file and returns the path it was written to."
    assert tolm.core.step_to_string.__text_signature__ == "(solid, name=None)"
    assert tolm.core.step_to_string.__doc__ == "Writes a solid as STEP text, without touching the filesystem."
    with pytest.raises(TypeError) as raised:
        tolm.core.step_to_string(tolm.core.Point(0, 0, 0))
    assert str(raised.value) == "argument 'solid': 'Point' object cannot be converted to 'Solid'"


@needs_solids
@pytest.mark.parametrize("make", [lambda: solids.block(1.0, 2.0, 3.0), lambda: solids.torus(2.0, 0.5)], ids=["block", "torus"])
def test_a_model_read_back_from_its_json_exports_the_same_text(make):
    solid = make()
    [loaded] = tolm.core.Model.deserialize(solid.model.serialize()).solids()
    assert tolm.core.step_to_string(loaded) == tolm.core.step_to_string(solid)
