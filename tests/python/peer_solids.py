"""The peer kernel's side of the Boolean tests (the OpenCASCADE kernel of the
"interop" extra): its primitives on the frames of boolean_cases.py's specs,
its Booleans of them, its volume with the integration tolerance that spheres
and cylinders need (the default misses by up to 1e-4), and a STEP file of ours
read back there; and the scales and the rigid motion at which a case is
compared with it."""

from OCP.BRepAlgoAPI import BRepAlgoAPI_Common, BRepAlgoAPI_Cut, BRepAlgoAPI_Fuse
from OCP.BRepCheck import BRepCheck_Analyzer
from OCP.BRepGProp import BRepGProp
from OCP.BRepPrimAPI import BRepPrimAPI_MakeBox, BRepPrimAPI_MakeCylinder, BRepPrimAPI_MakeSphere
from OCP.GProp import GProp_GProps
from OCP.gp import gp_Ax2, gp_Dir, gp_Pnt
from OCP.IFSelect import IFSelect_RetDone
from OCP.STEPControl import STEPControl_Reader

import boolean_cases as cases
from tolm.core import Axis, Point, Rigid, Vector

OPERATIONS = {"fuse": BRepAlgoAPI_Fuse, "cut": BRepAlgoAPI_Cut, "intersect": BRepAlgoAPI_Common}


def primitive(spec):
    """The peer's primitive of a spec, on the same frame."""
    kind, sizes, placement = spec
    origin, x_dir, y_dir = cases.frame_of(placement)
    frame = gp_Ax2(gp_Pnt(*origin), gp_Dir(*cases.cross(x_dir, y_dir)), gp_Dir(*x_dir))
    make = {"block": BRepPrimAPI_MakeBox, "cylinder": BRepPrimAPI_MakeCylinder, "sphere": BRepPrimAPI_MakeSphere}
    return make[kind](frame, *sizes).Shape()


def boolean(operation, specs):
    """The peer's Boolean of the first spec with each further one in turn."""
    shape = primitive(specs[0])
    for spec in specs[1:]:
        made = OPERATIONS[operation](shape, primitive(spec))
        assert made.IsDone()
        shape = made.Shape()
    return shape


def volume(shape):
    properties = GProp_GProps()
    BRepGProp.VolumeProperties_s(shape, properties, 1e-9)
    return properties.Mass()


def read_step(path):
    reader = STEPControl_Reader()
    assert reader.ReadFile(str(path)) == IFSelect_RetDone
    reader.TransferRoots()
    return reader.OneShape()


def is_valid(shape):
    return BRepCheck_Analyzer(shape).IsValid()


SCALES = [1e-3, 1.0, 1e4]
MOTION = Rigid.rotation(Axis(Point(1, 2, 3), Vector(1, 1, 1)), 2.0).compose(Rigid.translation(Vector(5, -7, 2)))


def moved(spec, scale, motion=None):
    """The spec's primitive scaled about the origin, then moved by `motion`."""
    kind, sizes, placement = spec
    origin, x_dir, y_dir = cases.frame_of(placement)
    origin = Point(*(scale * c for c in origin))
    x_dir, y_dir = Vector(*x_dir), Vector(*y_dir)
    if motion is not None:
        origin, x_dir, y_dir = motion.apply(origin), motion.apply_vector(x_dir), motion.apply_vector(y_dir)
    return (kind, tuple(scale * s for s in sizes), (origin.as_tuple(), x_dir.as_tuple(), y_dir.as_tuple()))
