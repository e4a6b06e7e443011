"""Blocks and spheres placed alike in our kernel and in the peer kernel of
the interop extra (OCP), scaled and moved by one rigid motion, with the
peer's Booleans, volumes and solid counts, and the read-back of our result's
STEP text there. Specs are (kind, sizes, (origin, x direction, y direction))
as in boolean_cases.py."""

import random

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
SCALES = [1e-3, 1, 1e4]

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
    kind, sizes, (origin, x, y) = spec
    z = (x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0])
    frame = gp_Ax2(gp_Pnt(*origin), gp_Dir(*z), gp_Dir(*x))
    if kind == "block":
        return BRepPrimAPI_MakeBox(frame, *sizes).Shape()
    if kind == "sphere":
        return BRepPrimAPI_MakeSphere(frame, *sizes).Shape()
    raise ValueError(kind)


def peer_boolean(operation, target, tool):
    return PEER_OPERATIONS[operation](peer(target), peer(tool)).Shape()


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


def reads_back_valid(solid, path):
    """Whether our solid, written as STEP, reads back there as one solid its
    checker accepts."""
    reader = STEPControl_Reader()
    if reader.ReadFile(str(tolm.core.write_step(solid, path))) != IFSelect_RetDone:
        return False
    reader.TransferRoots()
    shape = reader.OneShape()
    return solid_count(shape) == 1 and BRepCheck_Analyzer(shape).IsValid()
