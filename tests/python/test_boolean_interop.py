"""The Boolean results of the exact table (boolean_cases.py) against an
independent kernel (the OpenCASCADE kernel of the cadquery-ocp-novtk test
extra): each result written by write_step reads back there as one solid its
checker accepts, with our volume; and the same Boolean made there has that
volume and, once its faces on one surface are merged, our face count."""

import pytest

import boolean_cases as cases
import tolm.core

# The peer comes with the project's "interop" extra, which scripts/test
# installs; without it this file fails rather than passing unchecked.
from OCP.BRepAlgoAPI import BRepAlgoAPI_Common, BRepAlgoAPI_Cut, BRepAlgoAPI_Fuse
from OCP.BRepCheck import BRepCheck_Analyzer
from OCP.BRepGProp import BRepGProp
from OCP.BRepPrimAPI import BRepPrimAPI_MakeBox, BRepPrimAPI_MakeCylinder, BRepPrimAPI_MakeSphere
from OCP.GProp import GProp_GProps
from OCP.gp import gp_Ax2, gp_Dir, gp_Pnt
from OCP.IFSelect import IFSelect_RetDone
from OCP.ShapeUpgrade import ShapeUpgrade_UnifySameDomain
from OCP.STEPControl import STEPControl_Reader
from OCP.TopAbs import TopAbs_FACE, TopAbs_SOLID
from OCP.TopExp import TopExp_Explorer

PEER_OPERATIONS = {"fuse": BRepAlgoAPI_Fuse, "cut": BRepAlgoAPI_Cut, "intersect": BRepAlgoAPI_Common}


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def peer(recipe):
    """The peer's primitive of a case's recipe, on the same frame."""
    kind, sizes, placement = recipe
    origin, x_dir, y_dir = cases.frame_of(placement)
    frame = gp_Ax2(gp_Pnt(*origin), gp_Dir(*cross(x_dir, y_dir)), gp_Dir(*x_dir))
    if kind == "block":
        return BRepPrimAPI_MakeBox(frame, *sizes).Shape()
    if kind == "cylinder":
        return BRepPrimAPI_MakeCylinder(frame, *sizes).Shape()
    if kind == "sphere":
        return BRepPrimAPI_MakeSphere(frame, *sizes).Shape()
    raise ValueError(kind)


def peer_boolean(operation, target, tools):
    """The peer's Boolean, one tool after the other (for fuse and cut the same
    as all at once, for intersect the common part of all)."""
    shape = peer(target)
    for tool in tools if isinstance(tools, list) else [tools]:
        made = PEER_OPERATIONS[operation](shape, peer(tool))
        assert made.IsDone()
        shape = made.Shape()
    return shape


def peer_volume(shape):
    properties = GProp_GProps()
    BRepGProp.VolumeProperties_s(shape, properties)
    return properties.Mass()


def count(shape, kind):
    """The distinct sub-shapes of the kind (the explorer meets a shared one
    once per parent)."""
    found = []
    explorer = TopExp_Explorer(shape, kind)
    while explorer.More():
        current = explorer.Current()
        if not any(current.IsSame(seen) for seen in found):
            found.append(current)
        explorer.Next()
    return len(found)


def merged_faces(shape):
    unify = ShapeUpgrade_UnifySameDomain(shape, True, True, True)
    unify.Build()
    return count(unify.Shape(), TopAbs_FACE)


def read_step(path):
    reader = STEPControl_Reader()
    assert reader.ReadFile(str(path)) == IFSelect_RetDone
    reader.TransferRoots()
    return reader.OneShape()


@pytest.mark.parametrize("operation, target, tools, exact", cases.table_params(slice(1, 5)))
def test_our_result_reads_back_there_as_one_valid_solid_of_our_volume(operation, target, tools, exact, tmp_path):
    ours = cases.OPERATIONS[operation](cases.ours(target), cases.ours_tools(tools))
    shape = read_step(tolm.core.write_step(ours, tmp_path / "result.step"))
    assert count(shape, TopAbs_SOLID) == 1
    assert BRepCheck_Analyzer(shape).IsValid()
    assert peer_volume(shape) == pytest.approx(cases.volume(ours), rel=1e-6)
    assert cases.volume(ours) == pytest.approx(exact, rel=1e-9)


@pytest.mark.parametrize("operation, target, tools", cases.table_params(slice(1, 4)))
def test_the_same_boolean_there_has_our_volume_and_merged_face_count(operation, target, tools):
    ours = cases.OPERATIONS[operation](cases.ours(target), cases.ours_tools(tools))
    theirs = peer_boolean(operation, target, tools)
    assert peer_volume(theirs) == pytest.approx(cases.volume(ours), rel=1e-6)
    assert merged_faces(theirs) == ours.face_count
