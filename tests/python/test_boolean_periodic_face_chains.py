"""Booleans with several tools whose later sections cross a sphere's face
that an earlier tool has already cut: a sphere left with a hole, a cap round
its pole, a cap with a hole. Each section chain runs from one loop of the
face to another, or back to the same loop, and may cross the sphere's seam
on its way. Each operation at three scales and under a rigid motion gives the
peer kernel's volume through the shape check and reads back valid there, or
is refused as the peer's several solids. The peer is asked at unit scale.

Such faces were passed over by the chain search (it looked at faces on
surfaces without periods alone), or a cap cut along a chord left its part
round the pole a plain wrapping loop that the layout closed across the other
pole, and the chain's imprint found no place ("imprint N found no place on
face FaceKey(...)")."""

import pytest

import boolean_cases as cases
from peer_solids import MOTIONS, SCALES, check_against_peer

# name: the corpus case ("many tools", index) that showed it.
CASES = {
    # The block's section runs from the prism's hole in the sphere across
    # the seam and back to the hole; the ring's sections join the sphere's
    # piece round the hole's outer loop to it.
    "a sphere with a ring, a plate with a hole and a block": 34,
    # The cylinder's chord cuts the sphere's cap, then a chain through a
    # point of the cylinder's section cuts the part still round the pole.
    "a plate with a hole, a sphere and a cylinder": 71,
    # The prism leaves a cap with a small hole on the sphere; the block's
    # sections join the cap's loop to the hole.
    "a block, a plate with a hole and a sphere": 77,
    # The torus's sections cross a prism's face and the prism's sections the
    # torus's piece with two holes, where a chain runs from a hole round the
    # tube back to the same hole.
    "two plates with holes and a torus": 38,
}

# Faults beside the chains' placement that these cases still meet, each with
# the rows it marks: (name, scale, motion), None standing for every scale or
# every motion. A row that starts passing fails until its mark goes.
#
# A chain that leaves a torus piece's hole and comes back to it a turn of the
# period on closes no region, and a cut along it would leave the piece whole:
# such a chain is passed over. One tool at a time gets round it, but at 1e4
# under the motion the two tools' own section is then left incomplete
# ("surface intersection coverage is incomplete").
TORUS_CHAIN_ROUND_THE_TUBE = "far and moved, the tools' section is incomplete once a chain round the tube is passed over"
# At 1e4 the sphere's face is cut at a point of the section chain's pcurve
# beyond the stretch that the cut edge's own pcurve covers, and the split is
# refused ("face-boundary splitting failed").
FAR_SPLIT_OFF_STRETCH = "a far section edge is split at a point of its chain's pcurve outside the edge's stretch"
# At 1e4 two pieces of one section on a plate's face end 3.5e-3 of the size
# apart, and the chain they make breaks there ("imprint N found no place").
FAR_SECTION_GAP = "a far section's pieces on a plate's face end apart, and their chain breaks"
# At 1e-3, moved, the intersection of the sphere and the cylinder fails
# ("Boolean intersection computation failed").
SMALL_MOVED_INTERSECTION = "the sphere and cylinder tools' intersection fails at 1e-3 under the motion"
KNOWN_FAULTS = [
    (("two plates with holes and a torus", 1e4, "moved"), TORUS_CHAIN_ROUND_THE_TUBE),
    (("a sphere with a ring, a plate with a hole and a block", 1e4, "in place"), FAR_SPLIT_OFF_STRETCH),
    (("a plate with a hole, a sphere and a cylinder", 1e-3, "moved"), SMALL_MOVED_INTERSECTION),
    (("a block, a plate with a hole and a sphere", 1e4, None), FAR_SECTION_GAP),
]


def known_fault(name, scale, motion):
    for (n, s, m), reason in KNOWN_FAULTS:
        if n == name and s in (None, scale) and m in (None, motion):
            return reason
    return None


def params():
    made = []
    for name in CASES:
        for scale in SCALES:
            for motion in MOTIONS:
                reason = known_fault(name, scale, motion)
                marks = [cases.known(reason, raises=AssertionError)] if reason else []
                made.append(pytest.param(name, scale, motion, id=f"{name}-{scale:g}-{motion}", marks=marks))
    return made


@pytest.mark.parametrize("name, scale, motion", params())
def test_section_chains_on_cut_sphere_faces(name, scale, motion, tmp_path):
    _kind, _index, target_recipe, tool_recipes, _note, _gap = cases.corpus_case("many tools", CASES[name])
    check_against_peer(target_recipe, tool_recipes, scale, motion, tmp_path)
