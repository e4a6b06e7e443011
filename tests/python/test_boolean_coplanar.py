"""Solid Booleans where a face of one operand lies inside a face of the other,
in one plane: a block standing in a wider block of the same height, a
cylinder in a wider coaxial one. Each result has the peer kernel's volume, is
sound at every scale and under a rigid motion, and reads back valid there.

The kept face of the smaller operand fills a hole its outline cut in the
larger one's face, and healing joins the two. Until the commit the filling
face keeps its record, seeded on the outer loop of the face it joined; with
the smaller key it took that loop from the holed face, whose walk then found
no region (KernelFault "covers no recoverable region") whenever the smaller
operand came first.

Cylinders stacked on one axis touch along a circle, their walls on one
surface: the walls' NURBS forms were subdivided to the depth limit looking
for where they meet, and the pair was refused as incompletely covered."""

import functools

import pytest

import boolean_cases as cases
import peer_solids as peer
import shape_check
import tolm.core
from peer_solids import MOTION, SCALES, moved

SMALL_BLOCK = cases.block(1, 1, 1)
WIDE_BLOCK = cases.block(2, 2, 1, (-0.5, -0.5, 0))
TALL_BLOCK = cases.block(2, 2, 2, (-0.5, -0.5, 0))
OFFSET_BLOCK = cases.block(1, 1, 1, (0.2, 0.1, 0))
THIN = cases.cylinder(1, 1)
WIDE = cases.cylinder(2, 1)

# name: (operation, target, tool)
CASES = {
    "block in a wider block, fused": ("fuse", SMALL_BLOCK, WIDE_BLOCK),
    "block in a wider block, the wider first": ("fuse", WIDE_BLOCK, SMALL_BLOCK),
    "block on the floor of a taller block": ("fuse", SMALL_BLOCK, TALL_BLOCK),
    "block off the centre of a wider block": ("fuse", OFFSET_BLOCK, WIDE_BLOCK),
    "block in a wider block, intersected": ("intersect", SMALL_BLOCK, WIDE_BLOCK),
    "wider block less a block in it": ("cut", WIDE_BLOCK, SMALL_BLOCK),
    "cylinder in a wider one, fused": ("fuse", THIN, WIDE),
    "cylinder round a thinner one, fused": ("fuse", WIDE, THIN),
    "cylinder in a wider one, intersected": ("intersect", THIN, WIDE),
    "cylinder round a thinner one, intersected": ("intersect", WIDE, THIN),
    "cylinder round a thinner one, less it": ("cut", WIDE, THIN),
    "cylinders of one radius stacked, fused": ("fuse", THIN, cases.cylinder(1, 1, (0, 0, 1))),
    "cylinders of one radius stacked, less the upper": ("cut", THIN, cases.cylinder(1, 1, (0, 0, 1))),
    "a cylinder on a taller one below, fused": ("fuse", cases.cylinder(1, 1, (0, 0, 1)), cases.cylinder(1, 2, (0, 0, -1))),
    "a thinner cylinder on a wider one, fused": ("fuse", WIDE, cases.cylinder(1, 1, (0, 0, 1))),
    "a wider cylinder on a thinner one, less it": ("cut", THIN, cases.cylinder(2, 1, (0, 0, 1))),
}


@functools.cache
def expected_volume(name):
    operation, target, tool = CASES[name]
    return peer.volume(peer.boolean(operation, [target, tool]))


def made(name, scale, motion):
    operation, target, tool = CASES[name]
    return cases.OPERATIONS[operation](cases.ours(moved(target, scale, motion)), cases.ours(moved(tool, scale, motion)))


@pytest.mark.parametrize("moved_too", [False, True], ids=["placed", "moved"])
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", list(CASES))
def test_a_face_inside_a_coplanar_face_gives_the_peers_solid(name, scale, moved_too):
    result = made(name, scale, MOTION if moved_too else None)
    if shape_check.available():
        shape_check.check(result, name)
    assert cases.volume(result) == pytest.approx(expected_volume(name) * scale**3, rel=1e-6)


@pytest.mark.parametrize("name", list(CASES))
def test_the_result_reads_back_valid_in_the_peer(name, tmp_path):
    result = made(name, 1.0, None)
    shape = peer.read_step(tolm.core.write_step(result, tmp_path / "result.step"))
    assert peer.is_valid(shape)
    assert peer.volume(shape) == pytest.approx(cases.volume(result), rel=1e-6)


# Results the peer makes empty: ours are refused as such.
EMPTY = {
    "a cylinder less a wider coaxial one": ("cut", THIN, WIDE),
    "stacked cylinders intersected": ("intersect", THIN, cases.cylinder(1, 1, (0, 0, 1))),
}


@pytest.mark.parametrize("moved_too", [False, True], ids=["placed", "moved"])
@pytest.mark.parametrize("name", list(EMPTY))
def test_an_empty_result_is_refused_as_empty(name, moved_too):
    operation, target, tool = EMPTY[name]
    motion = MOTION if moved_too else None
    with pytest.raises(ValueError) as refused:
        cases.OPERATIONS[operation](cases.ours(moved(target, 1.0, motion)), cases.ours(moved(tool, 1.0, motion)))
    assert str(refused.value) == "regularized Boolean result is empty"
    assert peer.volume(peer.boolean(operation, [target, tool])) == pytest.approx(0.0, abs=1e-12)
