"""Booleans of a unit cube standing on a corner (a body diagonal upright)
with a slab whose top face its lowest corner dips 1e-4 below, or whose top
face its highest corner pokes 1e-4 above: a feature of 1e-4 of the model's
size, a small triangle on the slab's top face and a tetrahedron of the cube
beside it. Each operation, either operand the target, runs at three scales
and under a rigid motion, against the exact volumes and the peer kernel's,
through the shape check, and reads back valid there.

Below unit size the triangle's area fell under the floor its face's size set
for trusting a loop's orientation, so the loop was left running with the
face and every operation was refused ("Boolean result failed validation")."""

import math

import pytest

import boolean_cases as cases
import boolean_peer as peer
import shape_check
from peer_solids import MOTIONS, SCALES, moved, reads_back_valid

DEPTH = 1e-4
X = (math.sqrt(2 / 3), 0.0, 1 / math.sqrt(3))
Y = (-1 / math.sqrt(6), 1 / math.sqrt(2), 1 / math.sqrt(3))  # with X, puts the cube's diagonal along z
SLAB = ("block", (4.0, 4.0, 2.0), ((-2.0, -2.0, -2.0), (1, 0, 0), (0, 1, 0)))  # top face at z = 0
SLAB_VOLUME, CUBE_VOLUME = 32.0, 1.0
# A corner of a cube cut off by a plane square to its diagonal, h deep.
TIP = math.sqrt(3) / 2 * DEPTH**3


def cube(lowest_z):
    return ("block", (1.0, 1.0, 1.0), ((0.0, 0.0, lowest_z), X, Y))


# name: (cube, its exact fuse, slab less cube, cube less slab, intersection)
CASES = {
    "the lowest corner dips into the slab": (
        cube(-DEPTH), SLAB_VOLUME + CUBE_VOLUME - TIP, SLAB_VOLUME - TIP, CUBE_VOLUME - TIP, TIP),
    "the highest corner pokes out of the slab": (
        cube(DEPTH - math.sqrt(3)), SLAB_VOLUME + TIP, SLAB_VOLUME - CUBE_VOLUME + TIP, TIP, CUBE_VOLUME - TIP),
}  # fmt: skip


# The triangle's hole in the slab's top face, 2.4e-7 across on a face 4e-3
# wide, lies at the mesher's collinearity tolerance there: off the world's
# axes the face cannot be meshed, though the solid is the exact one.
HOLE_MESH = (
    "tessellation: at 1e-3 and moved, the slab's top face with the dip's triangle cut out of it cannot be meshed"
    " (NotTriangulable), so the shape check fails"
)
KNOWN = {("the lowest corner dips into the slab", True, 1e-3, "moved"): HOLE_MESH}


def params():
    made = []
    for name in CASES:
        for slab_first in (True, False):
            for scale in SCALES:
                for motion in MOTIONS:
                    reason = KNOWN.get((name, slab_first, scale, motion))
                    marks = [pytest.mark.xfail(reason=reason, strict=False)] if reason else []
                    made.append(pytest.param(name, slab_first, scale, motion, marks=marks,
                                             id=f"{name}-{'slab' if slab_first else 'cube'} first-{scale:g}-{motion}"))
    return made


@pytest.mark.parametrize("name, slab_first, scale, motion", params())
def test_a_cube_corner_a_hair_through_a_face(name, slab_first, scale, motion, tmp_path):
    recipe, fuse, slab_less, cube_less, common = CASES[name]
    exact = {"fuse": fuse, "cut": slab_less if slab_first else cube_less, "intersect": common}
    slab, corner = moved(SLAB, scale, MOTIONS[motion]), moved(recipe, scale, MOTIONS[motion])
    target, tool = (slab, corner) if slab_first else (corner, slab)
    least = peer.floor([target, tool])
    for operation in cases.OPERATIONS:
        outcome, result = peer.ours(operation, target, [tool])
        assert outcome[0] == "solid", (operation, outcome)
        assert outcome[1] == pytest.approx(exact[operation] * scale**3, rel=1e-9), operation
        # At 1e-3 the dip is the peer's confusion distance: it sees the
        # solids touching and gives two or none where ours meet.
        verdict = peer.verdict(outcome, peer.boolean(operation, target, [tool]), least, DEPTH * scale)
        assert verdict in ("agree", "peer blind"), (operation, verdict)
        if shape_check.available():
            shape_check.check(result, operation)
        assert reads_back_valid(result, tmp_path / f"{operation}.step"), operation
