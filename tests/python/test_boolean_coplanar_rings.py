"""Solid Booleans of revolved rings with solids standing on the ring's floor
plane: each result has the peer kernel's volume, passes the shape check at
every scale and under a rigid motion, and reads back valid there.

A part turn's circle at the start of its first wall covered the rest of the
turn instead of the swept arc: the floor of a cylinder fused onto that floor
reused the edge, and the merged floor measured too big (a wrong volume behind
success, seen only once both operands were turned off the axes).

A full turn's cone wall is a band between two loops round its period. The
planes of a block that cross it from rim to rim cut it along hyperbolas,
which were never allowed to join the band's loops, only straight rulings
were: the pair was refused as a face imprint that failed. Far from the origin
the cone's rim on the block's floor, traced, also came apart into pieces that
ended nowhere. A hyperbola traced and fitted ends where it crosses the rim
only to within its fit, and was left so while that was within the distance
tolerance: where a block's side passes just inside the cone's top rim the
fit misses the rim's vertex by more than a billionth of the hyperbola's
length, the band's loops were not joined, and the pair was refused again. A sphere about a ring whose outer wall is a cone (the ring
sloped) met that wall in circles across the same band, and the fuse stopped
with a KernelFault.

A full ring's floor joins its hole to its rim by a cut that carries the rim's
vertex. A block taken first, across the rim there, splits the floor with a
chord that leaves the cut's corner in the piece without the hole: the cut was
moved to the chord's end with the vertex still on it, the rim's vertex and
the chord's end became one, and the Boolean was refused (its commit failed,
or a span's two sides did not pair).

A bar fused across a hole, level with the floor (of a ring, or of a prism
with a hole), crosses the holed face twice. Joining the coplanar pieces kept
the second crossing as an edge with the fused face on both sides, which one
loop ran out to the hole and back along: right in volume and in our own
check, but the peer's checker rejected the face it read.

A cylinder standing on a full cone ring's floor, taller than the ring, cuts
its cone wall from the floor up to the top rim across the wall's seam: the
section, traced a little past the wall, left it on the rim beyond the seam,
a crossing only the rim's copy a turn away shows. That exit was missed, the
section was kept past the rim, and the Boolean was refused with an open
intersection loop."""

import functools
import math

import pytest

import boolean_cases as cases
import boolean_peer
import peer_solids as peer
import shape_check
import tolm.core
from peer_solids import MOTION, SCALES, moved

# A three-quarter ring turned about z, and a taller cylinder standing on its
# floor across its outer wall and its end face.
PART_RING = cases.revolved([(0.33, 0), (1.02, 0), (1.02, 1.93), (0.33, 1.93)], 4.34)
POST = ("cylinder", (0.42, 2.41), ((-0.607, -0.896, 0.0), (0.042, 0.999, 0.0), (-0.999, 0.042, 0.0)))
# A full ring whose outer wall is a cone, its radius from 2 at the floor to
# 1.6 at the top, and blocks across that wall.
CONE_RING = cases.revolved([(1, 0), (2, 0), (1.6, 1), (1, 1)], 2 * math.pi)
LEVEL_BLOCK = cases.block(1.5, 1, 1, (1.2, -0.5, 0))
TALL_BLOCK = cases.block(1.5, 1, 2, (1.2, -0.5, 0))
THROUGH_BLOCK = cases.block(1.5, 1, 3, (1.2, -0.5, -1))
# Blocks level with a cone ring, one side just inside the top rim, where the
# side's hyperbola on the wall is sharply bent: the second block also crosses
# the ring's hole and its inner wall.
RIM_BLOCK = cases.block(2, 3, 1, (-1.59, -2.5, 0))
STEEP_RING = cases.revolved([(1, 0), (2.24, 0), (1.615, 1.95), (1, 1.95)], 2 * math.pi)
STEEP_BLOCK = cases.block(2.06, 3.63, 1.95, (-1.612, -3.09, 0))
# A full ring of upright walls, its rim's vertex (on the floor's cut) inside
# the blocks.
RING = cases.revolved([(1, 0), (2, 0), (2, 1), (1, 1)], 2 * math.pi)
# A sphere about the axis of a ring whose outer wall is a cone: the sphere
# cuts that wall in two circles, and the ring's floor in an arc.
SLOPED_RING = cases.revolved([(0.72, 0.5), (1.76, 0.5), (1.32, 2.05), (0.72, 2.05)], 2 * math.pi)
BALL = cases.sphere(1.8)
# Cylinders on the cone ring's floor whose walls cross its cone wall from the
# floor at half a radian to the top rim a tenth of a radian past the seam
# (the ring's x axis), one each way round.
SEAM_POST = cases.cylinder(1.5, 2.0, (0.3, 0.6, 0))
MIRRORED_SEAM_POST = cases.cylinder(1.5, 2.0, (0.3, -0.6, 0))

# name: (operation, target, tool)
CASES = {
    "a post on a part ring's floor, fused": ("fuse", POST, PART_RING),
    "a part ring with a post on its floor, fused": ("fuse", PART_RING, POST),
    "a post on a part ring's floor, less the ring": ("cut", POST, PART_RING),
    "a block across a cone wall, level with the ring, fused": ("fuse", CONE_RING, LEVEL_BLOCK),
    "a block across a cone wall, level with the ring, cut": ("cut", CONE_RING, LEVEL_BLOCK),
    "a block across a cone wall, level with the ring, intersected": ("intersect", CONE_RING, LEVEL_BLOCK),
    "a taller block across a cone wall, fused": ("fuse", CONE_RING, TALL_BLOCK),
    "a block through a cone wall, ring less it": ("cut", CONE_RING, THROUGH_BLOCK),
    "a block just inside a cone's top rim, fused": ("fuse", CONE_RING, RIM_BLOCK),
    "a block just inside a cone's top rim, cut": ("cut", CONE_RING, RIM_BLOCK),
    "a block just inside a cone's top rim, intersected": ("intersect", CONE_RING, RIM_BLOCK),
    "a block across a steep cone ring and its hole, fused": ("fuse", STEEP_RING, STEEP_BLOCK),
    "a block across a steep cone ring and its hole, cut": ("cut", STEEP_RING, STEEP_BLOCK),
    "a block across a steep cone ring and its hole, intersected": ("intersect", STEEP_RING, STEEP_BLOCK),
    "a block through a ring's rim at its vertex, fused": ("fuse", THROUGH_BLOCK, RING),
    "a block through a ring's rim at its vertex, less the ring": ("cut", THROUGH_BLOCK, RING),
    "a block through a ring's rim at its vertex, intersected": ("intersect", THROUGH_BLOCK, RING),
    "a block on a ring's floor at its vertex, fused": ("fuse", TALL_BLOCK, RING),
    "a ball about a sloped ring, fused": ("fuse", BALL, SLOPED_RING),
    "a sloped ring about a ball, fused": ("fuse", SLOPED_RING, BALL),
    "a sloped ring less a ball": ("cut", SLOPED_RING, BALL),
    "a post across a cone wall's seam, fused": ("fuse", CONE_RING, SEAM_POST),
    "a post across a cone wall's seam, cut": ("cut", CONE_RING, SEAM_POST),
    "a post across a cone wall's seam, intersected": ("intersect", CONE_RING, SEAM_POST),
    "a post across a cone wall's seam the other way, cut": ("cut", CONE_RING, MIRRORED_SEAM_POST),
    "a post across a cone wall's seam the other way, intersected": ("intersect", CONE_RING, MIRRORED_SEAM_POST),
}


# Known faults, (name, scale, moved) to reason, marked xfail(strict=True) so
# that a mend is noticed.
KNOWN = {}


def floor_params():
    made = []
    for name in CASES:
        for scale in SCALES:
            for moved_too in (False, True):
                reason = KNOWN.get((name, scale, moved_too))
                marks = [pytest.mark.xfail(strict=True, reason=reason)] if reason else []
                made.append(pytest.param(name, scale, moved_too, marks=marks,
                                         id=f"{name}-{scale:g}-{'moved' if moved_too else 'placed'}"))
    return made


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


@pytest.mark.parametrize("name, scale, moved_too", floor_params())
def test_a_solid_on_a_rings_floor_gives_the_peers_solid(name, scale, moved_too):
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


# name: (operation, target, tool), each the hole's face crossed by the other's.
BAR = cases.block(2.5, 0.6, 1, (0.5, -0.3, 0))
HOLED = cases.prism(2.876, 2.738, (0.413, 0.52, 1.318, 1.42), 1.846, (-1.438, -1.369, 0.0))
ACROSS = cases.block(3.89, 2.911, 1.846, (-1.643, -0.627, 0.0))
ACROSS_HOLES = {
    "a bar across a ring's hole, fused": ("fuse", RING, BAR),
    "a ring on a bar across its hole, fused": ("fuse", BAR, RING),
    "a block across a prism's hole, fused": ("fuse", HOLED, ACROSS),
    "a prism on a block across its hole, fused": ("fuse", ACROSS, HOLED),
}


@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("moved_too", [False, True], ids=["placed", "moved"])
@pytest.mark.parametrize("name", list(ACROSS_HOLES))
def test_a_bar_across_a_hole_leaves_the_hole_its_own_loop(name, moved_too, scale, tmp_path):
    operation, target, tool = ACROSS_HOLES[name]
    motion = MOTION if moved_too else None
    a, b = moved(target, scale, motion), moved(tool, scale, motion)
    result = cases.OPERATIONS[operation](cases.ours(a), cases.ours(b))
    if shape_check.available():
        shape_check.check(result, name)
    solids, volume = boolean_peer.boolean(operation, a, [b])
    assert solids == 1
    assert cases.volume(result) == pytest.approx(volume, rel=1e-6)
    shape = peer.read_step(tolm.core.write_step(result, tmp_path / "result.step"))
    assert peer.is_valid(shape)
    assert peer.volume(shape) == pytest.approx(volume, rel=1e-6)
