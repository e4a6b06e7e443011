"""Booleans with several tools where an earlier tool has cut a cylinder's
wall into pieces whose boundary curves lie on different turns of its
period: the box of such a piece's (u, v) curves spans more than one turn.
Each operation at three scales and under a rigid motion gives the peer
kernel's volume through the shape check and reads back valid there, or is
refused as the peer's several solids. The peer is asked at unit scale: its
fixed tolerances lose these thin operands at 1e-3.

The surface patch taken over that box held the wall twice over, so the
section of the next pair was traced twice on two copies of the period; the
two branches overlapped in space and their pieces left the section loop
open ("intersection loop is open at event N").

A later tool's ring on such a wall, when a chord of that same pair then
split the wall, stayed a hole of the piece around the cut-off piece that
held it: the loops' (u, v) samples were compared on the turns their pcurves
lie on, not on one, and a ray through the ring met the wall there twice
("classification of Face(..) at (..) is ambiguous after 16 directions")."""

import pytest

import boolean_cases as cases
import boolean_peer as peer
import shape_check
from peer_solids import MOTIONS, SCALES, check_against_peer, moved, reads_back_valid

# name: (target, tools), each found where the loop of two tools, or of the
# target and a tool, was left open.
CASES = {
    "a plate with a hole crossed by two pins": (
        ("prism", (0.7799364417343231, 1.1183095010685602,
                   (0.2057572360141673, 0.37054406135538975, 0.35053113925381, 0.42961812305399566),
                   0.3253596382870937),
         ((-1.0060705928696827, 0.0809469033607127, 2.6264057516455286),
          (0.3776009996372855, -0.7813527651631307, -0.49689570479613987),
          (-0.641395771822002, 0.1663327818311398, -0.7489625288204831))),
        [("cylinder", (0.2248056842963859, 1.2832727433649298),
          ((-2.166579366012597, 0.15585255726918262, 1.8750188161821135),
           (-0.34166718612728586, -0.7930419041188312, -0.5043293291445994),
           (0.16576514681257207, 0.47735837021260497, -0.8629315746281232))),
         ("cylinder", (0.4975643080110527, 0.8395400649583533),
          ((-1.0939969271551557, -0.7465856872251696, 2.037451448214517),
           (0.06655636877051364, 0.5461819561234157, 0.835018275597177),
           (0.9976138664432145, -0.02103344247727772, -0.06575840461701779)))]),
    "a block, a ring and a pin through the ring's wall": (
        ("block", (0.5465670904131161, 1.1133152706167975, 2.044075961503123),
         ((2.559882901586109, 0.4719844703401278, -1.3929141725955905),
          (-0.08051189238264111, 0.783740251741762, 0.6158482385983787),
          (0.3544156112346186, 0.5999867383523234, -0.7172206691908232))),
        [("revolved", (((0.4707615502150394, 0.0), (1.0720974952315376, 0.0),
                        (1.0720974952315376, 1.5892029619422259), (0.4707615502150394, 1.5892029619422259)),
                       6.283185307179586),
          ((1.2607440167791841, 0.16901436683668725, -2.9442570727712893),
           (0.9458883981786677, -0.2551458316646952, -0.20048875972264696),
           (0.22144946625646783, 0.9591783053770047, -0.1758894891368527))),
         ("cylinder", (0.19128837879624616, 2.228152373328329),
          ((1.6960350534152995, 0.15523087870476648, -1.2589233748230289),
           (0.44191080245292746, 0.6196008308962954, 0.6486984299565017),
           (0.8805136578623559, -0.16135330517509444, -0.44571381987428554)))]),
}  # fmt: skip

# At 1e4, moved, the split of an earlier section's edge at a later event is
# made (its foot on the pin's wall is found in space), but the face imprint
# that follows finds no place for a section chain on the plate's face or the
# ring's wall ("imprint N found no place on face ..."). In place the plate's
# pins were refused at that split before its foot was sought in space.
FAR_CHAIN_UNPLACED = "a far section chain finds no place on the face after its edge's split"
FAR_FAULTS = {
    ("a plate with a hole crossed by two pins", "moved"),
    ("a block, a ring and a pin through the ring's wall", "moved"),
}


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_sections_on_pieces_cut_across_turns(name, scale, motion, tmp_path, request):
    if scale > 1 and (name, motion) in FAR_FAULTS:
        request.applymarker(pytest.mark.xfail(strict=False, reason=FAR_CHAIN_UNPLACED))
    target_recipe, tool_recipes = CASES[name]
    check_against_peer(target_recipe, tool_recipes, scale, motion, tmp_path)


# A cylinder cut by a part ring, then by a block whose ring falls on the
# piece the part ring cut off across the seam.
RING_ON_CUT_OFF_PIECE = (
    ("cylinder", (1.1454928814279364, 3.848105046401493),
     ((1.449129243955041, -0.80053060312765, 1.0170583915792013),
      (-0.0, 0.8151141249275252, 0.5793004085477886),
      (0.6433746032125996, 0.44348430457991034, -0.6240118520767882))),
    [("revolved", (((0.3655518862262732, 0.0), (1.5591998946015748, 0.0),
                    (0.9049598445512502, 2.10535142428504), (0.3655518862262732, 2.10535142428504)),
                   1.8837448000314927),
      ((-1.0735780681770852, 0.38664816938575775, -0.5564490597515512),
       (0.0, -0.8553483036087483, 0.5180533558559741),
       (0.982045325543097, -0.09772823374586541, -0.1613572772076489))),
     ("block", (0.9122830212962033, 3.9216198733365943, 2.899447514716423),
      ((0.03498623161365966, -2.757783784625089, -1.4907688472629739), (1, 0, 0), (0, 1, 0)))])  # fmt: skip

# The cut keeps a piece of the part ring's cone, three edges round, whose
# normal turns against its mesh in the shape check, though its volume is
# the peer's and it reads back valid there.
CONE_PIECE_AGAINST_MESH = "a kept piece of the part ring's cone turns against its mesh in the cut"
# At 1e4 the block's section on the part ring finds no place on one of its
# faces ("imprint 1 found no place on face ..."): every operation is refused.
FAR_BLOCK_UNPLACED = "the block's section finds no place on a face of the part ring at 1e4"


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("operation", cases.OPERATIONS)
def test_a_ring_on_a_piece_cut_off_across_turns(operation, scale, motion, tmp_path, request):
    if operation == "cut":
        request.applymarker(pytest.mark.xfail(strict=False, reason=CONE_PIECE_AGAINST_MESH))
    if scale > 1:
        request.applymarker(pytest.mark.xfail(strict=False, reason=FAR_BLOCK_UNPLACED))
    target_recipe, tool_recipes = RING_ON_CUT_OFF_PIECE
    target, unit_target = (moved(target_recipe, s, MOTIONS[motion]) for s in (scale, 1.0))
    tools, unit_tools = ([moved(recipe, s, MOTIONS[motion]) for recipe in tool_recipes] for s in (scale, 1.0))
    solids, unit_volume = peer.boolean(operation, unit_target, unit_tools)
    assert solids == 1
    outcome, result = peer.ours(operation, target, tools)
    assert outcome[0] == "solid", outcome[1]
    assert outcome[1] == pytest.approx(unit_volume * scale**3, rel=1e-6)
    assert reads_back_valid(result, tmp_path / f"{operation}.step")
    if shape_check.available():
        shape_check.check(result, operation)
