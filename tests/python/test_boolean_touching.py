"""Booleans of solids that touch at one point only: spheres on spheres and on
a block's face, edge or corner, each at three scales and under a rigid
motion. The fuse is refused as two disconnected solids (the peer kernel
gives two), the intersection is empty, and the cut leaves the target whole,
with the peer's volume, through the shape check and read back valid there.

A probe of a face piece that lands on the touching point lies on the other
operand's boundary and says nothing of the rest of the piece: it once classed
a whole sphere as lying on the other one, and the fuse returned the first
sphere alone, or dropped the block's top face and left its shell open."""

import math
import random

import pytest

import boolean_cases as cases
import shape_check
import tolm.core
from tolm.core import Axis, Point, Rigid, Vector

from OCP.BRepAlgoAPI import BRepAlgoAPI_Common, BRepAlgoAPI_Cut, BRepAlgoAPI_Fuse
from OCP.BRepCheck import BRepCheck_Analyzer
from OCP.BRepGProp import BRepGProp
from OCP.BRepPrimAPI import BRepPrimAPI_MakeBox, BRepPrimAPI_MakeSphere
from OCP.GProp import GProp_GProps
from OCP.IFSelect import IFSelect_RetDone
from OCP.STEPControl import STEPControl_Reader
from OCP.TopAbs import TopAbs_SOLID
from OCP.TopExp import TopExp_Explorer
from OCP.gp import gp_Ax2, gp_Dir, gp_Pnt

PEER_OPERATIONS = {"fuse": BRepAlgoAPI_Fuse, "cut": BRepAlgoAPI_Cut, "intersect": BRepAlgoAPI_Common}
X, Y, Z = (1, 0, 0), (0, 1, 0), (0, 0, 1)
R3, R2 = 1 / math.sqrt(3), 1 / math.sqrt(2)

# (target, tool) as (kind, sizes, (origin, x direction, y direction)). The
# frames matter: a sphere's poles and seam put the touching point on a
# corner of its parameter domain or in its middle, where the first probe
# of the face is taken.
CASES = {
    "spheres touching at a point": (
        ("sphere", (1.0,), ((0, 0, 0), X, Y)), ("sphere", (0.6,), ((1.6, 0, 0), X, Y))),
    "spheres touching at a point, the tool turned": (
        ("sphere", (1.0,), ((0, 0, 0), X, Y)), ("sphere", (0.6,), ((1.6, 0, 0), Y, Z))),
    "the smaller sphere first": (
        ("sphere", (0.6,), ((1.6, 0, 0), X, Y)), ("sphere", (1.0,), ((0, 0, 0), X, Y))),
    "a sphere on a block's face at its pole": (
        ("block", (2, 2, 2), ((0, 0, 0), X, Y)), ("sphere", (1.0,), ((1, 1, 3), X, Y))),
    "a sphere on a block's face off its pole": (
        ("block", (2, 2, 2), ((0, 0, 0), X, Y)), ("sphere", (1.0,), ((1, 1, 3), Y, Z))),
    "a block under a sphere": (
        ("sphere", (1.0,), ((1, 1, 3), X, Y)), ("block", (2, 2, 2), ((0, 0, 0), X, Y))),
    "a sphere on a block's edge": (
        ("block", (2, 2, 2), ((0, 0, 0), X, Y)), ("sphere", (1.0,), ((2 + R2, 2 + R2, 1), X, Y))),
    "a sphere on a block's corner": (
        ("block", (2, 2, 2), ((0, 0, 0), X, Y)), ("sphere", (1.0,), ((2 + R3, 2 + R3, 2 + R3), X, Y))),
}  # fmt: skip

_rng = random.Random(70)
MOTIONS = {
    "in place": Rigid.identity(),
    "moved": Rigid.rotation(Axis(Point(0.3, -0.2, 0.5), Vector(*(_rng.gauss(0, 1) for _ in range(3)))),
                            _rng.uniform(0.5, 2.5)).compose(Rigid.translation(Vector(0.7, -1.3, 0.4))),
}  # fmt: skip


def placed(spec, scale, motion):
    """The spec scaled about the world's origin, then moved."""
    kind, sizes, (origin, x_dir, y_dir) = spec
    moved_origin = motion.apply(Point(*(scale * c for c in origin))).as_tuple()
    turned = [motion.apply_vector(Vector(*d)).as_tuple() for d in (x_dir, y_dir)]
    return kind, tuple(scale * s for s in sizes), (moved_origin, *turned)


def peer(spec):
    kind, sizes, (origin, x_dir, y_dir) = spec
    x, y = x_dir, y_dir
    z = (x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0])
    frame = gp_Ax2(gp_Pnt(*origin), gp_Dir(*z), gp_Dir(*x))
    if kind == "block":
        return BRepPrimAPI_MakeBox(frame, *sizes).Shape()
    return BRepPrimAPI_MakeSphere(frame, *sizes).Shape()


def peer_volume(shape):
    properties = GProp_GProps()
    BRepGProp.VolumeProperties_s(shape, properties, 1e-9)
    return properties.Mass()


def solid_count(shape):
    explorer, found = TopExp_Explorer(shape, TopAbs_SOLID), 0
    while explorer.More():
        found += 1
        explorer.Next()
    return found


def read_back(solid, path):
    reader = STEPControl_Reader()
    assert reader.ReadFile(str(tolm.core.write_step(solid, path))) == IFSelect_RetDone
    reader.TransferRoots()
    return reader.OneShape()


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", [1e-3, 1, 1e4])
@pytest.mark.parametrize("name", CASES)
def test_solids_touching_at_a_point(name, scale, motion, tmp_path):
    target, tool = (placed(spec, scale, MOTIONS[motion]) for spec in CASES[name])
    theirs = {op: PEER_OPERATIONS[op](peer(target), peer(tool)).Shape() for op in PEER_OPERATIONS}
    a, b = cases.ours(target), cases.ours(tool)
    before = (a.model.serialize(), b.model.serialize())

    assert solid_count(theirs["fuse"]) == 2
    with pytest.raises(ValueError) as raised:
        cases.OPERATIONS["fuse"](a, b)
    assert str(raised.value) == "regularized Boolean result has 2 disconnected solids"

    assert solid_count(theirs["intersect"]) == 0
    with pytest.raises(ValueError) as raised:
        cases.OPERATIONS["intersect"](a, b)
    assert str(raised.value) == "regularized Boolean result is empty"

    cut = cases.OPERATIONS["cut"](a, b)
    if shape_check.available():
        shape_check.check(cut)
    assert cut.face_count == a.face_count
    assert cases.volume(cut) == pytest.approx(cases.volume(a), rel=1e-9)
    assert solid_count(theirs["cut"]) == 1
    assert cases.volume(cut) == pytest.approx(peer_volume(theirs["cut"]), rel=1e-6)
    shape = read_back(cut, tmp_path / "cut.step")
    assert solid_count(shape) == 1 and BRepCheck_Analyzer(shape).IsValid()

    assert (a.model.serialize(), b.model.serialize()) == before
