"""The peer kernel's side of the Boolean comparisons (the OpenCASCADE kernel of
the `interop` extra): the operands of boolean_cases.py built there on the same
frames, its fuse, cut and intersect, its result's solids and volume, and the
verdict that sets one of our outcomes beside the peer's.

A case agrees when we give a solid whose volume is the peer's to 1e-6
relative and the peer gives one solid, or when we refuse a result of N
disconnected solids and the peer gives N, or when both give nothing."""

import re

from OCP.BRepAlgoAPI import BRepAlgoAPI_Common, BRepAlgoAPI_Cut, BRepAlgoAPI_Fuse
from OCP.BRepBuilderAPI import BRepBuilderAPI_MakeFace, BRepBuilderAPI_MakePolygon
from OCP.BRepCheck import BRepCheck_Analyzer
from OCP.BRepGProp import BRepGProp
from OCP.BRepPrimAPI import (
    BRepPrimAPI_MakeBox,
    BRepPrimAPI_MakeCylinder,
    BRepPrimAPI_MakePrism,
    BRepPrimAPI_MakeRevol,
    BRepPrimAPI_MakeSphere,
    BRepPrimAPI_MakeTorus,
)
from OCP.GProp import GProp_GProps
from OCP.gp import gp_Ax1, gp_Ax2, gp_Ax3, gp_Dir, gp_Pln, gp_Pnt, gp_Vec
from OCP.TopAbs import TopAbs_SOLID
from OCP.TopExp import TopExp_Explorer

import boolean_cases as cases

OPERATIONS = {"fuse": BRepAlgoAPI_Fuse, "cut": BRepAlgoAPI_Cut, "intersect": BRepAlgoAPI_Common}
VOLUME_RELATIVE = 1e-6  # agreement of two volumes
# Below this share of the operands' volumes two volumes are one: a lens
# 1e-5 deep has a volume of 1e-10, which two kernels round differently in
# the 5th digit while both keep the volume identities to 1e-14.
VOLUME_FLOOR = 1e-12
# The peer takes points closer than this for one (its confusion distance):
# below ten times it, a count of solids that differs from ours is its blind
# spot, not our fault, where our volume is its volume.
PEER_CONFUSION = 1e-7
# The peer's adaptive volume rule at this accuracy; its default fixed rule is
# off by parts in 10^4 on spheres and long section B-splines.
INTEGRATION_EPSILON = 1e-9
DISCONNECTED = re.compile(r"regularized Boolean result has (\d+) disconnected solids")
EMPTY = "regularized Boolean result is empty"


def _wire(points):
    polygon = BRepBuilderAPI_MakePolygon()
    for p in points:
        polygon.Add(gp_Pnt(*p))
    polygon.Close()
    return polygon.Wire()


def shape(recipe):
    """The peer's solid of one operand."""
    kind, sizes, placement = recipe
    origin, x_dir, y_dir = cases.frame_of(placement)
    z_dir = cases.cross(x_dir, y_dir)
    frame = gp_Ax2(gp_Pnt(*origin), gp_Dir(*z_dir), gp_Dir(*x_dir))
    if kind == "block":
        return BRepPrimAPI_MakeBox(frame, *sizes).Shape()
    if kind == "cylinder":
        return BRepPrimAPI_MakeCylinder(frame, *sizes).Shape()
    if kind == "sphere":
        return BRepPrimAPI_MakeSphere(frame, *sizes).Shape()
    if kind == "torus":
        return BRepPrimAPI_MakeTorus(frame, *sizes).Shape()
    if kind == "prism":
        outer, hole = cases.prism_loops(recipe)
        plane = gp_Pln(gp_Ax3(gp_Pnt(*origin), gp_Dir(*z_dir), gp_Dir(*x_dir)))
        face = BRepBuilderAPI_MakeFace(plane, _wire(outer))
        face.Add(_wire(hole[::-1]))
        return BRepPrimAPI_MakePrism(face.Face(), gp_Vec(*(c * sizes[3] for c in z_dir))).Shape()
    if kind == "revolved":
        face = BRepBuilderAPI_MakeFace(_wire(cases.revolved_corners(recipe)), True).Face()
        return BRepPrimAPI_MakeRevol(face, gp_Ax1(gp_Pnt(*origin), gp_Dir(*z_dir)), sizes[1]).Shape()
    raise ValueError(kind)


def volume(made):
    properties = GProp_GProps()
    BRepGProp.VolumeProperties_s(made, properties, INTEGRATION_EPSILON)
    return properties.Mass()


def solid_count(made):
    found = []
    explorer = TopExp_Explorer(made, TopAbs_SOLID)
    while explorer.More():
        current = explorer.Current()
        if not any(current.IsSame(seen) for seen in found):
            found.append(current)
        explorer.Next()
    return len(found)


def result_shape(operation, target, tools):
    """The peer's Boolean of recipes, one tool after the other (for fuse and
    cut the same as all at once, for intersect the common part of all), or
    None where the peer does not complete it."""
    made = shape(target)
    for tool in tools:
        try:
            step = OPERATIONS[operation](made, shape(tool))
        except Exception:
            return None
        if not step.IsDone():
            return None
        made = step.Shape()
    return made


def boolean(operation, target, tools):
    """(solid count, volume) of the peer's Boolean of recipes (result_shape),
    or None where the peer does not complete it."""
    made = result_shape(operation, target, tools)
    return None if made is None else (solid_count(made), volume(made))


def result_is_valid(operation, target, tools):
    """Whether the peer's own checker accepts the peer's Boolean of recipes
    (False where the peer does not complete it)."""
    made = result_shape(operation, target, tools)
    return made is not None and BRepCheck_Analyzer(made).IsValid()


def floor(recipes):
    """The volume below which two results of these operands are one."""
    return VOLUME_FLOOR * sum(cases.volume(cases.ours(recipe)) for recipe in recipes)


def verdict(outcome, peer, least=0.0, gap=None):
    """How our outcome stands beside the peer's (solid count, volume):
    "agree", "refused", "fault" (a KernelFault or another exception),
    "wrong" (a solid where the peer's result differs) or "peer blind" (at a
    gap within ten times the peer's confusion distance, our solid has the
    peer's volume where the peer counts other solids, or it is a sliver no
    larger than a dip of that gap where the peer gives nothing).

    `outcome` is ("solid", volume), ("refused", text) or ("fault", text);
    `least` is the volume below which two volumes are one (`floor`), `gap`
    a near-tangent case's distance."""
    solids, peer_volume = peer
    kind, value = outcome
    if kind == "fault":
        return "fault"
    if kind == "solid":
        same = abs(value - peer_volume) <= max(VOLUME_RELATIVE * abs(peer_volume), least)
        if same and solids == 1:
            return "agree"
        near = gap is not None and abs(gap) <= 10 * PEER_CONFUSION
        if same and near:
            return "peer blind"
        # A sliver no thicker than the gap where the peer sees nothing: a
        # dip of the gap over the operands holds at most the gap's share of
        # their volumes.
        if near and solids == 0 and 0.0 < value <= abs(gap) * least / VOLUME_FLOOR:
            return "peer blind"
        return "wrong"
    disconnected = DISCONNECTED.fullmatch(value)
    if disconnected is not None and int(disconnected.group(1)) == solids and solids > 1:
        return "agree"
    if value == EMPTY and solids == 0:
        return "agree"
    return "refused"


def ours(operation, target, tools):
    """Our Boolean of recipes: (outcome, result) with the outcome as `verdict`
    takes it and the result a Solid or None."""
    a = cases.ours(target)
    b = [cases.ours(t) for t in tools]
    try:
        result = cases.OPERATIONS[operation](a, b[0] if len(b) == 1 else b)
    except ValueError as error:
        return ("refused", str(error)), None
    except (KeyboardInterrupt, SystemExit):
        raise
    except BaseException as error:  # a KernelFault derives from BaseException
        return ("fault", f"{type(error).__name__}: {error}"), None
    try:
        volume = cases.volume(result)
    except ValueError as error:
        # A solid given as success that cannot be measured is our fault.
        return ("fault", f"the result cannot be measured: {error}"), None
    return ("solid", volume), result
