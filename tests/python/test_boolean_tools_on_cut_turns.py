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
open ("intersection loop is open at event N")."""

import pytest

from peer_solids import MOTIONS, SCALES, check_against_peer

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
