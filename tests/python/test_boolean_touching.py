"""Booleans of solids that touch at one point only: spheres on spheres and on
a block's face, edge or corner, each at three scales and under a rigid
motion. The fuse is refused as two disconnected solids (the peer kernel
gives two), the intersection is empty, and the cut leaves the target whole,
with the peer's volume, through the shape check and read back valid there.

A probe of a face piece that lands on the touching point lies on the other
operand's boundary and says nothing of the rest of the piece: it once classed
a whole sphere as lying on the other one, and the fuse returned the first
sphere alone, or dropped the block's top face and left its shell open. A
sphere against a cylinder's side met it nowhere its surfaces cross: the pair
was refused as incomplete, or fused into one solid of both volumes."""

import math

import pytest

import boolean_cases as cases
import shape_check
from peer_solids import MOTIONS, SCALES, assert_apart, peer_boolean, peer_volume, moved, reads_back_valid, solid_count

X, Y, Z = (1, 0, 0), (0, 1, 0), (0, 0, 1)
R3, R2 = 1 / math.sqrt(3), 1 / math.sqrt(2)

# (target, tool) as (kind, sizes, (origin, x direction, y direction)). The
# frames matter: a sphere's poles and seam put the touching point on a
# corner of its parameter domain or in its middle, where the first probe
# of the face is taken.
CASES = {
    "spheres touching at a point": (
        ("sphere", (1.0,), ((0, 0, 0), X, Y)), ("sphere", (0.6,), ((1.6, 0, 0), X, Y))),
    "spheres touching at a point, the tool turned": (
        ("sphere", (1.0,), ((0, 0, 0), X, Y)), ("sphere", (0.6,), ((1.6, 0, 0), Y, Z))),
    "the smaller sphere first": (
        ("sphere", (0.6,), ((1.6, 0, 0), X, Y)), ("sphere", (1.0,), ((0, 0, 0), X, Y))),
    "a sphere on a block's face at its pole": (
        ("block", (2, 2, 2), ((0, 0, 0), X, Y)), ("sphere", (1.0,), ((1, 1, 3), X, Y))),
    "a sphere on a block's face off its pole": (
        ("block", (2, 2, 2), ((0, 0, 0), X, Y)), ("sphere", (1.0,), ((1, 1, 3), Y, Z))),
    "a block under a sphere": (
        ("sphere", (1.0,), ((1, 1, 3), X, Y)), ("block", (2, 2, 2), ((0, 0, 0), X, Y))),
    "a sphere on a block's edge": (
        ("block", (2, 2, 2), ((0, 0, 0), X, Y)), ("sphere", (1.0,), ((2 + R2, 2 + R2, 1), X, Y))),
    "a sphere on a block's corner": (
        ("block", (2, 2, 2), ((0, 0, 0), X, Y)), ("sphere", (1.0,), ((2 + R3, 2 + R3, 2 + R3), X, Y))),
    "a sphere against a cylinder's side": (
        ("cylinder", (1.0, 2.0), ((0, 0, 0), X, Y)), ("sphere", (0.6,), ((1.6 * R2, 1.6 * R2, 0.8), X, Y))),
    "a sphere against a cylinder's side at its seam, turned": (
        ("cylinder", (1.0, 2.0), ((0, 0, 0), X, Y)), ("sphere", (0.6,), ((1.6, 0, 1.2), Y, Z))),
    "a cylinder beside a sphere": (
        ("sphere", (1.5,), ((0, 0, 0), X, Y)), ("cylinder", (0.4, 1.0), ((0, -1.9, -0.3), X, Y))),
}  # fmt: skip


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_solids_touching_at_a_point(name, scale, motion, tmp_path):
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in CASES[name])
    a, b = cases.ours(target), cases.ours(tool)
    before = (a.model.serialize(), b.model.serialize())
    cut = assert_apart(target, tool, tmp_path / "cut.step")
    assert cut.face_count == a.face_count

    assert (a.model.serialize(), b.model.serialize()) == before


# Operands that overlap by a ten-millionth of their size where they would
# touch at a point: a small closed loop the tracer of surface pairs missed, so
# that the pair was refused or fused as two solids. Against the peer as the
# contact corpus judges it: at that gap the peer may count a sliver of no
# volume as a solid, or miss one.
HAIR = 1e-7
OVERLAPPING = {
    "a sphere a hair into a cylinder's side": (
        ("cylinder", (1.0, 2.0), ((0, 0, 0), X, Y)), ("sphere", (0.6,), ((1.6 * R2 - HAIR, 1.6 * R2 - HAIR, 0.8), X, Y))),
    "a sphere a hair out through a cylinder's side": (
        ("cylinder", (1.0, 2.0), ((0, 0, 0), X, Y)), ("sphere", (0.6,), ((0, -0.4 - 2 * HAIR, 1.1), Y, Z))),
    # A cylinder across a block, its side a hair out through the block's top:
    # the top is cut along two lines a few
    # ten-thousandths apart, too shallow between them to tell from a touch,
    # yet the arcs on the block's sides end on them. Taken for a touch, they
    # left those arcs open.
    "a cylinder's side a hair out through a block's top": (
        ("cylinder", (0.65 + HAIR, 2.4), ((0, -1.2, 0), Z, X)), ("block", (1.5, 1.0, 1.4), ((-0.2, -0.5, -0.75), X, Y))),
}  # fmt: skip


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", OVERLAPPING)
def test_solids_overlapping_a_hair(name, scale, motion, tmp_path):
    import boolean_peer as peer

    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in OVERLAPPING[name])
    least = peer.floor([target, tool])
    for op in cases.OPERATIONS:
        outcome, result = peer.ours(op, target, [tool])
        assert peer.verdict(outcome, peer.boolean(op, target, [tool]), least, -HAIR) in ("agree", "peer blind"), (
            op, outcome)
        if result is None:
            continue
        if shape_check.available():
            shape_check.check(result, op)
        if scale == 1.0 and cases.volume(result) > least:
            assert reads_back_valid(result, tmp_path / f"{op}.step"), op
