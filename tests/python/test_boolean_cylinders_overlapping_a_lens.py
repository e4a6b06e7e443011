"""Booleans of cylinders on parallel axes standing side by side, their walls
overlapping by a fifty-thousandth of their size: the walls cross along two
close lines, and the cap of each cylinder that ends between them holds a
thin lens of the other cylinder's section. Each case runs at three scales and
under a rigid motion, against the peer kernel as the contact corpus judges it,
through the shape check, and reads back valid there.

The lens's arc runs a hundred-thousandth inside the cap's rim, nearer than the
chords of the cap's polygon, whose even-odd rule called its middle outside:
the arc was dropped and the lines that end on it left the loop open ("intersection
loop is open", or the network inconsistent where the caps share a plane)."""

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
}  # fmt: skip
GAPS = {"on one base plane": -OVERLAP, "on one base plane, turned": -1.9564291498914638e-05}

# At 1e4 the wall's strip between the two lines is not placed on the wall
# (ImprintNotPlaced) wherever the strip is narrower than about a tenth of a
# radian, lens or not: a fault of the imprint of close chords on a large
# cylinder, apart from the lens.
LARGE_STRIP = "the wall's strip between the lines is not imprinted at 1e4 (ImprintNotPlaced)"
# The intersection is the lens itself, and its caps cannot be meshed.
SLIVER_MESH = "tessellation: the lens of the intersection has the peer's volume, but its caps cannot be meshed (EmptyDomain)"
MESH = "could not be meshed"


def scales():
    for scale in SCALES:
        marks = [pytest.mark.xfail(reason=LARGE_STRIP, strict=False)] if scale == 1e4 else []
        yield pytest.param(scale, id=f"{scale:g}", marks=marks)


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
@pytest.mark.parametrize("scale", list(scales()))
@pytest.mark.parametrize("name", CASES)
def test_cylinders_overlapping_by_a_lens(name, scale, motion, tmp_path):
    for op, result in results(name, scale, motion):
        if result is None:
            continue
        if shape_check.available():
            found = shape_check.findings(result)
            if op == "intersect":
                found = [line for line in found if MESH not in line]
            assert not found, (op, found)
        if scale == 1.0:
            assert reads_back_valid(result, tmp_path / f"{op}.step"), op


@pytest.mark.xfail(reason=SLIVER_MESH, strict=False)
@pytest.mark.parametrize("scale", [1e-3, 1.0])
@pytest.mark.parametrize("name", CASES)
def test_the_lens_of_the_intersection_meshes(name, scale):
    if not shape_check.available():
        pytest.skip("the shape check needs the test probe")
    for op, result in results(name, scale, "in place"):
        if op == "intersect" and result is not None:
            shape_check.check(result, op)
