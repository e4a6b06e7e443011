"""Booleans with two tools whose later sections fall on a cylinder's or a
torus's face that an earlier pair has already cut: a band left with a hole,
or a torus piece with holes, crossed by chains and rings that run round a
period of the face. Each case is the
smallest call of a corpus case ("many tools", index) that failed: the
target with the tools at the listed places of the operand list (0 the
target). Each operation at three scales and under a rigid motion gives the
peer kernel's volume through the shape check and reads back valid there, or
is refused as the peer's several solids. The peer is asked at unit scale."""

import pytest

import boolean_cases as cases
from peer_solids import MOTIONS, SCALES, check_against_peer

# name: (corpus index, places of the operands in the case's list)
CASES = {
    # The prism leaves a hole in the cylinder's band; the block's sections
    # leave the hole, run round the cylinder and come back to the hole.
    "a cylinder with a hole cut round by a block": (5, (0, 1, 3)),
    # The prism cuts the first torus open into a band with holes; the second
    # torus's section leaves one of them, runs round the band and comes back.
    "a torus band with holes cut round by a torus": (6, (0, 1, 2)),
    # A block's section runs round the torus's tube across a band of it
    # that the prism has cut and left a hole in.
    "a ring round the tube of a torus band with a hole": (68, (0, 1, 2)),
    # A section runs round the tube of a torus piece whose only loop is a
    # hole.
    "a ring round the tube of a torus with a hole": (37, (0, 1, 2)),
    # The prism's sections cross a torus piece whose one loop is the hole
    # the block left.
    "a torus with a hole crossed by a prism": (73, (0, 1, 3)),
    # A section runs from one hole of a torus piece to the other.
    "a torus with two holes, a block and a revolved solid": (91, (0, 2, 3)),
    # The block's section with the torus, once the revolved solid has cut
    # the torus.
    "a torus, a block and a revolved solid": (36, (0, 1, 2)),
}

# A chain from a torus band's hole round the band back to the hole is passed
# over: the bands it would leave do not always mesh yet.
TORUS_HOLE_CHAIN_ROUND = "a chain from a torus band's hole round the band back to it is not placed"
# A ring across a band is placed only where the band has no hole.
RING_ON_BAND_WITH_HOLE = "a ring round a band that holds a hole is not placed"
# The torus's section with the block, once the revolved solid's section has
# cut the torus, finds no place on the torus's other piece. One tool at a
# time gives the peer's volumes, but at unit scale the intersection's planar
# face meshes 5% short of its measured area.
SECTION_ON_CUT_TORUS = "at unit scale the intersection, one tool at a time, has a face whose mesh falls short of its area"
# By name, or by (name, scale) where only that scale fails.
KNOWN_FAULTS = {
    "a torus band with holes cut round by a torus": TORUS_HOLE_CHAIN_ROUND,
    "a ring round the tube of a torus band with a hole": RING_ON_BAND_WITH_HOLE,
    ("a torus, a block and a revolved solid", 1.0): SECTION_ON_CUT_TORUS,
}


def params():
    made = []
    for name in CASES:
        for scale in SCALES:
            for motion in MOTIONS:
                reason = KNOWN_FAULTS.get(name) or KNOWN_FAULTS.get((name, scale))
                marks = [cases.known(reason, raises=AssertionError)] if reason else []
                made.append(pytest.param(name, scale, motion, id=f"{name}-{scale:g}-{motion}", marks=marks))
    return made


@pytest.mark.parametrize("name, scale, motion", params())
def test_sections_round_periods_of_cut_faces(name, scale, motion, tmp_path):
    index, places = CASES[name]
    _kind, _index, target_recipe, tool_recipes, _note, _gap = cases.corpus_case("many tools", index)
    operands = [target_recipe, *tool_recipes]
    chosen = [operands[i] for i in places]
    check_against_peer(chosen[0], chosen[1:], scale, motion, tmp_path)
