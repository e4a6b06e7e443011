"""Booleans of a unit sphere and a cylinder whose wall runs through a pole of
the sphere, the cylinder ending inside the sphere so that there is one loop
of section, through the pole, or running right through it with both poles on
its wall, one loop through each. Each operation at three scales and under a
rigid motion gives the volume of the sphere's part inside the pin (a
quadrature of the cap over the pin's disc) through the shape check, the
peer kernel's volume where the peer gives one solid that its own fuse, cut
and intersect agree on, and reads back valid in the peer.

Through both poles, the sphere's one face was cut along neither loop: its
pole split took only imprints that make one loop, and the pair was refused
("imprint 0 found no place on face").

Traced, the loop was fitted as one closed curve on the sphere across the
jump of its u at the pole, which no fit follows, and the pair was refused
("surface intersection coverage is incomplete"). The peer itself returns
the sphere unchanged, or no solid, for most of these placements."""

import math

import numpy
import pytest

import boolean_cases as cases
import shape_check
from peer_solids import MOTIONS, SCALES, peer_boolean, peer_volume, moved, reads_back_valid, solid_count

X, Y = (1, 0, 0), (0, 1, 0)
SPHERE = ("sphere", (1.0,), ((0, 0, 0), X, Y))


def cap_over_disc(cx, cy, r, floor):
    """The volume between the plane z = floor and the unit sphere's upper half
    over the disc of centre (cx, cy) and radius r, the disc inside the
    sphere's equator: Gauss-Legendre in polar coordinates round its centre."""
    nodes, weights = numpy.polynomial.legendre.leggauss(64)
    rho, phi = (nodes + 1) * r / 2, (nodes + 1) * math.pi
    rr, pp = numpy.meshgrid(rho, phi)
    height = numpy.sqrt(1 - (cx + rr * numpy.cos(pp)) ** 2 - (cy + rr * numpy.sin(pp)) ** 2) - floor
    return float(numpy.einsum("i,j,ij->", weights, weights, height * rr) * (r / 2) * math.pi)


# The pins stand on the plane z = floor (or hang from z = -floor); the
# common part is the cap over the pin's disc down to that plane.
PIN_ABOVE = ("cylinder", (0.3, 2), ((0.3, 0, 0), X, Y))
PIN_BELOW = ("cylinder", (0.3, 2), ((0.3, 0, -2), X, Y))
PIN_THROUGH = ("cylinder", (0.3, 4), ((0.3, 0, -2), X, Y))
WIDE_PIN = ("cylinder", (0.45, 2), ((0, 0.45, 0.2), (0.6, 0.8, 0), (-0.8, 0.6, 0)))
WIDE_PIN_THROUGH = ("cylinder", (0.45, 4), ((0, 0.45, -2), (0.6, 0.8, 0), (-0.8, 0.6, 0)))

# name: (target, tool, common volume at scale 1)
CASES = {
    "a pin from above, its wall through the north pole": (SPHERE, PIN_ABOVE, cap_over_disc(0.3, 0, 0.3, 0)),
    "a pin from below, its wall through the south pole": (SPHERE, PIN_BELOW, cap_over_disc(0.3, 0, 0.3, 0)),
    "a wide pin turned about its axis, through the north pole": (
        SPHERE, WIDE_PIN, cap_over_disc(0, 0.45, 0.45, 0.2)),
    "the sphere as the tool": (PIN_ABOVE, SPHERE, cap_over_disc(0.3, 0, 0.3, 0)),
    "a pin right through, its wall through both poles": (SPHERE, PIN_THROUGH, 2 * cap_over_disc(0.3, 0, 0.3, 0)),
    "a wide pin right through, turned about its axis": (SPHERE, WIDE_PIN_THROUGH, 2 * cap_over_disc(0, 0.45, 0.45, 0)),
}  # fmt: skip


def peer_agrees_with_itself(target, tool):
    """The peer's volumes when each operation gives one solid and the three
    agree with the operands' volumes; None otherwise."""
    shapes = {operation: peer_boolean(operation, target, tool) for operation in cases.OPERATIONS}
    if any(solid_count(shape) != 1 for shape in shapes.values()):
        return None
    volumes = {operation: peer_volume(shape) for operation, shape in shapes.items()}
    a, b = (peer_volume(peer_boolean("intersect", recipe, recipe)) for recipe in (target, tool))
    if volumes["fuse"] + volumes["intersect"] != pytest.approx(a + b, rel=1e-6):
        return None
    if volumes["cut"] + volumes["intersect"] != pytest.approx(a, rel=1e-6):
        return None
    return volumes


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_a_loop_of_section_through_a_pole(name, scale, motion, tmp_path):
    target_recipe, tool_recipe, common = CASES[name]
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in (target_recipe, tool_recipe))
    a, b = cases.ours(target), cases.ours(tool)
    first, second = cases.volume(a), cases.volume(b)
    common *= scale**3
    wanted = {"fuse": first + second - common, "cut": first - common, "intersect": common}
    peer = peer_agrees_with_itself(target, tool)
    for operation, function in cases.OPERATIONS.items():
        result = function(a, b)
        if shape_check.available():
            shape_check.check(result, operation)
        assert cases.volume(result) == pytest.approx(wanted[operation], rel=1e-9), operation
        if peer is not None:
            assert cases.volume(result) == pytest.approx(peer[operation], rel=1e-6), operation
        assert reads_back_valid(result, tmp_path / f"{operation}.step"), operation
