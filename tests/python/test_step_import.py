"""STEP import from Python: what write_step writes reads back as one solid
of the same faces and volume in both modes, the document-level and per-face
failures reach the caller as the mode says, and StepImport holds the solids
with the skipped lines."""

import math
import os
import pathlib
import re

import pytest

import shape_check
import tolm.core
from tolm.core import Vector, measurement, read_step, step_from_string, step_to_string

solids = tolm.core.modeling.solids
faces = tolm.core.modeling.faces


def holed_prism():
    face = faces.polygon_with_holes(
        [(0, 0, 0), (4, 0, 0), (4, 3, 0), (0, 3, 0)], [[(1, 1, 0), (1, 2, 0), (2, 2, 0), (2, 1, 0)]]
    )
    return solids.extruded(face, Vector(0, 0, 1), 2.0)


ROUND_TRIPS = [
    ("block", lambda: solids.block(1.0, 2.0, 3.0), 6, 6.0),
    ("cylinder", lambda: solids.cylinder(1.0, 2.0), 3, 2.0 * math.pi),
    ("sphere", lambda: solids.sphere(1.0), 1, 4.0 * math.pi / 3.0),
    ("torus", lambda: solids.torus(2.0, 0.5), 1, math.pi**2),
    ("holed prism", holed_prism, 10, 22.0),
]


def volume_of(solid):
    return measurement.solid_properties(solid).amount


@pytest.mark.parametrize("strict", [False, True])
@pytest.mark.parametrize("make, face_count, volume", [c[1:] for c in ROUND_TRIPS], ids=[c[0] for c in ROUND_TRIPS])
def test_an_export_reads_back_as_one_solid_of_its_volume(make, face_count, volume, strict):
    result = step_from_string(step_to_string(make()), strict)
    assert len(result) == 1
    assert result.skipped == []
    (solid,) = result.solids
    assert len(solid.faces()) == face_count
    assert volume_of(solid) == pytest.approx(volume, rel=1e-9)
    shape_check.check(solid)


def block_text():
    return step_to_string(solids.block(1.0, 2.0, 3.0))


def replaced(text, old, new, count=1):
    assert text.count(old) >= count, old
    return text.replace(old, new, count)


def read_both(text):
    """The best-effort result and the strict error text (None when it reads)."""
    lenient = step_from_string(text)
    try:
        step_from_string(text, strict=True)
        strict = None
    except ValueError as error:
        strict = str(error)
    return lenient, strict


def test_document_failures_raise_in_both_modes():
    cases = [
        ("", "STEP syntax: line 1, column 1: expected the ISO-10303-21 start tag"),
        (replaced(block_text(), "MANIFOLD_SOLID_BREP('',#111)", "MANIFOLD_SOLID_BREP('')"),
         "STEP schema: #112 on line 119: MANIFOLD_SOLID_BREP attribute 1 is not a reference"),
        (replaced(block_text(), ".MILLI.,.METRE.", ".MILLI.,.METER."),
         "STEP schema: #1 on line 8: METER is not a length"),
    ]  # fmt: skip
    for text, message in cases:
        for strict in (False, True):
            with pytest.raises(ValueError) as raised:
                step_from_string(text, strict)
            assert str(raised.value) == message


def test_an_undefined_shell_costs_its_solid_alone():
    text = replaced(block_text(), "MANIFOLD_SOLID_BREP('',#111)", "MANIFOLD_SOLID_BREP('',#5000)")
    lenient, strict = read_both(text)
    message = "STEP schema: #112 on line 119 refers to #5000, which is not defined"
    assert strict == message
    assert len(lenient) == 0 and not lenient
    assert lenient.skipped == [f"#112 on line 119: SolidNotConstructible {{ detail: {message!r} }}".replace("'", '"')]


OPEN_EDGES = [f"#{e} on line 119: OpenShell" for e in (52, 69, 82, 96)]


def test_a_face_that_cannot_be_planned_is_left_out_in_best_effort():
    # The top face on a surface the import does not map.
    text = replaced(block_text(), "#103 = PLANE('',#102);", "#103 = OFFSET_SURFACE('',#10,1.0,.F.);")
    lenient, strict = read_both(text)
    message = "STEP geometry: #103 on line 110: surface entity `OFFSET_SURFACE` has no mapping in this build"
    assert strict == message
    # The neighbours' edges of the lost face are used once, in ascending order,
    # and stay unsewn: the solid is built open, which its validation says.
    assert lenient.skipped == [f"#110 on line 117: FaceNotConstructible {{ detail: \"{message}\" }}"] + OPEN_EDGES
    (solid,) = lenient.solids
    assert len(solid.faces()) == 5
    assert [line for line in shape_check.findings(solid) if "ShellNotClosed" not in line] == []


def test_a_face_left_out_of_its_shell_opens_it():
    text = replaced(block_text(), "CLOSED_SHELL('',(#39,#59,#74,#89,#101,#110))", "CLOSED_SHELL('',(#39,#59,#74,#89,#101))")
    lenient, strict = read_both(text)
    assert strict == "STEP topology: #112 on line 119: edge #52 is used by only one face"
    assert lenient.skipped == OPEN_EDGES
    assert len(lenient) == 1


def test_face_bounds_without_an_outer_one_read_alike():
    text = block_text().replace("FACE_OUTER_BOUND(", "FACE_BOUND(")
    for strict in (False, True):
        result = step_from_string(text, strict)
        assert len(result) == 1 and result.skipped == []
        assert volume_of(result.solids[0]) == pytest.approx(6.0, rel=1e-9)


def test_a_flipped_face_sense_is_noted_in_both_modes():
    text = replaced(block_text(), "ADVANCED_FACE('',(#109),#103,.T.)", "ADVANCED_FACE('',(#109),#103,.F.)")
    for strict in (False, True):
        result = step_from_string(text, strict)
        assert "#110 on line 117: SenseMismatch" in result.skipped


def test_two_roots_on_one_shell_give_two_solids_on_two_models():
    text = replaced(block_text(), "#113 = ", "#1000 = MANIFOLD_SOLID_BREP('',#111);\n#113 = ")
    result = step_from_string(text)
    assert len(result) == 2
    first, second = result.solids
    assert first != second
    assert volume_of(first) == pytest.approx(6.0, rel=1e-9) and volume_of(second) == pytest.approx(6.0, rel=1e-9)


def test_step_import_holds_its_lists_read_only():
    result = step_from_string(block_text())
    assert repr(result) == "StepImport(solids=1, skipped=0)"
    assert type(result).__name__ == "StepImport" and type(result).__module__ == "tolm"
    assert type(result).__doc__.startswith("What one [`read_step`] produced.\n\n")
    first, second = result.solids, result.solids
    assert first is not second and first == second
    first.append(None)
    assert len(result.solids) == 1
    assert result.skipped is not result.skipped
    for name in ("solids", "skipped"):
        with pytest.raises(AttributeError):
            setattr(result, name, [])
    with pytest.raises(TypeError, match="^No constructor defined for StepImport$"):
        type(result)()
    empty = step_from_string(replaced(block_text(), "#112 = MANIFOLD_SOLID_BREP('',#111);", "#112 = CLOSED_SHELL('',());"))
    assert not empty and repr(empty) == "StepImport(solids=0, skipped=0)"
    # A solid outlives the result it came from.
    solid = result.solids[0]
    del result
    assert volume_of(solid) == pytest.approx(6.0, rel=1e-9)


def test_the_functions_carry_their_signatures():
    assert read_step.__text_signature__ == "(path, strict=False)"
    assert step_from_string.__text_signature__ == "(text, strict=False)"
    assert read_step.__doc__.startswith("Reads a STEP file into solids.\n\nBest-effort by default")
    assert step_from_string.__doc__ == "Reads STEP text into solids, without touching the filesystem."


def test_files_read_like_text(tmp_path):
    path = tmp_path / "block.step"
    path.write_text(block_text())
    for given in (str(path), path):
        result = read_step(given)
        assert len(result) == 1 and result.skipped == []
    assert len(read_step(path, True)) == 1


def test_bad_arguments_and_files_raise(tmp_path):
    with pytest.raises(TypeError, match="^argument 'path': "):
        read_step(3)
    with pytest.raises(TypeError, match="^argument 'text': "):
        step_from_string(b"ISO-10303-21;")
    for strict in (1, None, "yes"):
        with pytest.raises(TypeError, match="^argument 'strict': "):
            step_from_string(block_text(), strict)
    missing = tmp_path / "missing.step"
    with pytest.raises(OSError) as raised:
        read_step(missing)
    assert str(raised.value) == f"{missing}: No such file or directory (os error 2)"
    bad = tmp_path / "latin1.step"
    bad.write_bytes(block_text().replace("tolm model", "tolm mod\xe8le").encode("latin-1"))
    with pytest.raises(OSError) as raised:
        read_step(str(bad))
    assert str(raised.value) == f"{bad}: stream did not contain valid UTF-8"
    with pytest.raises(OSError, match="os error 21"):
        read_step(tmp_path)
    marked = tmp_path / "bom.step"
    marked.write_bytes(b"\xef\xbb\xbf" + block_text().encode())
    with pytest.raises(ValueError, match="^STEP syntax: line 1, column 1: "):
        read_step(marked)


# Two spheres whose Booleans keep caps bounded by one circle and a seam to a
# pole; the cut's cap on the second sphere faces into it (a face turned
# against its surface), which once read back as its complement: the fuse.
SPHERE_A = ("sphere", (1.3549790745773178,),
            ((-0.4884123697987075, -0.5502607265003202, -0.5725315665856665),
             (0.0, -0.34536868153490535, -0.9384670872304692),
             (0.9291519479349014, 0.346949464164251, -0.12768213252024516)))  # fmt: skip
SPHERE_B = ("sphere", (1.4303684109620347,), (0.5377250952734373, -0.1477321021903496, 0.1834346826980684))


@pytest.mark.parametrize("operation", ["fuse", "cut", "intersect"])
def test_boolean_sphere_caps_read_back_with_their_volume(operation, tmp_path):
    import boolean_cases as cases

    result = cases.OPERATIONS[operation](cases.ours(SPHERE_A), cases.ours(SPHERE_B))
    path = tolm.core.write_step(result, tmp_path / f"{operation}.step")
    back = read_step(path, True)
    assert back.skipped == []
    (solid,) = back.solids
    assert volume_of(solid) == pytest.approx(volume_of(result), rel=1e-9)
    shape_check.check(solid)


# The sphere's face in the fuse and the cut is the whole sphere less the patch
# the cylinder covers: its one bound winds against the face's sense and once
# read back as the patch itself.
SPHERE_C = ("sphere", (1.4124411899098415,),
            ((-0.38271970136205413, -0.13091172265194767, -0.4236526478464213),
             (-0.0, 0.911589585977429, 0.41110147985321055),
             (0.8740852711903289, -0.19970180078658267, 0.4428251680412096)))  # fmt: skip
CYLINDER_C = ("cylinder", (0.8432845550759798, 2.9518228265919007),
              (0.1847654786431111, 0.4790546117203608, -1.5091503459004323))  # fmt: skip


@pytest.mark.parametrize("operation", ["fuse", "cut", "intersect"])
def test_a_sphere_less_a_patch_reads_back_with_its_volume(operation, tmp_path):
    import boolean_cases as cases

    result = cases.OPERATIONS[operation](cases.ours(SPHERE_C), cases.ours(CYLINDER_C))
    path = tolm.core.write_step(result, tmp_path / f"{operation}.step")
    back = read_step(path, True)
    # The section edge is a B-spline, whose pcurves are fitted.
    assert [line for line in back.skipped if "ApproximatedPcurve" not in line] == []
    (solid,) = back.solids
    assert volume_of(solid) == pytest.approx(volume_of(result), rel=1e-6)
    shape_check.check(solid)


def test_closed_circles_whose_vertices_lie_off_their_start_read_back_sound():
    # Both end circles start on the x axis; their vertices, and the seam
    # between them, are a quarter turn on.
    text = written = step_to_string(solids.cylinder(1.0, 2.0))
    text = replaced(text, "#11 = CARTESIAN_POINT('',(1.0,0.0,0.0))", "#11 = CARTESIAN_POINT('',(0.0,1.0,0.0))")
    text = replaced(text, "#20 = CARTESIAN_POINT('',(1.0,0.0,2.0))", "#20 = CARTESIAN_POINT('',(0.0,1.0,2.0))")
    assert text != written
    for strict in (False, True):
        result = step_from_string(text, strict)
        assert result.skipped == []
        (solid,) = result.solids
        assert volume_of(solid) == pytest.approx(2.0 * math.pi, rel=1e-9)
        shape_check.check(solid)


# A sphere less the octant at its pole: the sphere's one loop runs down the
# seam, back up its other side, over the pole and back along the octant's
# rim. Its two seam sides were once laid on one line, so that the loop read
# as the octant alone, winding against the face ("SenseMismatch"), and the
# solid read back could not be measured.
POLE_OCTANTS = [
    ("cut", ("block", (2.0, 2.0, 2.0), (0.0, 0.0, 0.0)), 3.5 * math.pi / 3.0),
    ("cut", ("block", (2.0, 2.0, 2.0), (0.0, 0.0, -2.0)), 3.5 * math.pi / 3.0),
    ("cut", ("block", (2.0, 4.0, 2.0), (0.0, -2.0, 0.0)), 3.0 * math.pi / 3.0),
    ("fuse", ("block", (2.0, 2.0, 2.0), (0.0, 0.0, 0.0)), 3.5 * math.pi / 3.0 + 8.0),
    ("intersect", ("block", (2.0, 2.0, 2.0), (0.0, 0.0, 0.0)), 0.5 * math.pi / 3.0),
]


# Known faults met on the way, not of the reader: the Boolean of a block
# whose edges run through the sphere's centre and poles is refused at some
# scales and placements; and the peer, reading our file (which gives no
# pcurves), lays the seam's two sides on one line in some placements and reads
# the face as the octant alone.
OCTANT_REFUSED = "the Boolean of a block with edges through the sphere's poles is refused in this placement"
PEER_READS_THE_OCTANT = "the peer reads the sphere's face, its seam loop given without pcurves, as the octant"


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("motion", ["in place", "moved"])
@pytest.mark.parametrize("operation, block, volume", POLE_OCTANTS, ids=[f"{c[0]}-{i}" for i, c in enumerate(POLE_OCTANTS)])
def test_a_sphere_less_an_octant_at_its_pole_reads_back_whole(operation, block, volume, motion, scale, tmp_path):
    import boolean_cases as cases
    import peer_solids

    rigid = peer_solids.MOTIONS[motion]
    sphere = cases.ours(peer_solids.moved(("sphere", (1.0,), (0.0, 0.0, 0.0)), scale, rigid))
    tool = cases.ours(peer_solids.moved(block, scale, rigid))
    try:
        result = cases.OPERATIONS[operation](sphere, tool)
    except ValueError as refused:
        pytest.xfail(f"{OCTANT_REFUSED}: {refused}")
    assert volume_of(result) / scale**3 == pytest.approx(volume, rel=1e-9)
    path = tolm.core.write_step(result, tmp_path / f"{operation}.step")
    for strict in (False, True):
        back = read_step(path, strict)
        # A section edge off the sphere's circles is a B-spline, whose pcurves are fitted.
        assert [line for line in back.skipped if "ApproximatedPcurve" not in line] == []
        (solid,) = back.solids
        assert volume_of(solid) == pytest.approx(volume_of(result), rel=1e-9)
        shape_check.check(solid)
    assert peer_solids.reads_back_valid(result, tmp_path / "peer.step")
    if peer_solids.peer_volume(peer_solids.read_step(path)) / scale**3 != pytest.approx(volume, rel=1e-6):
        pytest.xfail(PEER_READS_THE_OCTANT)
