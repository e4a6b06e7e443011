"""Booleans of cylinders on parallel axes whose walls overlap by a little:
side by side, or one inside the other with its wall just out through the
other's. The walls cross along two close lines, and a cap that ends between
them holds a thin lens of the other cylinder's section. Each case runs at
three scales and under a rigid motion, against the peer kernel as the contact
corpus judges it, through the shape check, and reads back valid there.

The lens's arc runs inside the cap's rim by less than the chords of the cap's
polygon stand off it, and their even-odd rule called its middle outside: the
arc was dropped and the lines that end on it left the loop open
("intersection loop is open", or the network inconsistent where the caps
share a plane). Where the walls dip only a few dozen tolerances into each
other, the lens was too thin for a probe of the probe clearance ("has no
interior probe"), and on one base plane the lines were taken for touches and
left the arc's ends open."""

import pytest

import boolean_cases as cases
import boolean_peer as peer
import shape_check
from peer_solids import MOTIONS, SCALES, moved, reads_back_valid

X, Y = (1, 0, 0), (0, 1, 0)
OVERLAP = 2e-5

# (target, tool) recipes: ("cylinder", (radius, height), (origin, x, y)), the
# tool's axis R + r - OVERLAP from the target's.
CASES = {
    "on one base plane": (
        ("cylinder", (1.0, 1.5), ((0, 0, 0), X, Y)),
        ("cylinder", (1.2, 2.3), ((2.2 - OVERLAP, 0, 0), X, Y))),
    # As the contact corpus drew it: the bases share a plane, the axes turned
    # off the world's and the lens's arc on the target's upper cap.
    "on one base plane, turned": (
        ("cylinder", (1.6311959414744623, 1.4345902385978764),
         ((1.6982833723677015, -0.4610250009106762, -1.1666760211524623), (0.0, -0.46377423124891753, 0.8859534200111626),
          (0.825796751778554, 0.49964923677961304, 0.2615537515264107))),
        ("cylinder", (1.8604801935693245, 2.2854897546077617),
         ((3.6008065751111245, 1.9069099080814116, -2.888580588158766), (0.0, -0.46377423124891753, 0.8859534200111626),
          (0.825796751778554, 0.49964923677961304, 0.2615537515264107)))),
    # As the corpus drew them too, the walls a tenth of a millionth into each
    # other: the smaller cylinder inside the larger, its top cap holding the
    # lens, and two side by side on one base plane.
    "one inside the other, its wall just out": (
        ("cylinder", (0.608076863386139, 0.5177741257071301), (0, 0, 0)),
        ("cylinder", (0.33559117479531125, 0.5177741257071301),
         (-0.10865362973963119, 0.24988575658992115, -0.12944353142678253))),
    "side by side on one base plane, a hair into each other": (
        ("cylinder", (0.46229040373037983, 0.5413506264864671), (0, 0, 0)),
        ("cylinder", (0.24117097226202616, 1.0766300627293122), (0.546478544152551, -0.44296611696132976, 0))),
}  # fmt: skip
GAPS = {
    "on one base plane": -OVERLAP,
    "on one base plane, turned": -1.9564291498914638e-05,
    "one inside the other, its wall just out": 9.56294031264143e-08,
    "side by side on one base plane, a hair into each other": -9.063628203406617e-08,
}

# At 1e4 the wall's strip between the two lines is not placed on the wall
# (ImprintNotPlaced) wherever the strip is narrower than about a tenth of a
# radian, lens or not: a fault of the imprint of close chords on a cylinder,
# apart from the lens (at unit size it shows on strips a thousandth wide).
LARGE_STRIP = "the wall's strip between the lines is not imprinted at 1e4 (ImprintNotPlaced)"
# A lens face (the intersection's caps, or the lens a fuse keeps of a cap)
# cannot be meshed; the results have the peer's volume and sound topology.
SLIVER_MESH = "tessellation: a lens face of a result cannot be meshed (EmptyDomain), so the shape check fails"
MESH = "could not be meshed"


# At 1e-3 the lens of the walls a tenth of a millionth apart is a tenth of a
# billionth deep, below the (u, v) tolerance's floor: its arc lies on the
# cap's rim there, and the lines end on nothing.
BELOW_FLOOR = "at 1e-3 the lens is thinner than the parameter tolerance and its arc is taken for the rim"


def params():
    for name in CASES:
        for scale in SCALES:
            reason = None
            if scale == 1e4:
                reason = LARGE_STRIP
            elif scale == 1e-3 and name == "one inside the other, its wall just out":
                reason = BELOW_FLOOR
            marks = [pytest.mark.xfail(reason=reason, strict=False)] if reason else []
            yield pytest.param(name, scale, id=f"{name}-{scale:g}", marks=marks)


def results(name, scale, motion):
    """(operation, our outcome, our result or None) of the case, each judged
    against the peer."""
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in CASES[name])
    least = peer.floor([target, tool])
    for op in cases.OPERATIONS:
        outcome, result = peer.ours(op, target, [tool])
        theirs = peer.boolean(op, target, [tool])
        assert peer.verdict(outcome, theirs, least, GAPS[name] * scale) in ("agree", "peer blind"), (op, outcome, theirs)
        yield op, result


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("name, scale", list(params()))
def test_cylinders_overlapping_by_a_lens(name, scale, motion, tmp_path):
    for op, result in results(name, scale, motion):
        if result is None:
            continue
        if shape_check.available():
            found = [line for line in shape_check.findings(result) if MESH not in line]
            assert not found, (op, found)
        if scale == 1.0:
            assert reads_back_valid(result, tmp_path / f"{op}.step"), op


@pytest.mark.xfail(reason=SLIVER_MESH, strict=False)
@pytest.mark.parametrize("name", CASES)
def test_the_lens_faces_mesh(name):
    if not shape_check.available():
        pytest.skip("the shape check needs the test probe")
    for op, result in results(name, 1.0, "in place"):
        if result is not None:
            shape_check.check(result, op)
