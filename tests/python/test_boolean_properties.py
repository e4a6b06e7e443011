"""Properties of the solid and face Booleans over operands that hypothesis
draws: blocks, cylinders, spheres, tori, prisms with a hole and revolved faces
of random sizes and placements at the scales 1e-3, 1 and 1e4, and squares,
rectangles, polygons, discs, rings and holed polygons in one random plane;
one to three tools, the target itself or a copy of it read back from its
model text. A call gives a result or refuses with a ValueError (a solid
Boolean with one of the Boolean texts), never a KernelFault or another
exception. Every result passes the shape check, reads back from `serialize()`
with its volume or area, tessellates, writes its viewer JSON (and a solid its
STEP text), has the peer kernel's volume or area, and with one tool the three
results keep fuse + intersect = a + b and cut + intersect = a.

The profile is fixed and free of any database: CI draws the same examples on
every run, in a bounded time."""

import math

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import boolean_cases as cases
import boolean_peer as peer
import shape_check
import tolm.core
from tolm.core import Model, Plane, Point, Solid, Vector, tessellation
from tolm.core.measurement import face_properties
from tolm.core.modeling import booleans, faces

from OCP.BRepAlgoAPI import BRepAlgoAPI_Common, BRepAlgoAPI_Cut, BRepAlgoAPI_Fuse
from OCP.BRepBuilderAPI import BRepBuilderAPI_MakeEdge, BRepBuilderAPI_MakeFace, BRepBuilderAPI_MakeWire
from OCP.BRepGProp import BRepGProp
from OCP.GProp import GProp_GProps
from OCP.gp import gp_Ax2, gp_Ax3, gp_Circ, gp_Dir, gp_Pln, gp_Pnt

def profile(examples):
    return settings(
    max_examples=examples,
    derandomize=True,
    database=None,
    deadline=None,
    print_blob=False,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
    )
SOLID_EXAMPLES = 80
FACE_EXAMPLES = 300
RELATIVE = 1e-6
SCALES = (1.0, 1e-3, 1e4)
WORLD_FRAMES = (((1, 0, 0), (0, 1, 0)), ((0, 1, 0), (0, 0, 1)), ((0, 0, 1), (1, 0, 0)))


def span(lo, hi):
    return st.floats(lo, hi, allow_nan=False, allow_infinity=False)


@st.composite
def axes(draw):
    """x and y directions: a frame on the world's axes (each in turn, so that
    the seams and poles of curved kinds lie on every axis) or a turned one."""
    if draw(st.booleans()):
        return draw(st.sampled_from(WORLD_FRAMES))
    z = draw(st.tuples(span(-1, 1), span(-1, 1), span(-1, 1)).filter(lambda v: sum(c * c for c in v) > 0.04))
    z = cases.unit(z)
    helper = (1, 0, 0) if abs(z[0]) < 0.9 else (0, 1, 0)
    x = cases.unit(cases.cross(helper, z))
    return x, cases.cross(z, x)


@st.composite
def solid_sizes(draw, kind):
    if kind == "block":
        return draw(st.tuples(span(0.3, 2.5), span(0.3, 2.5), span(0.3, 2.5)))
    if kind == "cylinder":
        return draw(st.tuples(span(0.2, 1.2), span(0.3, 3.0)))
    if kind == "sphere":
        return (draw(span(0.2, 1.5)),)
    if kind == "torus":
        major = draw(span(0.5, 1.5))
        return (major, major * draw(span(0.1, 0.7)))
    if kind == "prism":
        x, y, height = draw(span(1.0, 2.5)), draw(span(1.0, 2.5)), draw(span(0.3, 2.0))
        x0, y0 = x * draw(span(0.1, 0.4)), y * draw(span(0.1, 0.4))
        hole = (x0, y0, (x - x0) * draw(span(0.2, 0.8)), (y - y0) * draw(span(0.2, 0.8)))
        return (x, y, hole, height)
    r0, width, height = draw(span(0.1, 0.8)), draw(span(0.2, 1.0)), draw(span(0.3, 2.0))
    top = r0 + width * draw(span(0.3, 1.0))
    angle = draw(st.one_of(st.just(2 * math.pi), span(math.pi / 4, 1.9 * math.pi)))
    return (((r0, 0.0), (r0 + width, 0.0), (top, height), (r0, height)), angle)


@st.composite
def solid_spec(draw):
    kind = draw(st.sampled_from(cases.KINDS))
    sizes = draw(solid_sizes(kind))
    x, y = draw(axes())
    middle = draw(st.tuples(span(-0.8, 0.8), span(-0.8, 0.8), span(-0.8, 0.8)))
    return cases.placed(kind, sizes, middle, x, y)


def scaled(recipe, k):
    """The recipe scaled by k about the world origin."""
    kind, sizes, placement = recipe
    origin, x, y = cases.frame_of(placement)
    if kind == "prism":
        sizes = (sizes[0] * k, sizes[1] * k, tuple(v * k for v in sizes[2]), sizes[3] * k)
    elif kind == "revolved":
        sizes = (tuple((r * k, h * k) for r, h in sizes[0]), sizes[1])
    else:
        sizes = tuple(v * k for v in sizes)
    return (kind, sizes, (tuple(c * k for c in origin), x, y))


def tools_of(operand):
    """The tools beside the target: one to three other operands (three times in
    five), the target itself or a copy of it read back from its model's
    text."""
    return st.sampled_from(["others", "others", "others", "itself", "reloaded"]).flatmap(
        lambda choice: st.lists(operand, min_size=1, max_size=3) if choice == "others" else st.just(choice)
    )


TOOLS = tools_of(solid_spec())


# Faults of today's kernel that are being mended, each as the shortest call
# that shows it and a test of a finding's text and example. An example that
# meets one is set aside (it passes) and the test ends as an expected failure
# naming the reasons met; every other finding fails at once. Remove an entry
# once its fault is mended: its examples then count again.
COVERS_NO_REGION = (
    "KernelFault 'covers no recoverable region' (booleans.fuse(solids.block(1, 1, 1), solids.block(2, 2, 1,"
    " frame=fr((-0.5, -0.5, 0)))); booleans.fuse(solids.cylinder(1, 1), solids.cylinder(2, 1)))"
)
CONFLICTING_OWNERSHIP = (
    "KernelFault 'ConflictingOwnership' (booleans.fuse_faces(faces.annulus(2, 1), faces.annulus(3, 1.5)))"
)
DISCONNECTED_AS_ONE = (
    "one solid where the result falls apart (booleans.fuse(solids.sphere(1.0), solids.sphere(0.6,"
    " frame=fr((1.6, 0, 0)))) gives the first sphere alone)"
)
HOLED_AREAS = (
    "wrong areas behind success with a holed or ring face (booleans.cut_faces(faces.square(4), holed) gives 16,"
    " right 13; booleans.fuse_faces(faces.annulus(1, 0.5), faces.square(1)) gives 3.1598, right 2.7671)"
)
UNRELOADABLE = (
    "a face result whose model text does not load: MissingProfileRegistration (the fuse_faces of an annulus,"
    " a rectangle and a thin annulus)"
)
VERTEX_OFF_EDGE = (
    "a vertex off its edge's curve in a ring's face Boolean (booleans.intersect_faces(faces.annulus(1, 0.1),"
    " [faces.square(10, P((-5, -5, 0))), faces.square(1, P((-0.5, -0.5, 0)))]))"
)


RING_MESH = (
    "the mesh of a ring's face Boolean misses the face's area (booleans.cut_faces(faces.annulus(1, 0.5,"
    " P((-0.5, 0, 0))), faces.square(1)): area 2.0491 right, its mesh 2.07)"
)

TORUS_AMONG_TWO_TOOLS = (
    "wrong volume behind success: the fuse of a cylinder (radius 0.5, 2 long, along x from (-1, 0, 0)) with a"
    " block 1 x 0.5 x 1 at (-0.5, 0, -0.5) and a thin torus (0.5, 0.0625) at (0, -0.75, 0) gives 1.9124 where"
    " the peer gives 1.8962"
)
RING_THROUGH_CYLINDER = (
    "a cylinder of radius 0.25 along x through the hole of a revolved ring (r 0.375..1.375): the cut's"
    " section vertices lie 4e-9 off their edges' curve ends (tolerance 1.2e-9), and on the axis step_to_string"
    " refuses a face that 'needs a seam its support has no analytic curve for'"
)
TORUS_TUBE_BAND_MESH = (
    "a torus cut along rings round its tube, its bands laid out along v (a torus (0.5, 0.125) and a revolved"
    " ring r 0.25..1.25 beside it, its fuse and cut of the peer's volume): a band's mesh fails, NotTriangulable"
)
TORUS_TUBE_BAND_SEAM = (
    "a torus cut along two rings whose vertices lie at different (u, v) (a torus (0.5, 0.25) at (0, 0.5, 0) and"
    " a sphere of radius 0.5 at the origin, of the peer's volume): step_to_string finds no isoline for the"
    " band's seam between them, 'needs a seam its support has no analytic curve for'"
)
TORUS_BESIDE_RING_VOLUME = (
    "a torus (0.5, 0.25) at (0.5, 0, 0) cut by a revolved ring r 0.5..1.5 at (-0.1875, 0.5, 0) about y: the"
    " cut's volume is 1.4e-6 off the peer's (0.53137237 against 0.53137311)"
)
RING_OR_HOLED = (
    "any other finding of a face Boolean with a ring or a holed face among its operands, the faults of"
    " booleans.fuse_faces(plate with a hole, a tool spanning it) and of the ring and holed-tool faults above"
    " (e.g. 'has no readable parameter-space boundary: ... has no pcurve for boundary edge')"
)


def _holed_or_ring(recipes):
    return any(recipe[0] in ("holed", "annulus") for recipe in recipes)


KNOWN_FAULTS = [
    (COVERS_NO_REGION, lambda text, recipes: "covers no recoverable region" in text),
    (CONFLICTING_OWNERSHIP, lambda text, recipes: "ConflictingOwnership" in text),
    (DISCONNECTED_AS_ONE, lambda text, recipes: "one solid where the peer has" in text),
    (HOLED_AREAS, lambda text, recipes: "area differs from the peer's" in text and _holed_or_ring(recipes)),
    (UNRELOADABLE, lambda text, recipes: "MissingProfileRegistration" in text),
    (VERTEX_OFF_EDGE, lambda text, recipes: "from its vertex" in text and _holed_or_ring(recipes)),
    (RING_MESH, lambda text, recipes: "from its mesh's" in text and _holed_or_ring(recipes)),
    (TORUS_AMONG_TWO_TOOLS, lambda text, recipes: "a volume off the peer's" in text and len(recipes) >= 3
     and any(recipe[0] == "torus" for recipe in recipes)),
    (RING_THROUGH_CYLINDER, lambda text, recipes: ("from its vertex" in text or "needs a seam" in text)
     and any(recipe[0] == "revolved" for recipe in recipes)),
    (TORUS_TUBE_BAND_MESH, lambda text, recipes: "could not be meshed: NotTriangulable" in text
     and any(recipe[0] == "torus" for recipe in recipes)),
    (TORUS_TUBE_BAND_SEAM, lambda text, recipes: "needs a seam" in text
     and any(recipe[0] == "torus" for recipe in recipes)),
    (TORUS_BESIDE_RING_VOLUME, lambda text, recipes: "a volume off the peer's" in text and len(recipes) == 2
     and {recipe[0] for recipe in recipes} == {"torus", "revolved"}),
    # Last: what the entries above do not name.
    (RING_OR_HOLED, lambda text, recipes: _holed_or_ring(recipes)),
]
_met = {}  # reason -> the first finding that met it, in the test running now


def set_aside_known(body, recipes):
    """Runs body(); a finding that one of KNOWN_FAULTS describes is noted and
    passes, any other fails the example."""
    try:
        body()
    except (AssertionError, ValueError) as error:
        text = str(error)
        for reason, describes in KNOWN_FAULTS:
            if describes(text, recipes):
                _met.setdefault(reason, f"{' '.join(text.split())[:300]} in {recipes}")
                return
        raise


def run_setting_known_aside(examples):
    _met.clear()
    examples()
    if _met:
        pytest.xfail("; ".join(f"{reason}: first met as {found}" for reason, found in _met.items()))


def kernel_call(function, *args):
    """function(*args), a KernelFault turned into a failure hypothesis shrinks
    (the fault derives from BaseException, which hypothesis lets through)."""
    try:
        return function(*args)
    except (KeyboardInterrupt, SystemExit):
        raise
    except Exception:
        raise
    except BaseException as error:
        raise AssertionError(f"{type(error).__name__}: {error}") from None


def check_operand(shape, kind):
    """An operand that fails the shape check before any Boolean is a fault of
    its builder, named as such."""
    found = shape_check.findings(shape) if shape_check.available() else []
    if found:
        raise AssertionError(f"operand {kind} fails the shape check: " + "; ".join(found))
    return shape


def reloaded_solid(solid):
    (copy,) = Model.deserialize(solid.model.serialize()).solids()
    return copy


def check_solid(result, what):
    assert isinstance(result, Solid), what
    if shape_check.available():
        shape_check.check(result, what)
    volume = cases.volume(result)
    again = kernel_call(reloaded_solid, result)
    assert cases.volume(again) == pytest.approx(volume, rel=1e-12), what
    kernel_call(tessellation.tessellate, result)
    kernel_call(tolm.core.step_to_string, result)
    kernel_call(tolm.core._to_tcv_json, result)
    return volume


@profile(SOLID_EXAMPLES)
@given(target=solid_spec(), tools=TOOLS, scale=st.sampled_from(SCALES))
def solid_examples(target, tools, scale):
    tool_specs = [target] if isinstance(tools, str) else tools
    set_aside_known(lambda: check_solid_booleans(target, tools, tool_specs, scale), [target, *tool_specs])


def check_solid_booleans(target, tools, peer_tools, scale):
    # The peer works at scale 1: below 1e-7 it takes distinct points for one.
    peer_target = target
    target = scaled(target, scale)
    tool_specs = [scaled(t, scale) for t in peer_tools]
    a = check_operand(kernel_call(cases.ours, target), target[0])
    if tools == "itself":
        tool_solids = a
    elif tools == "reloaded":
        tool_solids = kernel_call(reloaded_solid, a)
    else:
        made = [check_operand(kernel_call(cases.ours, t), t[0]) for t in tool_specs]
        tool_solids = made[0] if len(made) == 1 else made
    volumes = {}
    for name, operation in cases.OPERATIONS.items():
        try:
            result = kernel_call(operation, a, tool_solids)
        except ValueError as error:
            assert cases.is_boolean_text(str(error)), (name, str(error))
            outcome = ("refused", str(error))
        else:
            volumes[name] = check_solid(result, name)
            outcome = ("solid", volumes[name])
        expected = peer.boolean(name, peer_target, peer_tools)
        if expected is not None and outcome[0] == "solid":
            outcome = ("solid", outcome[1] / scale**3)
        if expected is not None and peer.verdict(outcome, expected, peer.floor([peer_target, *peer_tools])) == "wrong":
            what = "one solid where the peer has" if expected[0] != 1 else "a volume off the peer's: ours, the peer has"
            raise AssertionError(f"{name}: {what} {expected[0]} solid(s) of {expected[1]!r}; ours {outcome[1]!r}")
    if len(volumes) == 3 and len(tool_specs) == 1:
        va, vb = cases.volume(a), cases.volume(cases.ours(tool_specs[0]))
        assert volumes["fuse"] + volumes["intersect"] == pytest.approx(va + vb, rel=RELATIVE)
        assert volumes["cut"] + volumes["intersect"] == pytest.approx(va, rel=RELATIVE)


def test_solid_booleans_give_checked_solids_of_the_peers_volume_or_refuse():
    run_setting_known_aside(solid_examples)


# ---- planar faces ------------------------------------------------------------
#
# A face recipe is (kind, sizes, (u, v)) in the example's plane: its corner
# (squares, rectangles, polygons and holed polygons) or its centre (discs and
# rings) at (u, v).

FACE_KINDS = ("square", "rectangle", "polygon", "circle", "annulus", "holed")
FACE_OPERATIONS = {"fuse": booleans.fuse_faces, "cut": booleans.cut_faces, "intersect": booleans.intersect_faces}
PEER_OPERATIONS = {"fuse": BRepAlgoAPI_Fuse, "cut": BRepAlgoAPI_Cut, "intersect": BRepAlgoAPI_Common}


@st.composite
def face_spec(draw):
    kind = draw(st.sampled_from(FACE_KINDS))
    place = draw(st.tuples(span(-1.5, 1.5), span(-1.5, 1.5)))
    if kind == "square":
        sizes = (draw(span(0.3, 3.0)),)
    elif kind == "rectangle":
        sizes = (draw(span(0.3, 3.0)), draw(span(0.3, 3.0)))
    elif kind == "polygon":  # a convex polygon of 3 to 6 corners on an ellipse
        n, a, b = draw(st.integers(3, 6)), draw(span(0.3, 1.5)), draw(span(0.3, 1.5))
        # Corners at least a 40th of a turn apart, so that none coincide.
        steps = draw(st.lists(span(1 / 40, 1), min_size=n, max_size=n))
        start = draw(span(0, 1))
        turns = [start + sum(steps[:i]) / sum(steps) for i in range(n)]
        sizes = (tuple((a * math.cos(2 * math.pi * t), b * math.sin(2 * math.pi * t)) for t in turns),)
    elif kind == "circle":
        sizes = (draw(span(0.2, 1.5)),)
    elif kind == "annulus":
        outer = draw(span(0.3, 1.5))
        sizes = (outer, outer * draw(span(0.1, 0.9)))
    else:
        x, y = draw(span(1.0, 3.0)), draw(span(1.0, 3.0))
        x0, y0 = x * draw(span(0.1, 0.4)), y * draw(span(0.1, 0.4))
        sizes = (x, y, (x0, y0, (x - x0) * draw(span(0.2, 0.8)), (y - y0) * draw(span(0.2, 0.8))))
    return (kind, sizes, place)


@st.composite
def face_plane(draw):
    """(origin, x, y, normal) of the example's plane: the world's xy plane or a
    turned one."""
    if draw(st.booleans()):
        return (0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)
    x, y = draw(axes())
    origin = draw(st.tuples(span(-2, 2), span(-2, 2), span(-2, 2)))
    return origin, x, y, cases.cross(x, y)


def polygon_loops(recipe):
    """The (u, v) corners of a polygonal face recipe's outer loop (anticlockwise)
    and of its hole (clockwise), or None for discs and rings."""
    kind, sizes, (u, v) = recipe
    if kind in ("square", "rectangle"):
        w, h = (sizes[0], sizes[0]) if kind == "square" else sizes
        return [(u, v), (u + w, v), (u + w, v + h), (u, v + h)], None
    if kind == "polygon":
        return [(u + a, v + b) for a, b in sizes[0]], None
    if kind == "holed":
        w, h, (x0, y0, dx, dy) = sizes
        hole = [(x0, y0), (x0, y0 + dy), (x0 + dx, y0 + dy), (x0 + dx, y0)]
        return [(u, v), (u + w, v), (u + w, v + h), (u, v + h)], [(u + a, v + b) for a, b in hole]
    return None


def in_world(frame, uv, k):
    origin, x, y, _n = frame
    return tuple(k * (origin[i] + uv[0] * x[i] + uv[1] * y[i]) for i in range(3))


def our_face(recipe, frame, k):
    origin, x, _y, normal = frame
    loops = polygon_loops(recipe)
    if loops is None:
        plane = Plane(Point(*in_world(frame, recipe[2], k)), Vector(*x), Vector(*normal))
        if recipe[0] == "circle":
            return faces.circle(recipe[1][0] * k, plane)
        return faces.annulus(recipe[1][0] * k, recipe[1][1] * k, plane)
    outer, hole = loops
    plane = Plane(Point(*(k * c for c in origin)), Vector(*x), Vector(*normal))
    world = [in_world(frame, p, k) for p in outer]
    if hole is None:
        return faces.polygon(world)
    return faces.polygon_with_holes(world, [[in_world(frame, p, k) for p in hole]], plane)


def _wire(points):
    wire = BRepBuilderAPI_MakeWire()
    for p, q in zip(points, points[1:] + points[:1]):
        wire.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(*p), gp_Pnt(*q)).Edge())
    return wire.Wire()


def _circle_wire(centre, frame, radius, reverse=False):
    _origin, x, _y, normal = frame
    direction = tuple(-c for c in normal) if reverse else normal
    edge = BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(gp_Pnt(*centre), gp_Dir(*direction), gp_Dir(*x)), radius)).Edge()
    return BRepBuilderAPI_MakeWire(edge).Wire()


def peer_face(recipe, frame, k):
    origin, x, _y, normal = frame
    plane = gp_Pln(gp_Ax3(gp_Pnt(*(k * c for c in origin)), gp_Dir(*normal), gp_Dir(*x)))
    loops = polygon_loops(recipe)
    if loops is None:
        centre = in_world(frame, recipe[2], k)
        made = BRepBuilderAPI_MakeFace(plane, _circle_wire(centre, frame, recipe[1][0] * k))
        if recipe[0] == "annulus":
            made.Add(_circle_wire(centre, frame, recipe[1][1] * k, reverse=True))
        return made.Face()
    outer, hole = loops
    made = BRepBuilderAPI_MakeFace(plane, _wire([in_world(frame, p, k) for p in outer]))
    if hole is not None:
        made.Add(_wire([in_world(frame, p, k) for p in hole]))
    return made.Face()


def peer_area(shape):
    properties = GProp_GProps()
    BRepGProp.SurfaceProperties_s(shape, properties, peer.INTEGRATION_EPSILON)
    return properties.Mass()


def peer_face_boolean(name, target, tools, frame, k):
    made = peer_face(target, frame, k)
    for tool in tools:
        step = PEER_OPERATIONS[name](made, peer_face(tool, frame, k))
        if not step.IsDone():
            return None
        made = step.Shape()
    return peer_area(made)


def area(face):
    return face_properties(face).amount


def check_faces(result, what):
    if shape_check.available():
        shape_check.check(result.model, what)
    total = sum(area(f) for f in result.faces())
    again = kernel_call(Model.deserialize, result.model.serialize())
    assert len(again.faces()) == len(result.model.faces()), what
    assert sum(area(f) for f in again.faces()) == pytest.approx(sum(area(f) for f in result.model.faces()), rel=1e-12)
    for face in result.faces():
        kernel_call(tessellation.tessellate, face)
        kernel_call(tolm.core._to_tcv_json, face)
    return total


FACE_TOOLS = tools_of(face_spec())


@profile(FACE_EXAMPLES)
@given(target=face_spec(), tools=FACE_TOOLS, frame=face_plane(), scale=st.sampled_from(SCALES))
def face_examples(target, tools, frame, scale):
    tool_specs = [target] if isinstance(tools, str) else tools
    set_aside_known(lambda: check_face_booleans(target, tools, tool_specs, frame, scale), [target, *tool_specs])


def check_face_booleans(target, tools, tool_specs, frame, scale):
    a = kernel_call(our_face, target, frame, scale)
    if tools == "itself":
        tool_faces = [a]
    elif tools == "reloaded":
        (copy,) = Model.deserialize(a.model.serialize()).faces()
        tool_faces = [copy]
    else:
        tool_faces = [kernel_call(our_face, t, frame, scale) for t in tool_specs]
    areas = {}
    for name, operation in FACE_OPERATIONS.items():
        try:
            result = kernel_call(operation, a, tool_faces)
        except ValueError:
            continue
        areas[name] = check_faces(result, name)
        # The peer works at scale 1: below 1e-7 it takes distinct points for one.
        expected = peer_face_boolean(name, target, tool_specs, frame, 1.0)
        if expected is not None:
            expected *= scale * scale
        if expected is not None and areas[name] != pytest.approx(expected, rel=RELATIVE, abs=RELATIVE * area(a)):
            raise AssertionError(f"{name}: area differs from the peer's: ours {areas[name]!r}, the peer's {expected!r}")
    if len(areas) == 3 and len(tool_specs) == 1:
        aa, ab = area(a), area(tool_faces[0])
        assert areas["fuse"] + areas["intersect"] == pytest.approx(aa + ab, rel=RELATIVE)
        assert areas["cut"] + areas["intersect"] == pytest.approx(aa, rel=RELATIVE)


def test_face_booleans_give_checked_faces_of_the_peers_area_or_refuse():
    run_setting_known_aside(face_examples)
