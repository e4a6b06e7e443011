"""Booleans of a torus and a sphere through its tube twice, whose section
is traced, each at three scales and under a rigid motion, against the peer
kernel's volume, through the shape check, and read back valid in the peer.

The sphere cuts the torus in two bands. The band whose loops are stored less
than half a period apart could be laid out with its second loop a period
off, standing for the other band: both were probed on the inner band and
the outer one was dropped (the fuse gave the sphere alone)."""

import functools
import math

import pytest

import boolean_cases as cases
import boolean_peer as peer
import shape_check
from peer_solids import MOTIONS, SCALES, moved, reads_back_valid


def turned_torus(major, minor, angle):
    """A torus at the origin about z, its frame turned by angle about z."""
    c, s = math.cos(angle), math.sin(angle)
    return ("torus", (major, minor), ((0, 0, 0), (c, s, 0), (-s, c, 0)))


TUBE = (1.0133062915959294, 0.33655965016959805)

# name: (target, tool)
CASES = {
    "a sphere through the tube twice, its centre outside the hole": (
        turned_torus(*TUBE, 0.0), ("sphere", (1.5,), ((0.0, 1.3, 0.0), (1, 0, 0), (0, 1, 0)))),
    "the same with the torus turned by 3 radians": (
        turned_torus(*TUBE, 3.0), ("sphere", (1.5,), ((0.0, 1.3, 0.0), (1, 0, 0), (0, 1, 0)))),
}  # fmt: skip


@functools.cache
def peer_volumes(name):
    """The peer's volumes of the three operations at unit size in place (at
    1e-3 the peer splits some of these fuses in two)."""
    target, tool = CASES[name]
    out = {}
    for operation in cases.OPERATIONS:
        solids, volume = peer.boolean(operation, target, [tool])
        assert solids == 1, operation
        out[operation] = volume
    return out


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_a_traced_section_gives_the_peers_solid(name, scale, motion, tmp_path):
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in CASES[name])
    a, b = cases.ours(target), cases.ours(tool)
    for operation, function in cases.OPERATIONS.items():
        result = function(a, b)
        if shape_check.available():
            shape_check.check(result, operation)
        assert cases.volume(result) == pytest.approx(peer_volumes(name)[operation] * scale**3, rel=1e-6), operation
        assert reads_back_valid(result, tmp_path / f"{operation}.step"), operation
