"""Booleans of two cylinders of one radius whose axes cross, and of a cube
drilled through by two such holes: the walls meet in two ellipses that cross
where the walls touch. Each case at three scales and under a rigid motion
gives the closed-form volume (the Steinmetz solid's 16/3 r^3 / sin θ for axes
θ apart) and the peer kernel's, passes the shape check and reads back valid
there; the cut of one cylinder by the other is refused as the peer's two
solids.

On each wall the two ellipses are two rings of the band that cross at two
points, where the section comes cut into four arcs. A ring of two arcs was
cut first and the second ring found no band to lie in, being neither above
nor below the first ("Boolean face imprint failed: imprint 0 found no place
on face ..."). Moved, the arcs that run across a wall's seam were lost
before that: the middle of such an arc lies on the line the wall's domain is
cut open along, where the polygon placed it outside the wall by the last bit
of its u. The drilled cube's hole walls were written to STEP with the seam
ending on the rim away from the rim's one vertex (where the cube's face gave
it one), and the peer found their boundaries open."""

import math

import pytest

import boolean_cases as cases
import shape_check
from peer_solids import MOTIONS, SCALES, boolean, moved, peer_volume, reads_back_valid, solid_count


def cylinder_along(angle):
    """Radius 1, length 6, centred on the origin, its axis in the xy plane at
    the angle from x."""
    c, s = math.cos(angle), math.sin(angle)
    return ("cylinder", (1.0, 6.0), ((-3 * c, -3 * s, 0.0), (0, 0, 1), (s, -c, 0)))


ALONG_X, ALONG_Y, AT_60 = cylinder_along(0.0), cylinder_along(math.pi / 2), cylinder_along(math.pi / 3)
# The holes run from face to face of the cube.
CUBE = ("block", (4.0, 4.0, 4.0), ((-2.0, -2.0, -2.0), (1, 0, 0), (0, 1, 0)))
HOLE_X = ("cylinder", (1.0, 4.0), ((-2.0, 0.0, 0.0), (0, 1, 0), (0, 0, 1)))
HOLE_Y = ("cylinder", (1.0, 4.0), ((0.0, -2.0, 0.0), (0, 0, 1), (1, 0, 0)))
STEINMETZ = 16 / 3


def cylinder_volume(recipe):
    radius, length = recipe[1]
    return math.pi * radius**2 * length


# name: (operation, recipes, the volume at unit size)
CASES = {
    "the Steinmetz solid": ("intersect", [ALONG_X, ALONG_Y], STEINMETZ),
    "the fuse of the cylinders": ("fuse", [ALONG_X, ALONG_Y], 2 * cylinder_volume(ALONG_X) - STEINMETZ),
    "axes 60 degrees apart, intersected": ("intersect", [ALONG_X, AT_60], STEINMETZ / math.sin(math.pi / 3)),
    "axes 60 degrees apart, fused": (
        "fuse", [ALONG_X, AT_60], 2 * cylinder_volume(ALONG_X) - STEINMETZ / math.sin(math.pi / 3)),
    "a cube drilled by both": ("cut", [CUBE, HOLE_X, HOLE_Y], 64 - 2 * cylinder_volume(HOLE_X) + STEINMETZ),
}  # fmt: skip


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_equal_cylinders_with_crossing_axes(name, scale, motion, tmp_path):
    operation, recipes, exact = CASES[name]
    placed = [moved(recipe, scale, MOTIONS[motion]) for recipe in recipes]
    assert solid_count(boolean(operation, placed)) == 1
    target, *tools = (cases.ours(recipe) for recipe in placed)
    result = cases.OPERATIONS[operation](target, tools)
    if shape_check.available():
        shape_check.check(result, name)
    ours = cases.volume(result)
    assert ours == pytest.approx(exact * scale**3, rel=1e-6)
    # The peer's own volume of the tilted pair at 1e-3 is 1e-4 off the closed
    # form: ours is held to its volume at unit size, in place, scaled.
    assert ours == pytest.approx(peer_volume(boolean(operation, recipes)) * scale**3, rel=1e-6)
    assert reads_back_valid(result, tmp_path / "result.step")


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("pair", [(ALONG_X, ALONG_Y), (ALONG_Y, ALONG_X), (ALONG_X, AT_60)], ids=["x", "y", "60"])
def test_a_cylinder_cut_by_an_equal_crossing_one_falls_apart(pair, scale, motion):
    placed = [moved(recipe, scale, MOTIONS[motion]) for recipe in pair]
    assert solid_count(boolean("cut", placed)) == 2
    target, tool = (cases.ours(recipe) for recipe in placed)
    with pytest.raises(ValueError) as refused:
        cases.OPERATIONS["cut"](target, [tool])
    assert str(refused.value) == "regularized Boolean result has 2 disconnected solids"
