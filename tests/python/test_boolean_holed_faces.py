"""A Boolean on a solid one of whose curved faces is bounded by holes alone:
a sphere with a bar fused on keeps one sphere face whose only loop is the
bar's hole. A second Boolean with a tool crossing the sphere away from the
bar, fresh or after a JSON round trip of the first result, must give the
peer kernel's solid, at three scales and under a rigid motion, through the
shape check and read back valid there.

The face's box once held its hole alone, so the tool's faces were never
paired with it: the sphere was left uncut and the result's shell was open
("result shell containing face ... is open")."""

import pytest

import boolean_cases as cases
import shape_check
from peer_solids import MOTIONS, PEER_OPERATIONS, SCALES, moved, peer_volume, primitive, reads_back_valid, solid_count
from tolm.core import Model

X, Y = (1, 0, 0), (0, 1, 0)

SPHERE = ("sphere", (1.0,), ((0, 0, 0), X, Y))
# A bar poking out of the sphere's side at +y: the sphere face keeps one hole.
BAR = ("block", (0.4, 0.4, 0.5), ((-0.2, 0.8, -0.2), X, Y))

# Tools that cross the sphere away from the bar.
TOOLS = {
    "a cylinder through both caps": ("cylinder", (0.2, 3.0), ((0.0, -0.3, -1.5), X, Y)),
    "a bar through both caps": ("block", (0.3, 0.3, 3.0), ((-0.15, -0.6, -1.5), X, Y)),
    "a block into the side": ("block", (0.6, 0.4, 0.4), ((-1.3, -0.2, -0.2), X, Y)),
}  # fmt: skip


def _peer_volume(operation, tool):
    sphere_and_bar = PEER_OPERATIONS["fuse"](primitive(SPHERE), primitive(BAR)).Shape()
    made = PEER_OPERATIONS[operation](sphere_and_bar, primitive(tool)).Shape()
    assert solid_count(made) == 1
    return peer_volume(made)


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("round_trip", [False, True], ids=["fresh", "after a JSON round trip"])
@pytest.mark.parametrize("tool", TOOLS)
def test_a_second_boolean_on_a_sphere_face_of_holes_alone_agrees_with_the_peer(tool, round_trip, scale, motion,
                                                                              tmp_path):
    rigid = MOTIONS[motion]
    sphere_and_bar = cases.OPERATIONS["fuse"](cases.ours(moved(SPHERE, scale, rigid)),
                                              [cases.ours(moved(BAR, scale, rigid))])
    if round_trip:
        (sphere_and_bar,) = Model.deserialize(sphere_and_bar.model.serialize()).solids()
    crossing = cases.ours(moved(TOOLS[tool], scale, rigid))
    for operation in ("cut", "fuse", "intersect"):
        result = cases.OPERATIONS[operation](sphere_and_bar, [crossing])
        if shape_check.available():
            shape_check.check(result)
        assert cases.volume(result) / scale**3 == pytest.approx(_peer_volume(operation, TOOLS[tool]), rel=1e-6)
        assert reads_back_valid(result, tmp_path / f"{operation}.step"), operation
