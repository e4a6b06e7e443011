"""Booleans of operands that overlap by a sliver: a cylinder lying a little
into a block's top, whose caps cut the top along short chords close to their
rims, and a block standing a little into another on one corner, whose sides
cut the top along a small triangle, and a tilted block whose lowest edge
lies a little into another's top over its side. Each at three scales and
under a rigid motion, with the peer's volumes, through the shape check and
read back valid there.

The stretches a plane cuts from a face near its circular rim, or across its
corner, are shorter than the face polygon's chord tolerance and lie between
the circle and its polyline: the polyline's even-odd rule called them outside
and the short chords were merged away, so the intersection loop stayed open
("intersection loop is open at event 0") or the chord was not imprinted
("Boolean face imprint failed").

A wedge thinner than the classifier's probe clearance (a hundred linear
tolerances) has faces no interior point of which is that clear of their
boundary: the triangles on the sides it reaches were refused ("has no
interior probe with sufficient clearance"). Points of such a face's own
edges, which the other operand did not cut, now tell its side."""

import math

import pytest

import boolean_cases as cases
import shape_check
from boolean_peer import PEER_CONFUSION
from peer_solids import MOTIONS, SCALES, assert_apart, peer_boolean, peer_volume, moved, reads_back_valid, solid_count


def lying_cylinder_into_block(overlap):
    """A cylinder of radius 1, its axis horizontal and turned about z, its
    lowest line `overlap` below the top of a block 3 across: both caps lie
    over the top and cut it along chords near their rims."""
    turn = 0.7
    axis = (math.cos(turn), math.sin(turn), 0.0)
    cylinder = cases.placed("cylinder", (1.0, 1.2), (1.5, 1.4, 3.0 + 1.0 - overlap), (0.0, 0.0, 1.0), axis)
    return cases.block(3.0, 3.0, 3.0), cylinder


def block_on_corner_into_block(overlap):
    """A block on turned axes whose lowest corner lies `overlap` below the
    top of a block 2 across."""
    x = cases.unit((0.31, 0.86, 0.41))
    y = cases.unit(cases.cross((0.2, -0.5, 0.9), x))
    z = cases.cross(x, y)
    sizes = (0.4, 0.5, 0.6)
    corners = [tuple(a * sizes[0] * x[i] + b * sizes[1] * y[i] + c * sizes[2] * z[i] for i in range(3))
               for a in (0, 1) for b in (0, 1) for c in (0, 1)]  # fmt: skip
    low = min(corners, key=lambda p: p[2])
    origin = (1.0 - low[0], 0.9 - low[1], 2.0 - overlap - low[2])
    return cases.block(2.0, 2.0, 2.0), ("block", sizes, (origin, x, tuple(y)))


def tilted_block_into_block(overlap):
    """A unit block tilted by 0.01 about x, its lowest edge `overlap` below the
    top of a block 2 across and overhanging its side x = 2: the wedge they
    share shows on that side, and on the unit block's end inside the top, as
    a triangle `overlap` high."""
    tilt = 0.01
    y = (0.0, math.cos(tilt), math.sin(tilt))
    return cases.block(2.0, 2.0, 2.0), ("block", (1.0, 1.0, 1.0), ((1.5, 0.5, 2.0 - overlap), (1.0, 0.0, 0.0), y))


# Faults these configurations still show, each left to its own mending;
# strict=False, so a mended case passes unremarked until its mark is removed.
SLIVER_MESH = (
    "tessellation: the intersection of a cylinder lying 1e-5 into a block has the peer's volume and passes the"
    " shape check's geometry, but its cap sliver cannot be meshed (EmptyDomain)"
)
LARGE_BAND_CHORDS = (
    "at 1e4 the two lines a cylinder lying 1e-5 into a block cuts across its side are not placed on the side"
    " (ImprintNotPlaced: 'Boolean face imprint failed'); at 1 and 1e-3 they are"
)
SMALL_CORNER_RESULT = (
    "the tetrahedron a block's corner 1e-5 into another cuts off is off by a few thousand ulps of its"
    " coordinates at 1e4 (the shape check holds it to its own size), and at 1e-3 its faces do not all mesh or"
    " read back valid in the peer"
)
TINY_WEDGE_IMPRINT = (
    "at 1e-3 the imprint of the wedge a tilted block's edge 8e-7 into another cuts fails ('Boolean face imprint"
    " failed'), as the corner's does at that scale"
)
TINY_CORNER_IMPRINT = (
    "at 1e-3 a block's corner 1e-7 into another is not taken for a touch: the parameter tolerance's floor of"
    " 1e-10 is then coarser than the linear one, and the corner's imprint fails"
)

# name: (make, overlap of the size, what the operands give, {(scale, motion): known fault}). A loop a
# few probe clearances across (the corner at 1e-7) is a point contact: the operands touch.
CASES = {
    "a cylinder lying 1e-5 into a block's top": (lying_cylinder_into_block, 1e-5, "solid", {
        (1e-3, "in place"): SLIVER_MESH, (1.0, "in place"): SLIVER_MESH,
        (1e4, "in place"): LARGE_BAND_CHORDS, (1e4, "moved"): LARGE_BAND_CHORDS}),
    "a block's corner 1e-5 into a block's top": (block_on_corner_into_block, 1e-5, "solid", {
        (1e-3, "in place"): SMALL_CORNER_RESULT, (1e-3, "moved"): SMALL_CORNER_RESULT,
        (1e4, "in place"): SMALL_CORNER_RESULT, (1e4, "moved"): SMALL_CORNER_RESULT}),
    "a block's corner 1e-7 into a block's top": (block_on_corner_into_block, 1e-7, "touch", {
        (1e-3, "in place"): TINY_CORNER_IMPRINT, (1e-3, "moved"): TINY_CORNER_IMPRINT}),
    "a tilted block's edge 8e-7 into a block's top": (tilted_block_into_block, 8e-7, "solid", {
        (1e-3, "in place"): TINY_WEDGE_IMPRINT, (1e-3, "moved"): TINY_WEDGE_IMPRINT}),
}  # fmt: skip


def params():
    made = []
    for name, (_make, _overlap, _answer, known) in CASES.items():
        for scale in SCALES:
            for motion in MOTIONS:
                reason = known.get((scale, motion))
                marks = [pytest.mark.xfail(strict=False, reason=reason)] if reason else []
                made.append(pytest.param(name, scale, motion, id=f"{name}-{scale:g}-{motion}", marks=marks))
    return made


@pytest.mark.parametrize("name, scale, motion", params())
def test_sliver_overlaps_give_the_peers_solid_or_touch(name, scale, motion, tmp_path):
    make, overlap, answer, _known = CASES[name]
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in make(overlap))
    a, b = cases.ours(target), cases.ours(tool)
    if answer == "touch":
        # At such a gap the peer's own counts are its blind spot.
        assert_apart(target, tool, tmp_path / "cut.step", peer_counts=False)
        return
    results = {}
    for operation, run in cases.OPERATIONS.items():
        results[operation] = result = run(a, b)
        if shape_check.available():
            shape_check.check(result, operation)
        assert reads_back_valid(result, tmp_path / f"{operation}.step"), operation
        # Below its confusion distance the peer takes the operands for touching.
        if overlap * scale >= 10 * PEER_CONFUSION:
            theirs = peer_boolean(operation, target, tool)
            assert solid_count(theirs) == 1, operation
            assert cases.volume(result) == pytest.approx(peer_volume(theirs), rel=1e-6), operation
    va, vb, common = cases.volume(a), cases.volume(b), cases.volume(results["intersect"])
    assert 0 < common < 1e-3 * vb
    assert cases.volume(results["fuse"]) == pytest.approx(va + vb - common, rel=1e-9)
    assert cases.volume(results["cut"]) == pytest.approx(va - common, rel=1e-9)
