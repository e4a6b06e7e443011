"""Booleans with several tools where an earlier tool has left a face whose
boundary winds round its surface's period, and a later section cuts it:

- a sphere's cap (its loop round the axis closes the face through a pole)
  cut across by a chord of the next tool: the piece that keeps the pole took
  a lone wrapping loop, which the layout closed by a straight run across the
  period instead of through the pole, so the piece's polygon crossed itself
  ("found no place on face", or a probe outside its piece and a wrong solid);
- a band whose two loops both have several edges, one of them a section ring
  that rises towards the other: the straight run the layout draws between the
  two loops crossed the ring, and a third operand's section was clipped onto
  the wrong piece of the band ("intersection loop is open at event N").

Each operation at three scales and under a rigid motion gives the peer
kernel's volume through the shape check and reads back valid there, or is
refused as the peer's several solids. The peer is asked at unit scale."""

import pytest

import boolean_cases as cases
from peer_solids import MOTIONS, SCALES, check_against_peer

# name: (target, tools).
CASES = {
    # The block's top cuts the sphere's cap at z = 0.5; the slab's two walls
    # then cut chords across the cap beside its pole.
    "a sphere cap cut across by a slab": (
        cases.sphere(1.0), [cases.block(4, 4, 2.5, (-2, -2, -2)), cases.block(0.2, 4, 4, (0.3, -2, -2))]),
    # The prism cuts a ring round the revolved wall that rises almost to its
    # rim, and a cap off the sphere; the sphere's section with the wall then
    # crosses both.
    "a frame, a ring and a sphere through both": (
        cases.corpus_case("many tools", 27)[2], cases.corpus_case("many tools", 27)[3][:2]),
}  # fmt: skip


# Runs that still fail for causes beyond the cap and band layouts.
FAR_COVERAGE = "at 1e4 the coverage of the frame's and the sphere's surface intersection is incomplete"
CASE_FAULTS = {
    ("a frame, a ring and a sphere through both", 1e4, "in place"): FAR_COVERAGE,
    ("a frame, a ring and a sphere through both", 1e4, "moved"): FAR_COVERAGE,
}


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_sections_across_caps_and_bands(name, scale, motion, tmp_path, request):
    if (name, scale, motion) in CASE_FAULTS:
        request.applymarker(pytest.mark.xfail(strict=False, reason=CASE_FAULTS[(name, scale, motion)]))
    target, tools = CASES[name]
    check_against_peer(target, tools, scale, motion, tmp_path)


# Corpus cases of three tools met at such faces. Those still refused for a
# cause beyond these faces carry its name.
SPAN_SIDE_UNSEWN = "a span of the block and the sphere has its edge on one side only, so the fuse cannot be sewn"
TOOLS_LOOP_OPEN = "the section of the torus and the block is left open where both meet the revolved target"
CORPUS_CASES = [27, 87, 5, 36]
FAR_27 = "moved at 1e-3, and at 1e4, the cut and the intersection are refused by another stage (coverage, splitting)"
FAR_5 = "at 1e4 the block's chains round the prism's hole in the cylinder find no place on the cylinder's face"
CORPUS_FAULTS = {
    (27, "fuse"): SPAN_SIDE_UNSEWN,
    **{(36, operation): TOOLS_LOOP_OPEN for operation in cases.OPERATIONS},
}


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("operation", cases.OPERATIONS)
@pytest.mark.parametrize("index", CORPUS_CASES)
def test_corpus_cases_of_many_tools(index, operation, scale, motion, tmp_path, request):
    if (index, operation) in CORPUS_FAULTS:
        request.applymarker(pytest.mark.xfail(strict=False, reason=CORPUS_FAULTS[(index, operation)]))
    elif index == 27 and scale != 1.0 and (scale, motion) != (1e-3, "in place"):
        request.applymarker(pytest.mark.xfail(strict=False, reason=FAR_27))
    elif index == 5 and scale == 1e4:
        request.applymarker(pytest.mark.xfail(strict=False, reason=FAR_5))
    _kind, _index, target, tools, _note, _gap = cases.corpus_case("many tools", index)
    check_against_peer(target, tools, scale, motion, tmp_path, (operation,))
