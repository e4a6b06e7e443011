"""Booleans of a unit sphere and a cylinder of its radius whose axis runs
beside its centre: the walls cross in one closed quartic loop round the
side of the sphere. Each operation at three scales and under a rigid
motion gives the peer kernel's volume through the shape check, keeps the
volume identities, and reads back valid there.

With the axis 0.7 from the centre, the seed search found the loop twice,
from two seeds a hundredth apart, and both traces were kept: their ends
differ, so they were not taken for one branch. The two coinciding loops cut
the sphere into a sliver no probe fits in, and the cut was refused ("...
has no interior probe with sufficient clearance"); at 1e-3 and 1e4 the
face's boundary could not be split."""

import pytest

import boolean_cases as cases
import shape_check
from peer_solids import MOTIONS, SCALES, moved, peer_boolean, peer_volume, reads_back_valid, solid_count

SPHERE = ("sphere", (1.0,), ((0.0, 0.0, 0.0), (1, 0, 0), (0, 1, 0)))


def drill(offset):
    return ("cylinder", (1.0, 4.0), ((offset, 0.0, -2.0), (1, 0, 0), (0, 1, 0)))


# name: the axis's distance from the sphere's centre
OFFSETS = {"the axis 0.7 off the centre": 0.7, "the axis 0.5 off the centre": 0.5}
# Where the peer misses the crossing (its fuse is its cylinder alone and its
# cut has no solid): there our volumes are held to the peer's at unit size,
# in place, scaled.
PEER_MISSES = {("the axis 0.7 off the centre", 1e4, "moved"), ("the axis 0.5 off the centre", 1e4, "in place")}


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", OFFSETS)
def test_a_sphere_drilled_beside_its_centre(name, scale, motion, tmp_path):
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in (SPHERE, drill(OFFSETS[name])))
    a, b = cases.ours(target), cases.ours(tool)
    va, vb = cases.volume(a), cases.volume(b)
    missed = (name, scale, motion) in PEER_MISSES
    if missed:
        assert solid_count(peer_boolean("cut", target, tool)) == 0
    volumes = {}
    for operation, function in cases.OPERATIONS.items():
        if missed:
            theirs = peer_boolean(operation, SPHERE, drill(OFFSETS[name]))
            expected = peer_volume(theirs) * scale**3
        else:
            theirs = peer_boolean(operation, target, tool)
            expected = peer_volume(theirs)
        assert solid_count(theirs) == 1, operation
        result = function(a, b)
        if shape_check.available():
            shape_check.check(result, operation)
        volumes[operation] = cases.volume(result)
        assert volumes[operation] == pytest.approx(expected, rel=1e-6), operation
        assert reads_back_valid(result, tmp_path / f"{operation}.step"), operation
    assert volumes["cut"] + volumes["intersect"] == pytest.approx(va, rel=1e-9)
    assert volumes["fuse"] + volumes["intersect"] == pytest.approx(va + vb, rel=1e-9)
