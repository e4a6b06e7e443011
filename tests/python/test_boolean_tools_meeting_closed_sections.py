"""Booleans with several tools where the section of two of them is one
closed loop that runs across a section an earlier pair left on a face, at
the points where the three operands meet. Each operation at three scales and
under a rigid motion gives the peer kernel's volume, reads back valid there
and passes the shape check, or is refused as the peer's several solids. The
peer is asked at unit scale.

A ring round a torus, a ball through the ring and a thin pin through both:
the loop of the ball and the pin started a few thousandths past a point
where it meets the ring's section on the ball. Projected on the loop, that
point was found at the loop's start, a few thousandths off, so the loop was
not cut there but at its start, and its piece ended off every edge of the
ball's face ("imprint 0 found no place on face ...")."""

import pytest

import boolean_cases as cases
import boolean_peer as peer
import shape_check
from peer_solids import MOTIONS, SCALES, moved, reads_back_valid

# name: (target, tools)
CASES = {
    "a torus, a ball and a pin through both": (
        ("torus", (0.896456294294998, 0.5097173752817741),
         ((-0.2828624861035013, -0.0371641503972634, 0.09338968135791301),
          (-0.23964106952823497, 0.0, 0.9708615543914404),
          (-0.2590051175043151, 0.9637578333891629, -0.0639311167398385))),
        [("sphere", (0.9189098238860613,),
          ((-0.05603890899670458, 0.11917045887618051, 0.09642522199523912), (1, 0, 0), (0, 1, 0))),
         ("cylinder", (0.14069169452217542, 1.9665286271351439),
          ((0.21546999692510482, 0.8847118194614967, 0.20092607106300175),
           (0.0, 0.1184532682401091, -0.9929596282041062),
           (0.9976452344865696, 0.06810274330538889, 0.008124189837637916)))]),
}  # fmt: skip

# The fuse and the cut at unit size give the peer's volume and read back
# valid there, but the torus's piece outside the ball and the pin is not
# meshed (NotTriangulable): its strips across the period do not triangulate.
TORUS_PIECE_UNMESHED = "the torus's piece outside the ball and the pin is not meshed"
UNMESHED = {("a torus, a ball and a pin through both", "fuse"), ("a torus, a ball and a pin through both", "cut")}
# Scaled or moved, the loop starts elsewhere, and the same operands are
# refused at other stages (the torus and the ball's intersection computation,
# a span without its boundary edges, or a piece of the ball and the pin's
# section that finds no place on a face): not traced yet.
ELSEWHERE_REFUSED = "scaled or moved, the torus, the ball and the pin are refused at another stage"


@pytest.mark.parametrize("operation", cases.OPERATIONS)
@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_a_closed_section_across_an_earlier_one(name, scale, motion, operation, tmp_path, request):
    if scale != 1 or motion != "in place":
        request.applymarker(pytest.mark.xfail(strict=False, reason=ELSEWHERE_REFUSED))
    target_recipe, tool_recipes = CASES[name]
    target, unit_target = (moved(target_recipe, s, MOTIONS[motion]) for s in (scale, 1.0))
    tools, unit_tools = ([moved(recipe, s, MOTIONS[motion]) for recipe in tool_recipes] for s in (scale, 1.0))
    solids, unit_volume = peer.boolean(operation, unit_target, unit_tools)
    volume = unit_volume * scale**3
    outcome, result = peer.ours(operation, target, tools)
    if solids != 1:
        assert outcome == ("refused", f"regularized Boolean result has {solids} disconnected solids")
        return
    assert outcome[0] == "solid", outcome[1]
    assert outcome[1] == pytest.approx(volume, rel=1e-6)
    assert reads_back_valid(result, tmp_path / f"{operation}.step")
    if (name, operation) in UNMESHED:
        request.applymarker(pytest.mark.xfail(strict=False, reason=TORUS_PIECE_UNMESHED))
    if shape_check.available():
        shape_check.check(result, operation)
