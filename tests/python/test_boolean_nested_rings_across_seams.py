"""Booleans of a whole sphere and a plate with a hole that passes into it:
the plate's outer walls and its hole's walls cut the sphere along two rings,
one inside the other. Each operation at three scales and under a rigid
motion gives the peer kernel's volume through the shape check and reads
back valid there. The peer is asked at unit scale.

The outer ring's (u, v) curve ran across the sphere's seam and was laid out
a whole turn below the inner ring's, so the inner ring was not seen inside
it: both were cut from the sphere as caps of their own, the cap inside the
outer ring still held the inner one, and the sewing found a section edge
with kept faces on both sides ("span ... has 0 first-side and 1 second-side
boundary edges")."""

import pytest

import boolean_cases as cases
import boolean_peer as peer
import shape_check
from peer_solids import MOTIONS, SCALES, moved, reads_back_valid

SPHERE = ("sphere", (1.449656989948555,),
          ((0.0975946626102648, 0.24197082377260404, 0.18637834595571806),
           (0.0, -0.8010882886890106, 0.5985462001594467),
           (0.8311997941124555, 0.33277602474627305, 0.4453841259199518)))  # fmt: skip
PLATE = ("prism", (1.268342686268382, 1.4872289113924193,
                   (0.33136040430649677, 0.4874887981950188, 0.3544051250390398, 0.49263503578071255),
                   1.9023487509987607),
         ((0.569928783977977, 1.149211908929669, -1.6089282660120552),
          (0.0, -0.9589569908959049, -0.2835515642909968),
          (0.8002347070306357, -0.17004216700380134, 0.5750739735931754)))  # fmt: skip
PIN = ("cylinder", (0.31643512166081433, 3.0900730584994642),
       ((-0.9756861343025399, -0.7013029978509757, 0.1586106309133481),
        (0.0, -0.2770773242287278, 0.9608476239228821),
        (0.7709845549450892, -0.6119195008461812, -0.17645775845874045)))  # fmt: skip

# name: (target, tools)
CASES = {
    "a sphere and a plate whose hole's ring lies inside its outline's": (SPHERE, [PLATE]),
    "the same with a pin through the sphere beside the plate": (SPHERE, [PLATE, PIN]),
}


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_a_ring_inside_a_ring_across_the_seam(name, scale, motion, tmp_path):
    target_recipe, tool_recipes = CASES[name]
    target, unit_target = (moved(target_recipe, s, MOTIONS[motion]) for s in (scale, 1.0))
    tools, unit_tools = ([moved(recipe, s, MOTIONS[motion]) for recipe in tool_recipes] for s in (scale, 1.0))
    for operation in cases.OPERATIONS:
        solids, unit_volume = peer.boolean(operation, unit_target, unit_tools)
        assert solids == 1, operation
        outcome, result = peer.ours(operation, target, tools)
        assert outcome[0] == "solid", (operation, outcome[1])
        if shape_check.available():
            shape_check.check(result, operation)
        assert outcome[1] == pytest.approx(unit_volume * scale**3, rel=1e-6), operation
        assert reads_back_valid(result, tmp_path / f"{operation}.step"), operation
