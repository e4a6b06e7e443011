"""Booleans of two plates with holes that cross, one's walls meeting the
other's side face in a chain of lines with a short turn in it, the turn's
far corner a hair from the chain's first run. Each operation at three
scales and under a rigid motion gives the peer kernel's volume through the
shape check and reads back valid there, or is refused as the peer's several
solids. The peer is asked at unit scale.

The section lines on that face were joined into one polyline, and the
search for the section point at the turn's corner on it stopped on the
first run, 0.008 away: the chain was not cut there, and its piece along
the turn matched no piece of the other plate ("intersection span N is
realized on one operand only")."""

import pytest

from peer_solids import MOTIONS, SCALES, check_against_peer

PLATE = ("prism", (3.4286850692388344, 2.2105606300861473,
                   (0.9088936762548296, 0.7307583241586028, 1.632812626971646, 0.8500262276257524),
                   2.6472641324625736),
         ((-2.250434380352273, 0.001616698264417904, -1.6412166839179623),
          (-0.0, 0.0906933975093311, 0.9958788619346304),
          (0.5349839808947635, -0.8413804081119045, 0.07662342351681026)))  # fmt: skip
CROSSING_PLATE = ("prism", (4.281615419097748, 3.1775031442129267,
                            (0.5053396005773141, 0.9932410486421667, 2.296037641671894, 1.0820581805237175),
                            3.382038340633876),
                  ((-1.1225791650276538, 1.4093316716538666, -2.8793401935290333),
                   (0.0, -0.8838418897882682, 0.46778575636235753),
                   (0.9388973708195801, 0.1610105574475391, 0.3042159224276605)))  # fmt: skip
PIN = ("cylinder", (0.9342563262357175, 3.199175856714769),
       ((-0.9104645574227745, -0.16518363166096395, -0.1623136148387726),
        (0.0, -0.8448528526817768, -0.5349987451531676),
        (0.5669369235285141, 0.44071121159036886, -0.6959570049353428)))  # fmt: skip

# name: (target, tools)
CASES = {
    "two holed plates crossing": (PLATE, [CROSSING_PLATE]),
    "the same with a pin through both": (PLATE, [CROSSING_PLATE, PIN]),
}

# At 1e4 the pin's section on the crossing plate, whose faces the first pair
# has cut, finds no place on one of them ("imprint 0 found no place on face
# ..."); at unit size and at 1e-3 it is placed.
FAR_PIN_UNPLACED = "the pin's section finds no place on a face of the crossing plate at 1e4"
FAR_FAULTS = {"the same with a pin through both"}


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_a_section_chain_cut_at_its_short_turn(name, scale, motion, tmp_path, request):
    if scale > 1 and name in FAR_FAULTS:
        request.applymarker(pytest.mark.xfail(strict=False, reason=FAR_PIN_UNPLACED))
    target_recipe, tool_recipes = CASES[name]
    check_against_peer(target_recipe, tool_recipes, scale, motion, tmp_path)
