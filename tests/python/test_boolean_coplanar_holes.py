"""Solid Booleans of holed prisms whose floor or top lies in one plane with a
face of the other operand, where the merged face keeps holes: each result has
the peer kernel's volume, passes the shape check at every scale and under a
rigid motion, and reads back valid there.

A block standing on a holed prism's floor over its hole and one corner: the
sewing merged each vertex the imprint made into the operand's vertex at the
same place, and the merged-away record stayed on the joined vertex until the
commit. Healing, joining the floor's pieces, took out the corner the record
had been merged into and carried the hole's cut on to the next corner; the
record left behind won that vertex in the dart index, was moved with the cut
onto a vertex it does not lie on, and the commit refused the fuse (its
lineage survivor was gone).

A holed prism whose top is level with a ring's: the merged top keeps the
ring's hole and the prism's, joined to the rim by bridges that healing
leaves (taking one out would split the loop). Joining two edges of a bridge
at a vertex wrote the joined pcurve for the loop's run one way only, the
face could not be measured, and the fuse was refused as an invalid result."""

import functools

import pytest

import boolean_cases as cases
import boolean_peer
import peer_solids as peer
import shape_check
import tolm.core
from peer_solids import MOTION, SCALES, moved

HOLED_PRISM = cases.prism(1.2, 1.2, (0.2, 0.2, 0.35, 0.55), 1.2)
# Turned a quarter of the way round, over the hole and the prism's two corners
# at x = 0, its own corner inside the prism's floor.
BLOCK_OVER_HOLE = ("block", (1.18, 2.19, 1.9), ((0.2, -0.65, 0), (0.8, 0.6, 0), (-0.6, 0.8, 0)))
# A full ring whose seam lies under the prism, and a prism from below the
# ring's floor to its top, across the ring's hole and over its wall.
RING = cases.revolved([(1.2, 0), (2.65, 0), (2.65, 1.75), (1.2, 1.75)], 2 * 3.141592653589793,
                      ((0, 0, 0), (-0.96, 0.28, 0), (-0.28, -0.96, 0)))
PRISM_LEVEL_WITH_RING = ("prism", (3.3, 3.8, (0.9, 1.5, 1.7, 1.2), 2.7), ((1.9, 2.75, -0.95), (-0.96, 0.28, 0), (-0.28, -0.96, 0)))

# name: (operation, target, tool)
CASES = {
    "a block over a prism's hole and corner, fused": ("fuse", HOLED_PRISM, BLOCK_OVER_HOLE),
    "a prism under a block over its hole and corner, fused": ("fuse", BLOCK_OVER_HOLE, HOLED_PRISM),
    "a prism less a block over its hole and corner": ("cut", HOLED_PRISM, BLOCK_OVER_HOLE),
    "a block over a prism's hole and corner, intersected": ("intersect", HOLED_PRISM, BLOCK_OVER_HOLE),
    "a holed prism level with a ring's top, fused": ("fuse", RING, PRISM_LEVEL_WITH_RING),
    "a ring level with a holed prism's top, fused": ("fuse", PRISM_LEVEL_WITH_RING, RING),
}  # fmt: skip


@functools.cache
def expected_volume(name, scale, moved_too):
    operation, target, tool = CASES[name]
    motion = MOTION if moved_too else None
    solids, volume = boolean_peer.boolean(operation, moved(target, scale, motion), [moved(tool, scale, motion)])
    assert solids == 1
    return volume


def made(name, scale, motion):
    operation, target, tool = CASES[name]
    return cases.OPERATIONS[operation](cases.ours(moved(target, scale, motion)), cases.ours(moved(tool, scale, motion)))


@pytest.mark.parametrize("moved_too", [False, True], ids=["placed", "moved"])
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", list(CASES))
def test_a_coplanar_face_with_holes_gives_the_peers_solid(name, scale, moved_too):
    result = made(name, scale, MOTION if moved_too else None)
    if shape_check.available():
        shape_check.check(result, name)
    assert cases.volume(result) == pytest.approx(expected_volume(name, scale, moved_too), rel=1e-6)


@pytest.mark.parametrize("name", list(CASES))
def test_the_result_reads_back_valid_in_the_peer(name, tmp_path):
    result = made(name, 1.0, MOTION)
    shape = peer.read_step(tolm.core.write_step(result, tmp_path / "result.step"))
    assert peer.is_valid(shape)
    assert peer.volume(shape) == pytest.approx(cases.volume(result), rel=1e-6)
