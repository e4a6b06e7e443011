"""A plate cut in one call by a row of pins and by a thin pin lying across the
plate's top face through the hole of one of them. Each operation at three
scales and under a rigid motion gives the peer kernel's volume through the
shape check and reads back valid there, or is refused as empty where the
peer's result is empty (the tools do not all meet).

The holes a face's boundary reads find between the imprints of one call
are kept from one pin to the next; a placement on a pin's wall, which has
periods, drops only the holes along that wall's edges. The lying pin's
sections on the standing pin's wall end on the hole's edge on the plate's
top face, so that hole must be read again while the others serve on."""

import pytest

from peer_solids import MOTIONS, SCALES, check_against_peer

UPRIGHT = ((1, 0, 0), (0, 1, 0))
ALONG_X = ((0, 1, 0), (0, 0, 1))
PLATE = ("block", (6, 1, 1), ((0, 0, 0),) + UPRIGHT)
ROW = [("cylinder", (0.2, 3), ((i + 0.5, 0.5, -1),) + UPRIGHT) for i in range(6)]


def lying_pin(y, z):
    """A pin of radius 0.1 along x from 1.9 to 3.1 at (y, z): it crosses the
    wall of the standing pin at x = 2.5 both ways."""
    return ("cylinder", (0.1, 1.2), ((1.9, y, z),) + ALONG_X)


# name: the tools, the plate being the target.
CASES = {
    "lying pin last, its axis on the top face": ROW + [lying_pin(0.5, 1.0)],
    "lying pin first, its axis on the top face": [lying_pin(0.5, 1.0)] + ROW,
}


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_a_row_of_pins_and_a_pin_lying_across_one_hole(name, scale, motion, tmp_path):
    check_against_peer(PLATE, CASES[name], scale, motion, tmp_path)
