"""Booleans of a sphere inside a cylinder that it touches or nearly touches:
a sphere of the cylinder's radius on its axis touches the side along a
circle, a slightly larger one crosses it in two circles close together, a
slightly smaller one or one off the axis that touches the side at a point
leaves the cylinder a void or a dent. Each runs at the sizes 1e-3, 1 and 1e4
and under a rigid motion against the peer kernel (the interop extra), through
the shape check and read back valid there.

The surfaces meet nowhere transversally where they touch: traced as
surfaces, every one of these was refused as incomplete, slowly. Along the
circle both operands keep the pieces on both sides in the cut, and the
material of the cylinder's two ends meets only there: it was one solid of
the right volume where the peer gives two."""

import math

import pytest

import boolean_cases as cases
import shape_check
from peer_solids import MOTIONS, SCALES, moved, peer_boolean, peer_volume, reads_back_valid, solid_count

X, Y, Z = (1, 0, 0), (0, 1, 0), (0, 0, 1)
C, S = math.cos(0.4), math.sin(0.4)
CYLINDER = ("cylinder", (1.0, 3.0), ((0, 0, 0), X, Y))
DISCONNECTED = "regularized Boolean result has 2 disconnected solids"

# name: (tool, whether the peer's cut falls apart in two). The turned
# frames move the sphere's seam and poles about the circle.
CASES = {
    "a sphere of its radius on its axis": (("sphere", (1.0,), ((0, 0, 1.4), X, Y)), True),
    "the same sphere turned": (("sphere", (1.0,), ((0, 0, 1.4), (C, 0, S), Y)), True),
    "a sphere of its radius at its middle, standing out of neither end": (
        ("sphere", (1.0,), ((0, 0, 1.5), (C, S, 0), (-S, C, 0))), True),
    "a sphere a thousandth larger crossing it twice": (("sphere", (1.001,), ((0, 0, 1.6), X, Y)), True),
    "a sphere a thousandth smaller inside it": (("sphere", (0.999,), ((0, 0, 1.6), X, Y)), False),
    "a smaller sphere touching its side from inside": (("sphere", (0.6,), ((0.4 * C, 0.4 * S, 1.2), X, Y)), False),
}  # fmt: skip


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_a_sphere_in_a_cylinder(name, scale, motion, tmp_path):
    recipe, falls_apart = CASES[name]
    target, tool = moved(CYLINDER, scale, MOTIONS[motion]), moved(recipe, scale, MOTIONS[motion])
    a, b = cases.ours(target), cases.ours(tool)
    for op, run in cases.OPERATIONS.items():
        theirs = peer_boolean(op, target, tool)
        if op == "cut" and falls_apart:
            # Far from the origin the peer's own tolerance passes over the
            # exact tangency and leaves the two ends joined; its volume stays.
            assert solid_count(theirs) == 2 or (scale > 1 and motion != "in place")
            common = cases.volume(cases.OPERATIONS["intersect"](a, b))
            assert peer_volume(theirs) == pytest.approx(cases.volume(a) - common, rel=1e-6)
            with pytest.raises(ValueError) as raised:
                run(a, b)
            assert str(raised.value) == DISCONNECTED
            continue
        result = run(a, b)
        if shape_check.available():
            shape_check.check(result, op)
        assert solid_count(theirs) == 1, op
        assert cases.volume(result) == pytest.approx(peer_volume(theirs), rel=1e-6), op
        if scale == 1.0:
            assert reads_back_valid(result, tmp_path / f"{op}.step"), op
