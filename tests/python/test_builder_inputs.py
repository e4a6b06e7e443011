"""Every builder over inputs drawn from the edges of the doubles (0, -0.0,
subnormals, +-1e300, infinities, NaN) and from awkward outlines (repeated,
collinear and crossing corners): each call returns a shape that passes the
shape check, or raises ValueError or TypeError; never a KernelFault, another
exception, or a shape whose geometry and topology disagree.

The runs are derandomized and bounded, and failures are gathered rather than
raised inside hypothesis, so each builder's whole run is counted (calls,
shapes, refusals) and no time goes into shrinking. The counts are printed in
the terminal summary.
"""

import json
import math

import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, Phase, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

import shape_check  # noqa: E402
from tolm.core import Axis, Frame, Model, Plane, Point, Vector  # noqa: E402
from tolm.core.modeling import edges, faces, profiles, solids, sweep  # noqa: E402

EXTREMES = [0.0, -0.0, 5e-324, 2.2250738585072014e-308, 1e-300, 1e-9, 1e9, 1e155, 1e300, -1e300,
            math.inf, -math.inf, math.nan]
EXAMPLES = 100
SHOWN = 5

# Mostly ordinary numbers, one in five an extreme one.
_ordinary = st.one_of(st.floats(-10, 10, allow_nan=False), st.sampled_from([0.0, 1.0, 2.0, 0.5]))
_positive = st.one_of(st.floats(1e-3, 1e4), st.sampled_from([1.0, 3.0, 0.25]))
extreme = st.sampled_from(EXTREMES)
number = st.one_of(_ordinary, _ordinary, _ordinary, _ordinary, extreme)
size = st.one_of(_positive, _positive, _positive, _positive, extreme, st.just(-1.0))
point = st.tuples(number, number, number)


def _scaled(corners, factor, shift):
    return [tuple(c * factor + s for c, s in zip(p, shift)) for p in corners]


SQUARE = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
PENTAGON = [(math.cos(2 * math.pi * k / 5), math.sin(2 * math.pi * k / 5), 0.0) for k in range(5)]
AWKWARD = {
    "square": SQUARE,
    "pentagon": PENTAGON,
    "repeated corner": [(0, 0, 0), (1, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)],
    "closing corner repeated": SQUARE + [(0, 0, 0)],
    "collinear triangle": [(0, 0, 0), (0, 1, 0), (0, -1, 0)],
    "collinear corner": [(0, 0, 0), (1, 0, 0), (2, 0, 0), (2, 1, 0), (0, 1, 0)],
    "bow tie": [(0, 0, 0), (1, 1, 0), (1, 0, 0), (0, 1, 0)],
    "crossed pentagon": [(0, 0, 0), (4, 0, 0), (4, 4, 0), (2, -1, 0), (0, 4, 0)],
    "all one point": [(1, 1, 1)] * 4,
    "off its plane": [(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 0)],
}

# A named outline at an extreme scale and place, or corners drawn outright.
outline = st.one_of(
    st.builds(_scaled, st.sampled_from(list(AWKWARD.values())), size, point),
    st.lists(point, min_size=0, max_size=6),
)
# Frames, planes, axes and vectors are drawn as numbers and made inside the
# call: a refusal by their own constructors counts as the call's refusal.
frame = st.one_of(st.just(None), st.tuples(point, st.just((1, 0, 0)), st.just((0, 1, 0))), st.tuples(point, point, point))
plane = st.one_of(st.just(None), st.tuples(point, point))
fraction = st.one_of(st.floats(0, 1), st.sampled_from(EXTREMES))


def make_frame(recipe):
    return None if recipe is None else Frame(Point(*recipe[0]), Vector(*recipe[1]), Vector(*recipe[2]))


def make_plane(recipe):
    return Plane.xy() if recipe is None else Plane(Point(*recipe[0]), Vector(1, 0, 0), Vector(*recipe[1]))


vector = point


def _hole_inside(outer_scale, shift, hole):
    return ([(4 * outer_scale * x + shift[0], 4 * outer_scale * y + shift[1], shift[2]) for x, y, _ in SQUARE],
            [[(outer_scale * (x + 1) + shift[0], outer_scale * (y + 1) + shift[1], shift[2]) for x, y, _ in hole]])


holed = st.builds(_hole_inside, size, point, st.sampled_from(list(AWKWARD.values())))


def _face_of(kind, s):
    return {"square": lambda: faces.square(s), "circle": lambda: faces.circle(s),
            "holed": lambda: faces.polygon_with_holes(*_hole_inside(s, (0, 0, 0), SQUARE))}[kind]()


face_to_extrude = st.tuples(st.sampled_from(["square", "circle", "holed"]), size)

# Spines mostly leave the faces above (their normal is z), so that some sweeps
# get past the section's test; options with every word and some sample counts.
# Walls some 50 times longer than wide are left out: a unit disc swept 60
# along z has an exact wall whose mesh misses its area by more than the
# check allows (test_sweep.py lists it as a known fault).
spine_end = st.one_of(st.tuples(st.just(0.0), st.just(0.0), st.one_of(st.floats(1e-3, 40), extreme)), point)
sweep_options = st.tuples(
    st.sampled_from(["parallel", "frenet", "axial"]),
    st.tuples(point, point),
    st.sampled_from(["smooth", "straight", "rounded"]),
    st.sampled_from([0, 1, 2, 8, 64]),
)


def make_sweep_options(recipe):
    frame, axis, transition, samples = recipe
    given = Axis(Point(*axis[0]), Vector(*axis[1])) if frame == "axial" else None
    return sweep.SweepOptions(frame, given, transition, samples)

# Each builder and the arguments it is called with; a case that needs a shape
# first builds it from drawn sizes, and a refusal there counts as a refusal.
CASES = {
    "edges.line": (st.tuples(point, point), lambda a: edges.line(*a)),
    "edges.arc": (
        st.tuples(plane, size, number, size),
        lambda a: edges.arc(make_plane(a[0]), a[1], a[2], a[2] + a[3]),
    ),
    "edges.circle": (st.tuples(plane, size), lambda a: edges.circle(make_plane(a[0]), a[1])),
    "edges.helix": (
        st.tuples(point, point, size, number, number, size),
        lambda a: edges.helix(Axis(Point(*a[0]), Vector(*a[1])), a[2], a[3], a[4], a[4] + a[5]),
    ),
    "edges.split": (st.tuples(point, point, fraction), lambda a: edges.split(edges.line(a[0], a[1]), a[2])),
    "profiles.rectangle": (st.tuples(size, size, plane), lambda a: profiles.rectangle(a[0], a[1], make_plane(a[2]))),
    "profiles.polyline": (outline, lambda a: profiles.polyline(a)),
    "profiles.polygon": (outline, lambda a: profiles.polygon(a)),
    "profiles.arc": (
        st.tuples(plane, size, number, size),
        lambda a: profiles.arc(make_plane(a[0]), a[1], a[2], a[2] + a[3]),
    ),
    "faces.rectangle": (st.tuples(size, size, plane), lambda a: faces.rectangle(a[0], a[1], make_plane(a[2]))),
    "faces.polygon": (outline, lambda a: faces.polygon(a)),
    "faces.polygon_with_holes": (holed, lambda a: faces.polygon_with_holes(*a)),
    "faces.circle": (st.tuples(size, plane), lambda a: faces.circle(a[0], make_plane(a[1]))),
    "faces.annulus": (st.tuples(size, size), lambda a: faces.annulus(*a)),
    "faces.from_profile": (outline, lambda a: faces.from_profile(profiles.polygon(a))),
    "solids.block": (st.tuples(size, size, size, frame), lambda a: solids.block(*a[:3], make_frame(a[3]))),
    "solids.cylinder": (st.tuples(size, size, frame), lambda a: solids.cylinder(*a[:2], make_frame(a[2]))),
    "solids.sphere": (st.tuples(size, frame), lambda a: solids.sphere(a[0], make_frame(a[1]))),
    "solids.torus": (st.tuples(size, size, frame), lambda a: solids.torus(*a[:2], make_frame(a[2]))),
    "solids.extruded": (
        st.tuples(face_to_extrude, vector, size),
        lambda a: solids.extruded(_face_of(*a[0]), Vector(*a[1]), a[2]),
    ),
    "sweep.extrude_face": (
        st.tuples(face_to_extrude, vector),
        lambda a: sweep.extrude_face(_face_of(*a[0]), Vector(*a[1])),
    ),
    "sweep.extrude_profile": (
        st.tuples(outline, vector),
        lambda a: sweep.extrude_profile(profiles.polyline(a[0]), Vector(*a[1])),
    ),
    "sweep.face_along_edge": (
        st.tuples(face_to_extrude, spine_end, sweep_options),
        lambda a: sweep.face_along_edge(_face_of(*a[0]), edges.line((0, 0, 0), a[1]), make_sweep_options(a[2])),
    ),
    "sweep.face_along_profile": (
        st.tuples(face_to_extrude, spine_end, spine_end, sweep_options),
        lambda a: sweep.face_along_profile(
            _face_of(*a[0]),
            profiles.polyline([(0, 0, 0), a[1], tuple(p + q for p, q in zip(a[1], a[2]))]),
            make_sweep_options(a[3]),
        ),
    ),
}

# Inputs that are always tried first: the outlines and sizes that have shown
# faults before.
EXPLICIT = {
    "faces.polygon": [
        [(2.0, 1e16, -1.0), (0.5, 2.0, 1.0), (0.5, 1.0, 1.0)],
        [(0, 1, 0), (1, 0, 1e160), (2, 0, 0.5)],
        AWKWARD["bow tie"],
        AWKWARD["collinear triangle"],
        AWKWARD["crossed pentagon"],
    ],
    "edges.line": [((0, 0, 0), (0, 0, 1e155))],
    "profiles.rectangle": [(1, 1.35e154, None)],
    "solids.sphere": [(5e-324, None), (1.7e7, None)],
    "solids.torus": [(1, 5e-324, None), (1e9, 1e-9, None), (1e8, 1e-8, None)],
    "solids.cylinder": [(1e-300, 1, None)],
    "sweep.extrude_face": [(("square", 1.0), (0, 0, 1e200))],
}

COUNTS = {}


class Tally:
    def __init__(self):
        self.calls = self.shapes = self.refusals = 0
        self.failures = []

    def run(self, build, arguments):
        self.calls += 1
        try:
            shape = build(arguments)
        except (ValueError, TypeError):
            self.refusals += 1
            return
        except BaseException as error:  # a KernelFault derives from BaseException
            if isinstance(error, (KeyboardInterrupt, SystemExit)):
                raise
            self.failures.append(f"{arguments!r}: {type(error).__name__}: {error}")
            return
        self.shapes += 1
        found = shape_check.findings(shape)
        if found:
            self.failures.append(f"{arguments!r}:\n    " + "\n    ".join(found))


def count_lines():
    """The counts of the builders that ran, for the terminal summary (conftest.py)."""
    if not COUNTS:
        return []
    lines = ["builder calls over extreme inputs: calls, shapes, refusals, failing calls"]
    for name, tally in COUNTS.items():
        lines.append(f"  {name:26} {tally.calls:5} {tally.shapes:5} {tally.refusals:5} {len(tally.failures):5}")
    return lines


def test_the_check_finds_a_vertex_moved_off_its_edges_in_a_loaded_text(probe):
    # The loader takes any finite vertex point; only the check sees the corner
    # leave the three edges and the three faces that meet there.
    block = solids.block(1, 2, 3)
    assert shape_check.findings(block) == []
    document = json.loads(block.model.serialize())
    vertex = next(slot["value"] for slot in document["vertices"] if slot["value"] is not None)
    vertex["point"] = [c + 1e-3 for c in vertex["point"]]
    moved = Model.deserialize(json.dumps(document, separators=(",", ":")))
    found = shape_check.findings(moved)
    assert sum("curve end" in line for line in found) == 3, found
    assert sum("off the surface" in line for line in found) == 3, found
    with pytest.raises(AssertionError, match="shape check of the moved vertex:\n  1. EdgeKey"):
        shape_check.check(moved, "the moved vertex")


@pytest.mark.parametrize("name", list(CASES))
def test_every_call_gives_a_sound_shape_or_a_refusal(name):
    if not shape_check.available():
        pytest.skip("the shape check needs the test probe (set TOLM_PROBE_DIR)")
    strategy, build = CASES[name]
    tally = Tally()
    COUNTS[name] = tally

    @settings(max_examples=EXAMPLES, derandomize=True, database=None, deadline=None,
              phases=[Phase.explicit, Phase.generate], suppress_health_check=list(HealthCheck))
    @given(strategy)
    def call(arguments):
        tally.run(build, arguments)

    for arguments in EXPLICIT.get(name, []):
        call = hypothesis.example(arguments)(call)

    call()
    assert tally.calls > 0
    if tally.failures:
        shown = "\n".join(tally.failures[:SHOWN])
        raise AssertionError(f"{name}: {len(tally.failures)} of {tally.calls} calls failed; the first:\n{shown}")
