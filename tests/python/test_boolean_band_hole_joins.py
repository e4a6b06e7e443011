"""Booleans with two tools where the second's section on a cylinder's band
runs down from the band's rim, through a hole the first tool left in the
band, and back up to the rim: two chains, each from the rim to the hole.
Each operation at three scales and under a rigid motion gives the peer
kernel's volume through the shape check and reads back valid there.

The first chain joins the hole to the rim's loop. The joined loop kept the
hole's role, so the band seemed to have one loop round the period and a hole
with both ends of the second chain on it: the second chain, from the joined
loop to itself, found no place ("imprint N found no place on face ...")."""

import pytest

from peer_solids import MOTIONS, SCALES, check_against_peer

# The target: a cylinder of radius 1 and height 2 standing on the origin.
TARGET = ("cylinder", (1.0, 2.0), ((0.0, 0.0, 0.0), (1, 0, 0), (0, 1, 0)))
# A block, turned a little, through the band halfway up and clear of both
# rims: its section is a hole in the band.
BLOCK = ("block", (1.1, 0.6, 0.6), ((0.9, -0.3, 0.9), (1, 0.05, 0), (-0.05, 1, 0.02)))

# name: the second tool, whose section with the band dips from the top rim
# through the block's hole
CASES = {
    # A cylinder lying along x above the top: its section dips to z = 1.15.
    "a cylinder lying across the top": ("cylinder", (0.95, 2.0), ((0.0, 0.03, 2.1), (0, 1, 0), (0, 0, 1))),
    # A block whose bottom face at z = 1.13 runs through the hole, between
    # two straight chains down the band.
    "a block through the top": ("block", (1.1, 0.95, 1.4), ((0.45, -0.47, 1.13), (1, 0, 0), (0, 1, 0))),
}


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_chains_from_a_band_rim_to_a_hole(name, scale, motion, tmp_path):
    check_against_peer(TARGET, [BLOCK, CASES[name]], scale, motion, tmp_path)
