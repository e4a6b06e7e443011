"""Booleans whose sections on a sphere run round its pole beside closed
loops off the poles: a sphere centred in a block with its axis along a box
axis, and a sphere with a polar cap and a side cap cut off. Each operation
at three scales and under a rigid motion gives the peer kernel's volume
through the shape check, reads back valid there, or is refused as the
peer's several solids.

Both kinds of section on one face were once refused ("imprinting the target
and tools[0] on each other failed"); turned off the box axes, the same
sphere gave the right solids."""

import math

import pytest

import boolean_cases as cases
from peer_solids import MOTIONS, SCALES, check_pair_against_peer

X, Y, Z = (1, 0, 0), (0, 1, 0), (0, 0, 1)
CENTRED = ("sphere", (0.6,), ((0.5, 0.5, 0.5), X, Y))
UNIT_BLOCK = ("block", (1, 1, 1), ((0, 0, 0), X, Y))
# A sphere of radius 0.6 less six caps 0.1 high.
CENTRED_COMMON = 4 * math.pi / 3 * 0.6**3 - 6 * math.pi * 0.1**2 * (3 * 0.6 - 0.1) / 3



def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def turned_cube(shift):
    """A cube of side 1.6 on turned axes about the origin, moved by `shift`
    along its own x: about the unit sphere's centre its six faces cut six
    closed loops off the sphere, read without laying out their polylines."""
    x = unit((1, 1, 0.3))
    z = unit(cases.cross(x, unit((-1, 1, 0.5))))
    y = cases.cross(z, x)
    corner = tuple((shift - 0.8) * x[i] - 0.8 * (y[i] + z[i]) for i in range(3))
    return ("block", (1.6, 1.6, 1.6), (corner, x, y))


UNIT_SPHERE = ("sphere", (1.0,), ((0, 0, 0), X, Y))
# The unit sphere less six caps 0.2 high.
TURNED_COMMON = 4 * math.pi / 3 - 6 * math.pi * 0.2**2 * (3 - 0.2) / 3

# name: (target, tool, exact volume of the intersection or None)
CASES = {
    "a sphere centred in a block, its poles on two faces": (CENTRED, UNIT_BLOCK, CENTRED_COMMON),
    "a sphere centred in a block, its poles on the x faces": (
        ("sphere", (0.6,), ((0.5, 0.5, 0.5), Y, Z)), UNIT_BLOCK, CENTRED_COMMON),
    "a block round a centred sphere": (UNIT_BLOCK, CENTRED, CENTRED_COMMON),
    "a sphere less a polar cap and a side cap": (
        CENTRED, ("block", (3, 4, 3), ((0, -1.5, -2), X, Y)), None),
    "a sphere with a turned cube about its centre": (UNIT_SPHERE, turned_cube(0.0), TURNED_COMMON),
    "a sphere with a turned cube off its centre": (UNIT_SPHERE, turned_cube(0.9), None),
}  # fmt: skip


# Known faults beneath the Booleans: the common part of the sphere and the
# centred cube is right, but its sphere face of six holes is not written as
# STEP.
KNOWN = {
    "a sphere with a turned cube about its centre": "write_step: a face of holes the cut runs across has no seamed "
    "boundary",
}


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize(
    "name", [pytest.param(name, marks=[cases.known(KNOWN[name])] if name in KNOWN else []) for name in CASES])
def test_sections_round_a_pole_beside_closed_loops(name, scale, motion, tmp_path):
    target_recipe, tool_recipe, common = CASES[name]
    check_pair_against_peer(target_recipe, tool_recipe, scale, motion, tmp_path, common)
