"""Fuses of several blocks whose faces cross one another's: the same solid
whatever the order of the operands and whether they go in one call or one
after the other, the peer kernel's volume (its primitives on the same
frames), sound at every scale and under a rigid motion, and read back valid
by the peer from write_step.

A chord that one block imprints across another's face is one polyline round
the corners of that face's cut, and the edges split from it keep the chord's
pcurve: a point near a corner was taken for one off that pcurve, so a second
block splitting such an edge near the corner was refused; and a section point
on a short piece of a chord, between two corners, was not found on it, so the
chord was not cut there and the piece was realised on one operand only. A
section that runs a hair inside a face's side, closer to it than the face
polygon's flattening allowance, was taken for one that may lie outside, and
the face was not cut along it; beside the degree-1 polylines that earlier
sections leave, the polygon cuts their corners and only the exact pieces
tell."""

import functools
import math
import random

import pytest

import boolean_cases as cases
import shape_check
import tolm.core
from tolm.core.modeling import booleans

import peer_solids as peer
from peer_solids import MOTION, SCALES, moved

def box(sizes, corner):
    return cases.block(*sizes, corner)


# Three blocks whose fuse was refused when the first two went first, in one
# call or two, and made when the third led.
A = box((1.423, 1.827, 2.148), (0.425, 0.827, 0.124))
B = box((1.786, 1.653, 1.5), (0.68, 0.428, 0.314))
C = box((1.868, 1.965, 1.773), (0.152, 0.489, 0.039))


def random_boxes(seed, count=10):
    """`count` blocks on the world's axes, sides in [1, 2] and corners in
    [0, 1]³, drawn side lengths first, then the corner."""
    rng = random.Random(seed)
    boxes = []
    for _ in range(count):
        sizes = tuple(rng.uniform(1, 2) for _ in range(3))
        boxes.append(box(sizes, tuple(rng.uniform(0, 1) for _ in range(3))))
    return boxes


# Each case: its blocks, and how they are fused: "one call" (the first with
# the others as tools), or "chained" (one fuse per further block).
CASES = {
    "a, b then c, chained": ([A, B, C], "chained"),
    "a with b and c": ([A, B, C], "one call"),
    "c with a and b": ([C, A, B], "one call"),
    "b, c then a, chained": ([B, C, A], "chained"),
    **{f"ten random boxes, seed {seed}": (random_boxes(seed), "one call") for seed in (0, 4, 6, 7, 12, 13, 18, 22, 25, 29)},
    # A section a hair inside a face's side: the block below pokes out of the
    # other's bottom by less than the face polygon's flattening allowance.
    **{f"a block through another's bottom by {gap:g}": ([box((2, 2, 2), (0, 0, 0)), box((1, 1, 1), (0.5, 0.5, -gap))],
                                                         "one call") for gap in (2e-4, 1e-5, 1e-6)},
    "two blocks whose bottoms lie 7.7e-5 apart": ([box((1.793, 1.822, 1.485), (0.2616, 0.00045, 0.66282)),
                                                   box((1.589, 1.090, 1.880), (0.5253, 0.1168, 0.662741))], "one call"),
}


def fused(recipes, how):
    solids = [cases.ours(s) for s in recipes]
    if how == "one call":
        return booleans.fuse(solids[0], solids[1:])
    result = solids[0]
    for tool in solids[1:]:
        result = booleans.fuse(result, tool)
    return result


# Cases still refused under the motion at one scale, each for a cause of its
# own (the inner error the refusal carries).
KNOWN = {
    # At 1e-3 the gap is 1e-9, the imprint's absolute tolerance in (u, v): the
    # section is taken for the side itself.
    **{("a block through another's bottom by 1e-06", 1e-3, moved_too): "a section 1e-9 beside a side (ImprintNotPlaced)"
       for moved_too in (False, True)},
}


def placements():
    for name in CASES:
        for scale in SCALES:
            for moved_too in (False, True):
                key = (name, scale, moved_too)
                marks = [cases.known(KNOWN[key])] if key in KNOWN else []
                yield pytest.param(name, scale, moved_too, id=f"{name}-{scale:g}{'-moved' if moved_too else ''}",
                                   marks=marks)


@functools.cache
def expected_volume(name):
    return peer.volume(peer.boolean("fuse", CASES[name][0]))


@pytest.mark.parametrize("name, scale, moved_too", list(placements()))
def test_blocks_fuse_to_the_peers_volume_in_any_order(name, scale, moved_too):
    recipes, how = CASES[name]
    result = fused([moved(s, scale, MOTION if moved_too else None) for s in recipes], how)
    if shape_check.available():
        shape_check.check(result, name)
    assert cases.volume(result) == pytest.approx(expected_volume(name) * scale**3, rel=1e-6)


def test_the_three_blocks_read_back_valid_in_the_peer(tmp_path):
    result = fused([A, B, C], "chained")
    shape = peer.read_step(tolm.core.write_step(result, tmp_path / "blocks.step"))
    assert peer.is_valid(shape)
    assert peer.volume(shape) == pytest.approx(cases.volume(result), rel=1e-6)
    assert cases.volume(result) == pytest.approx(9.4141359, rel=1e-7)
    assert math.isfinite(cases.volume(result))
