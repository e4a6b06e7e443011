"""Booleans whose sections on a cylinder's wall are a ring round it beside a
chain that enters at the base and turns most of the way round before it
leaves there again: a slab tilted across a cylinder, its lower face dipping
below the base on one side. Each operation at three scales and under a rigid
motion gives the peer kernel's volume through the shape check, reads back
valid there, or is refused as the peer's several solids.

The chain covers the period as densely as the ring, and it was once taken
for a second ring: neither was placed on the wall ("Boolean face imprint
failed: imprint 0 found no place on face ...")."""

import math

import pytest

from peer_solids import MOTIONS, SCALES, check_pair_against_peer

X, Y = (1, 0, 0), (0, 1, 0)
CYLINDER = ("cylinder", (1, 4), ((0, 0, 0), X, Y))
SLOPE = 0.5
STRETCH = math.hypot(1, SLOPE)


def tilted_slab(lift, rise):
    """A slab over x, y in [-3, 3] whose faces are the planes z = SLOPE x + lift
    and z = SLOPE x + lift + rise."""
    return ("block", (6 * STRETCH, 6, rise / STRETCH),
            ((-3, -3, lift - 3 * SLOPE), (1 / STRETCH, 0, SLOPE / STRETCH), Y))  # fmt: skip


# name: (target, tool)
CASES = {
    "the lower face dips below the base over a quarter turn": (CYLINDER, tilted_slab(0.4, 2)),
    "the lower face dips below the base over a fifth of a turn": (CYLINDER, tilted_slab(0.3, 2)),
    "the cylinder as the tool": (tilted_slab(0.4, 2), CYLINDER),
    # A corpus case: a cylinder crossed by a block off every axis.
    "a block across a tilted cylinder": (
        ("cylinder", (1.3156003756170995, 3.9753729376357727),
         ((-1.6960300065576526, -0.020912557847384106, -0.6720618869836816),
          (0.0, -0.43159583222401915, -0.9020670915219423), (0.47853067628245216, 0.7920788045761366, -0.37897171292577675))),
        ("block", (3.743045962345864, 2.2539973832222326, 2.957705230780745),
         ((-0.07649386028623506, -1.4796005403046506, 1.7079738126192963),
          (0.0, 0.8807878463255467, -0.47351110838628163), (0.8192949842423591, -0.27149812619864533, -0.5050193028646893)))),
}  # fmt: skip


STRAY_PCURVE = (
    "at 1e-3 and moved, the fuse's pcurve of a section edge ends 7e-11 off its edge's curve, above the 5.4e-11"
    " the shape check allows"
)
KNOWN = {("the lower face dips below the base over a fifth of a turn", 1e-3, "moved"): STRAY_PCURVE}


def params():
    for name in CASES:
        for scale in SCALES:
            for motion in MOTIONS:
                reason = KNOWN.get((name, scale, motion))
                marks = [pytest.mark.xfail(strict=False, reason=reason)] if reason else []
                yield pytest.param(name, scale, motion, id=f"{name}-{scale:g}-{motion}", marks=marks)


@pytest.mark.parametrize("name, scale, motion", list(params()))
def test_ring_beside_a_chain_most_of_the_way_round(name, scale, motion, tmp_path):
    target_recipe, tool_recipe = CASES[name]
    # The peer's fixed fuzz is a sizeable share of the slab at 1e-3 (its fuse
    # there is 1e-4 off its own at 1, scaled): its result at 1 is the reference.
    check_pair_against_peer(target_recipe, tool_recipe, scale, motion, tmp_path, peer_at_unit=True)
