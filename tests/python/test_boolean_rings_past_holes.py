"""Booleans with several tools where a later pair's section runs once round
a torus face that an earlier pair has already holed: the section is a ring
on a face with holes (the whole torus less its holes, or a band of it). Each
operation at three scales and under a rigid motion gives the peer kernel's
volume through the shape check and reads back valid there, or is refused as
the peer's several solids or as its empty result.

Rings were placed only on faces without holes, so the ring on the holed
face found no place ("imprint N found no place on face ...")."""

import pytest

import boolean_cases as cases
from peer_solids import MOTIONS, SCALES, check_against_peer

# name: (target, tools), each found where a torus face holed by the first
# tool was met by a ring of the next pair.
CASES = {
    "a torus band with a hole crossed by a ring and a pin": (
        ("torus", (1.5194972125548905, 0.37019401110263384),
         ((0.5558721132261019, -0.17912873379594169, -1.6474666171588894),
          (0.0, -0.9999978171401115, -0.0020894293507884667),
          (0.8766760780994232, -0.001005185034101312, 0.48108008033097893))),
        [("torus", (0.8526010461209779, 0.259676297850098),
          ((-0.4455110923306991, -1.4018599758386954, -1.5625372121046914),
           (-0.4777596722997199, 0.11548639421770648, 0.870866573175625),
           (0.7865694238662809, -0.38523432774791616, 0.4826003047691511))),
         ("revolved", (((1.1537423866957077, 0.0), (1.8101881481117315, 0.0),
                        (1.8101881481117315, 2.632619975085454), (1.1537423866957077, 2.632619975085454)),
                       2.2357080696685854),
          ((-0.2265668670300539, -0.925663592879424, -2.521236211744502),
           (-0.9814035867437423, -0.0004010779235061615, 0.1919553048577114),
           (-0.006691646192054727, -0.9993185275669337, -0.03630016987144738))),
         ("cylinder", (0.5590540262275833, 3.9951107954677334),
          ((-0.09978638794331307, 0.5626672374867192, -0.5030172037830551),
           (0.48043379179574164, -0.05002975748884439, -0.875602875204492),
           (0.8700150711541281, -0.09884259205119023, 0.48301544277722575)))]),
    "two pins, then two rings through the holed torus": (
        ("cylinder", (0.2793187702698893, 0.5562691731352142),
         ((-0.2062409136547498, 0.3872800791981982, -0.5683806886216538), (1, 0, 0), (0, 1, 0))),
        [("cylinder", (0.3006781303772041, 0.5217529126922893),
          ((0.3099857158744055, -0.34002263907019414, -0.671843740190303), (1, 0, 0), (0, 1, 0))),
         ("torus", (0.6078556966477908, 0.3010799249446844),
          ((0.0811098717399087, -0.19448462614438683, -0.2383027364754397),
           (0.0, 0.6747819786153638, -0.7380171280776177),
           (0.9998893193131616, 0.010980075956050226, 0.01003927564427926))),
         ("torus", (0.7431928329270006, 0.1685966893070228),
          ((-0.3980612134999618, 0.15482659624535233, -0.09447447522147857),
           (0.0, -0.1605638050186129, -0.9870254629531828),
           (0.4365854450176946, -0.8879900892004496, 0.14445328199968085)))]),
}  # fmt: skip

# The fuse of the pins and rings passes the ring placement but is refused
# when the sections are paired into spans ("span ... has 1 first-side and 0
# second-side boundary edges").
SPAN_SIDE_MISSING = "a span of the fused pins and rings misses its second side"
# The cut of the band's torus by the first tool alone already reads back
# invalid in the peer (a band of the cut torus is written with a seam far off
# its surface); the ring placement keeps that band as it is.
TORUS_CUT_BAND_INVALID = "the cut of the two tori reads back with a band the peer finds invalid"
# At 1e4 the later pair's surface intersection leaves its coverage
# incomplete ("surface intersection coverage is incomplete") before any ring
# is placed.
FAR_COVERAGE = "at 1e4 a later pair's surface intersection is incomplete"
BAND = "a torus band with a hole crossed by a ring and a pin"
KNOWN = {
    ("two pins, then two rings through the holed torus", "fuse"): SPAN_SIDE_MISSING,
    (BAND, "cut"): TORUS_CUT_BAND_INVALID,
}
FAR_KNOWN = {(BAND, "fuse"), (BAND, "intersect")}


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("operation", cases.OPERATIONS)
@pytest.mark.parametrize("name", CASES)
def test_rings_on_holed_torus_faces(name, operation, scale, motion, tmp_path, request):
    if (name, operation) in KNOWN:
        request.applymarker(pytest.mark.xfail(strict=False, reason=KNOWN[name, operation]))
    elif scale > 1 and (name, operation) in FAR_KNOWN:
        request.applymarker(pytest.mark.xfail(strict=False, reason=FAR_COVERAGE))
    target_recipe, tool_recipes = CASES[name]
    check_against_peer(target_recipe, tool_recipes, scale, motion, tmp_path, (operation,))
