"""Booleans of cylinders of one radius on one axis whose walls overlap along
the axis: stacked part way, one longer than the other from one base, one
within the other's length, turned about the axis or running the other way.
The shared stretch of wall is one surface of both operands. Each case runs
at three scales and under a rigid motion, against the peer kernel's volume
and solid count, through the shape check, and reads back valid there.

The walls' pair was refused ("surface intersection coverage is incomplete"):
their NURBS forms were searched for a crossing that coincident walls do not
have. And a circle of one operand lying on the other's wall was imprinted
as a loop closed in (u, v): its samples' angles came back within one turn
and jumped back across the seam, so the ring round the wall bounded a face
of no area there."""

import math

import pytest

import boolean_cases as cases
import shape_check
from peer_solids import MOTIONS, SCALES, moved, peer_boolean, peer_volume, reads_back_valid, solid_count

C, S = math.cos(0.7), math.sin(0.7)
X, Y, Z = (1, 0, 0), (0, 1, 0), (0, 0, 1)
# Our refusal where the peer's result has no solid or two.
REFUSALS = {0: "regularized Boolean result is empty", 2: "regularized Boolean result has 2 disconnected solids"}

# (target, tool) recipes: ("cylinder", (radius, height), (origin, x, y)).
CASES = {
    "stacked half way": (("cylinder", (1.0, 1.0), ((0, 0, 0), X, Y)), ("cylinder", (1.0, 1.0), ((0, 0, 0.5), X, Y))),
    "one longer from one base": (
        ("cylinder", (1.0, 1.0), ((0, 0, 0), X, Y)), ("cylinder", (1.0, 2.0), ((0, 0, 0), X, Y))),
    "the longer first": (("cylinder", (1.0, 2.0), ((0, 0, 0), X, Y)), ("cylinder", (1.0, 1.0), ((0, 0, 0), X, Y))),
    "the tool within the target's length": (
        ("cylinder", (0.6, 2.0), ((0, 0, 0), X, Y)), ("cylinder", (0.6, 0.8), ((0, 0, 0.5), X, Y))),
    "the tool turned about the axis": (
        ("cylinder", (1.0, 1.0), ((0, 0, 0), X, Y)), ("cylinder", (1.0, 1.0), ((0, 0, 0.4), (C, S, 0), (-S, C, 0)))),
    "the tool's axis the other way": (
        ("cylinder", (1.0, 1.0), ((0, 0, 0), X, Y)), ("cylinder", (1.0, 1.0), ((0, 0, 1.6), X, (0, -1, 0)))),
}  # fmt: skip


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_coaxial_walls_that_overlap(name, scale, motion, tmp_path):
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in CASES[name])
    a, b = cases.ours(target), cases.ours(tool)
    for operation, run in cases.OPERATIONS.items():
        theirs = peer_boolean(operation, target, tool)
        count = solid_count(theirs)
        if count != 1:
            with pytest.raises(ValueError) as raised:
                run(a, b)
            assert str(raised.value) == REFUSALS[count], operation
            continue
        result = run(a, b)
        if shape_check.available():
            shape_check.check(result, operation)
        assert cases.volume(result) == pytest.approx(peer_volume(theirs), rel=1e-6), operation
        assert reads_back_valid(result, tmp_path / f"{operation}.step"), operation
