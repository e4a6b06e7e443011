"""The peer kernel's side of the solid Boolean tests (the OpenCASCADE kernel
of the "interop" extra): its primitives on the frames of boolean_cases.py's
recipes, scaled and moved as ours are, its Booleans of them, its volume with
the integration tolerance that spheres and cylinders need (the default misses
by up to 1e-4), its solid counts, and a STEP file of ours read back there.
Recipes are (kind, sizes, placement) as in boolean_cases.py."""

import random

import boolean_cases as cases
import tolm.core
from tolm.core import Axis, Point, Rigid, Vector

from OCP.BRepAlgoAPI import BRepAlgoAPI_Common, BRepAlgoAPI_Cut, BRepAlgoAPI_Fuse
from OCP.BRepCheck import BRepCheck_Analyzer
from OCP.BRepGProp import BRepGProp
from OCP.BRepPrimAPI import BRepPrimAPI_MakeBox, BRepPrimAPI_MakeCylinder, BRepPrimAPI_MakeSphere, BRepPrimAPI_MakeTorus
from OCP.GProp import GProp_GProps
from OCP.IFSelect import IFSelect_RetDone
from OCP.STEPControl import STEPControl_Reader
from OCP.TopAbs import TopAbs_SOLID
from OCP.TopExp import TopExp_Explorer
from OCP.gp import gp_Ax2, gp_Dir, gp_Pnt

PEER_OPERATIONS = {"fuse": BRepAlgoAPI_Fuse, "cut": BRepAlgoAPI_Cut, "intersect": BRepAlgoAPI_Common}
SCALES = [1e-3, 1.0, 1e4]

_rng = random.Random(70)
MOTIONS = {
    "in place": Rigid.identity(),
    "moved": Rigid.rotation(Axis(Point(0.3, -0.2, 0.5), Vector(*(_rng.gauss(0, 1) for _ in range(3)))),
                            _rng.uniform(0.5, 2.5)).compose(Rigid.translation(Vector(0.7, -1.3, 0.4))),
}  # fmt: skip
# The motion of the coplanar and box cases, whose known faults were found under it.
MOTION = Rigid.rotation(Axis(Point(1, 2, 3), Vector(1, 1, 1)), 2.0).compose(Rigid.translation(Vector(5, -7, 2)))


def scaled_sizes(kind, sizes, scale):
    """A recipe's sizes scaled; a ring's corners and a prism's hole with them,
    a ring's angle not."""
    if kind == "revolved":
        corners, angle = sizes
        return (tuple((r * scale, h * scale) for r, h in corners), angle)
    if kind == "prism":
        x, y, hole, height = sizes
        return (x * scale, y * scale, tuple(c * scale for c in hole), height * scale)
    return tuple(scale * s for s in sizes)


def moved(recipe, scale, motion=None):
    """The recipe scaled about the world's origin, then moved by `motion`."""
    kind, sizes, placement = recipe
    origin, x_dir, y_dir = cases.frame_of(placement)
    origin = Point(*(scale * c for c in origin))
    x_dir, y_dir = Vector(*x_dir), Vector(*y_dir)
    if motion is not None:
        origin, x_dir, y_dir = motion.apply(origin), motion.apply_vector(x_dir), motion.apply_vector(y_dir)
    return (kind, scaled_sizes(kind, sizes, scale), (origin.as_tuple(), x_dir.as_tuple(), y_dir.as_tuple()))


def primitive(recipe):
    """The peer's primitive of a recipe, on the same frame."""
    kind, sizes, placement = recipe
    origin, x_dir, y_dir = cases.frame_of(placement)
    frame = gp_Ax2(gp_Pnt(*origin), gp_Dir(*cases.cross(x_dir, y_dir)), gp_Dir(*x_dir))
    make = {"block": BRepPrimAPI_MakeBox, "cylinder": BRepPrimAPI_MakeCylinder, "sphere": BRepPrimAPI_MakeSphere,
            "torus": BRepPrimAPI_MakeTorus}  # fmt: skip
    if kind not in make:
        raise ValueError(kind)
    return make[kind](frame, *sizes).Shape()


def peer_boolean(operation, target, tool):
    return PEER_OPERATIONS[operation](primitive(target), primitive(tool)).Shape()


def boolean(operation, recipes):
    """The peer's Boolean of the first recipe with each further one in turn."""
    shape = primitive(recipes[0])
    for recipe in recipes[1:]:
        made = PEER_OPERATIONS[operation](shape, primitive(recipe))
        assert made.IsDone()
        shape = made.Shape()
    return shape


def peer_volume(shape):
    properties = GProp_GProps()
    BRepGProp.VolumeProperties_s(shape, properties, 1e-9)
    return properties.Mass()


volume = peer_volume


def solid_count(shape):
    explorer, found = TopExp_Explorer(shape, TopAbs_SOLID), 0
    while explorer.More():
        found += 1
        explorer.Next()
    return found


def read_step(path):
    reader = STEPControl_Reader()
    assert reader.ReadFile(str(path)) == IFSelect_RetDone
    reader.TransferRoots()
    return reader.OneShape()


def is_valid(shape):
    return BRepCheck_Analyzer(shape).IsValid()


def reads_back_valid(solid, path):
    """Whether our solid, written as STEP, reads back there as one solid its
    checker accepts."""
    reader = STEPControl_Reader()
    if reader.ReadFile(str(tolm.core.write_step(solid, path))) != IFSelect_RetDone:
        return False
    reader.TransferRoots()
    shape = reader.OneShape()
    return solid_count(shape) == 1 and is_valid(shape)


def assert_apart(target, tool, path, peer_counts=True):
    """Operands that only touch: the fuse is refused as two disconnected solids
    and the intersection as empty (where the peer, with `peer_counts`, gives
    two solids and none), and the cut is the target whole, of the peer's
    volume, reading back valid there. Returns the cut."""
    import pytest
    import shape_check

    a, b = cases.ours(target), cases.ours(tool)
    for operation, text, solids in (("fuse", "regularized Boolean result has 2 disconnected solids", 2),
                                    ("intersect", "regularized Boolean result is empty", 0)):  # fmt: skip
        if peer_counts:
            assert solid_count(peer_boolean(operation, target, tool)) == solids, operation
        with pytest.raises(ValueError) as raised:
            cases.OPERATIONS[operation](a, b)
        assert str(raised.value) == text
    cut = cases.OPERATIONS["cut"](a, b)
    if shape_check.available():
        shape_check.check(cut)
    assert cases.volume(cut) == pytest.approx(cases.volume(a), rel=1e-9)
    theirs = peer_boolean("cut", target, tool)
    if peer_counts:
        assert solid_count(theirs) == 1
    assert cases.volume(cut) == pytest.approx(peer_volume(theirs), rel=1e-6)
    assert reads_back_valid(cut, path)
    return cut
