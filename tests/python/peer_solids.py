"""The peer kernel's side of the solid Boolean tests (the OpenCASCADE kernel
of the "interop" extra): its primitives on the frames of boolean_cases.py's
recipes, scaled and moved as ours are, its Booleans of them, its volume with
the integration tolerance that spheres and cylinders need (the default misses
by up to 1e-4), its solid counts, and a STEP file of ours read back there.
Recipes are (kind, sizes, placement) as in boolean_cases.py."""

import random

import pytest

import boolean_cases as cases
import boolean_peer
import shape_check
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


def check_against_peer(target_recipe, tool_recipes, scale, motion, tmp_path, operations=tuple(cases.OPERATIONS)):
    """Each operation of the target and tools, scaled and moved, gives the
    peer's volume of the unit operands (scaled), passes the shape check and
    reads back valid there; where the peer's result is empty or falls apart,
    ours is refused for that reason. The peer works on the unit operands in
    place of the scaled ones, whose volumes its fixed tolerances blur."""
    target, unit_target = (moved(target_recipe, s, MOTIONS[motion]) for s in (scale, 1.0))
    tools, unit_tools = ([moved(recipe, s, MOTIONS[motion]) for recipe in tool_recipes] for s in (scale, 1.0))
    for operation in operations:
        solids, unit_volume = boolean_peer.boolean(operation, unit_target, unit_tools)
        outcome, result = boolean_peer.ours(operation, target, tools)
        if solids == 0:
            assert outcome == ("refused", boolean_peer.EMPTY), operation
            continue
        if solids != 1:
            assert outcome == ("refused", f"regularized Boolean result has {solids} disconnected solids"), operation
            continue
        assert outcome[0] == "solid", (operation, outcome[1])
        if shape_check.available():
            shape_check.check(result, operation)
        assert outcome[1] == pytest.approx(unit_volume * scale**3, rel=1e-6), operation
        assert reads_back_valid(result, tmp_path / f"{operation}.step"), operation


def check_pair_against_peer(target_recipe, tool_recipe, scale, motion, tmp_path, common=None, peer_at_unit=False):
    """Each operation of the target and the tool, scaled and moved, gives the
    peer's volume, passes the shape check and reads back valid there, and the
    intersection is `common` (scaled) where that closed form is given; where
    the peer's result falls apart ours is refused for that reason. With
    `peer_at_unit` the peer works on the unit operands and its volume is
    scaled: its fixed fuzz is a sizeable share of thin features at 1e-3.
    Returns our volumes by operation, and our target."""
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in (target_recipe, tool_recipe))
    peer_scale = 1.0 if peer_at_unit else scale
    peer_target, peer_tool = (moved(recipe, peer_scale, MOTIONS[motion]) for recipe in (target_recipe, tool_recipe))
    a, b = cases.ours(target), cases.ours(tool)
    volumes = {}
    for operation, function in cases.OPERATIONS.items():
        theirs = peer_boolean(operation, peer_target, peer_tool)
        solids = solid_count(theirs)
        if solids != 1:
            with pytest.raises(ValueError) as raised:
                function(a, b)
            assert str(raised.value) == f"regularized Boolean result has {solids} disconnected solids", operation
            continue
        result = function(a, b)
        if shape_check.available():
            shape_check.check(result, operation)
        volumes[operation] = cases.volume(result)
        expected = peer_volume(theirs) * (scale / peer_scale) ** 3
        assert volumes[operation] == pytest.approx(expected, rel=1e-6), operation
        if operation == "intersect" and common is not None:
            assert volumes[operation] == pytest.approx(common * scale**3, rel=1e-9)
        assert reads_back_valid(result, tmp_path / f"{operation}.step"), operation
    return volumes, a
