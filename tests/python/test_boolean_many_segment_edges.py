"""Booleans with several tools where a later tool meets the edges an earlier
one left: curves fitted along a section, of hundreds of Bezier segments, cut
against the faces and the edges of the next tool. Each operation at three
scales and under a rigid motion gives the peer kernel's volume through the
shape check and reads back valid there, or is refused as the peer's several
solids. The peer is asked at unit scale.

The edge-face and edge-edge searches visited every segment pair once before
any split, and stopped at a fixed 4096 visits: with hundreds of segments
against a dozen patches, or against the hundreds of another fitted edge, the
budget ran out before the segments near each other were reached, and the pair
was refused ("surface intersection coverage is incomplete")."""

import pytest

from peer_solids import MOTIONS, SCALES, check_against_peer

# name: (target, tools, operations), each found where the budget refused the pair.
CASES = {
    "a ring through a pin and a slab": (
        ("torus", (1.7255833131559148, 0.6383650081317666),
         ((0.9210516421047927, -0.8062602476662489, -1.0877875096694187),
          (-0.3654074878688124, -0.9302875743232298, 0.032286171485715345),
          (-0.24756464300084013, 0.06368835302843719, -0.9667758484904305))),
        [("cylinder", (1.3125513443032215, 3.603414928297456),
          ((1.865450620630096, 0.9458620541834585, 0.28175107925957493),
           (-0.9987914919967426, -0.04911872894394173, 0.0017046940640889018),
           (-0.040628231151255315, 0.8056320194309542, -0.5910214853126093))),
         ("block", (2.2929992602431377, 3.435312722939757, 1.5241631622108502),
          ((-1.1526574533531657, 0.973815851754288, 1.902986795133677),
           (0.0, -0.034684699593464985, -0.9993983047884918),
           (0.9955377227948511, -0.09430763465784543, 0.0032730013267031535)))],
        ("cut", "intersect")),
}  # fmt: skip


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_tools_meeting_edges_of_many_segments(name, scale, motion, tmp_path):
    target_recipe, tool_recipes, operations = CASES[name]
    check_against_peer(target_recipe, tool_recipes, scale, motion, tmp_path, operations)
