"""A sphere cut by a block whose face passes close by the sphere's pole, on
either side of it: the section is one circle whose (u, v) run on the sphere
turns by nearly a whole period over a short stretch. Each operation at three
scales and under a rigid motion gives the closed form of the spherical cap
through the shape check, the peer kernel's volume, and reads back valid in
the peer.

The circle's pcurve on the sphere was fitted with its nodes unwrapped to
within half a period of one another; where the turn between two nodes was
larger, the fit stayed a hundredth of the radius off the sphere and the pair
was refused ("surface intersection coverage is incomplete")."""

import math

import pytest

import boolean_cases as cases
import shape_check
from peer_solids import MOTIONS, SCALES, peer_boolean, peer_volume, moved, reads_back_valid, solid_count

SPHERE = ("sphere", (1.0,), ((0, 0, 0), (1, 0, 0), (0, 1, 0)))


def block_under_plane(tilt, miss, phase):
    """A block 4 on a side whose top face lies on the plane tilted by `tilt`
    about y that passes the north pole at `miss` (positive: the pole above
    it), turned by `phase` about the plane's normal."""
    n = (math.sin(tilt), 0.0, math.cos(tilt))
    x0, y0 = (math.cos(tilt), 0.0, -math.sin(tilt)), (0.0, 1.0, 0.0)
    x = tuple(a * math.cos(phase) + b * math.sin(phase) for a, b in zip(x0, y0))
    y = (n[1] * x[2] - n[2] * x[1], n[2] * x[0] - n[0] * x[2], n[0] * x[1] - n[1] * x[0])
    d = math.cos(tilt) - miss
    origin = tuple((d - 4) * c - 2 * a - 2 * b for c, a, b in zip(n, x, y))
    return ("block", (4, 4, 4), (origin, x, y)), 1 - d


# name: (tilt, miss, phase)
CASES = {
    "steep, the pole just above the face": (0.3, 1e-3, 0.1),
    "steep, the pole just below the face": (0.3, -1e-3, 0.3),
    "near a great circle, the pole a hundredth above": (1.357, 2e-2, 0.7),
    "near a great circle, the pole a hundredth below": (1.357, -2e-2, 0.1),
}  # fmt: skip


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_a_cut_passing_close_by_a_pole(name, scale, motion, tmp_path):
    block_recipe, h = block_under_plane(*CASES[name])
    cap = math.pi * h * h * (3 - h) / 3 * scale**3
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in (SPHERE, block_recipe))
    a, b = cases.ours(target), cases.ours(tool)
    sphere, block = cases.volume(a), cases.volume(b)
    wanted = {"fuse": block + cap, "cut": cap, "intersect": sphere - cap}
    for operation, function in cases.OPERATIONS.items():
        theirs = peer_boolean(operation, target, tool)
        assert solid_count(theirs) == 1, operation
        result = function(a, b)
        if shape_check.available():
            shape_check.check(result, operation)
        # Held to a billionth of the sphere: the cap is a small part of it.
        assert cases.volume(result) == pytest.approx(wanted[operation], rel=1e-9, abs=1e-9 * sphere), operation
        assert cases.volume(result) == pytest.approx(peer_volume(theirs), rel=1e-6), operation
        assert reads_back_valid(result, tmp_path / f"{operation}.step"), operation
