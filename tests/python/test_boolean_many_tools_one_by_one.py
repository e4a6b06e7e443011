"""Booleans with several tools whose pairs, arranged all at once, fail on
faces that an earlier pair has already cut, while each tool taken in turn
gives the solid: the result is the peer kernel's, through the shape check and
read back valid there, at three scales and under a rigid motion. Each case is
a corpus case ("many tools", index) whole; the peer is asked at unit scale."""

import pytest

import boolean_cases as cases
from peer_solids import MOTIONS, SCALES, check_against_peer

CASES = {
    # A revolved ring and a sphere on a cylinder: the ring's and the sphere's
    # sections meet on a face the cylinder has already cut.
    "a cylinder with a ring and a sphere": 15,
    # A sphere and a cylinder through a full revolved ring.
    "a ring with a sphere and a cylinder": 94,
    # Three revolved rings and a torus, whose sections run round the tube of
    # a torus piece with a hole.
    "three rings and a torus": 37,
    # Two prisms and a torus on a block: the prisms' sections cross a torus
    # piece whose one loop is a hole.
    "a block with two prisms and a torus": 73,
}

# At 1e-3 under the motion the sphere's section with the cylinder is not
# computed, all at once or in turn ("Boolean intersection computation failed").
SMALL_SPHERE_SECTION = "the sphere's section with the cylinder fails at 1e-3 under the motion"
KNOWN_FAULTS = {("a cylinder with a ring and a sphere", 1e-3, "moved"): SMALL_SPHERE_SECTION}


def params():
    made = []
    for name in CASES:
        for scale in SCALES:
            for motion in MOTIONS:
                reason = KNOWN_FAULTS.get((name, scale, motion))
                marks = [cases.known(reason, raises=AssertionError)] if reason else []
                made.append(pytest.param(name, scale, motion, id=f"{name}-{scale:g}-{motion}", marks=marks))
    return made


@pytest.mark.parametrize("name, scale, motion", params())
def test_each_tool_in_turn_gives_the_peers_solid(name, scale, motion, tmp_path):
    _, _, target, tools, _, _ = cases.corpus_case("many tools", CASES[name])
    check_against_peer(target, tools, scale, motion, tmp_path)
