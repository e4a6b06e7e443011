"""Booleans of a torus lying flat on a block's top, at three scales and under
a rigid motion, beside the peer kernel.

Lying on the top, the torus touches it along the whole circle of its major
radius: the fuse is refused as two disconnected solids, the intersection is
empty and the cut leaves the block whole. The plane and the torus were traced
as surfaces there and the pcurves of the wandering section missed it; the
block's edges in that plane met the torus in double roots found only to the
square root of the tolerance, which pulled the section's ends off the circle;
and a short arc of the circle, where the torus overhangs a corner, was taken
for a crossing and imprinted on the torus, which refused it.

Sunk a little into the top, the torus is cut along two circles of its axis:
a closed torus face had no way to be opened along a circle round it, and a
band of it wider than half a turn was laid out as the rest of the turn (also
once read back from the model's text). Where
it overhangs the block's side, the dip below the top shows on the side as a
chord shallower than the side's polygon tolerance, which the chord search
refused as undecided.

Sunk a ten-millionth over two sides near a corner, the circles cross each
side twice, and the section on each side dips under the side's top edge and
back at two places, closer together than the search for its crossings with
that edge resolves: one dip of a side was lost, the arcs on the top that end
there were taken for a touch and the others for a cut, and the two slivers
the torus leaves were one and a bare ring. Below the probe clearance, the
short arc at the corner was judged across by a step inside the dip's band
and taken to cross where the long arc touched, and the corner's sliver alone
was given, as one solid that could not be measured. At 1e4 the band of the torus
between the circles, narrower than the probe clearance in radians, was
refused as having no interior probe."""

import math

import pytest

import boolean_cases as cases
import shape_check
from tolm.core import Model
from boolean_peer import PEER_CONFUSION
from peer_solids import MOTIONS, SCALES, assert_apart, moved, peer_boolean, peer_volume, reads_back_valid, solid_count

X, Y = (1, 0, 0), (0, 1, 0)
# A torus frame turned about its axis: its seams leave the block's sides elsewhere.
TURNED = ((math.cos(0.7), math.sin(0.7), 0), (-math.sin(0.7), math.cos(0.7), 0))
BLOCK = ("block", (2, 2, 2), ((0, 0, 0), X, Y))


def lying(major, minor, x, y, sink=0.0, frame=(X, Y)):
    """A torus flat on BLOCK's top at (x, y), sunk into it by `sink`."""
    return ("torus", (major, minor), ((x, y, 2 + minor - sink), *frame))


# The circle of contact inside the top, across one of its edges, and across
# all four (four short arcs near the corners); and a torus standing on its
# rim, which touches the top at one point.
TOUCHING = {
    "inside the top": lying(0.6, 0.2, 1.0, 1.0),
    "inside the top, turned": lying(0.6, 0.2, 1.0, 1.0, frame=TURNED),
    "over one edge": lying(0.6, 0.2, 0.5, 1.0),
    "over the corners": lying(1.2, 0.4, 1.0, 1.1, frame=TURNED),
    "standing on its rim": ("torus", (0.6, 0.2), ((1.0, 1.0, 2.8), X, (0, 0, 1))),
}

# Sunk into the top by the peer's confusion distance, far below the depth a
# probe could tell from a touch, and over one or two of its edges: the torus
# crosses the block's sides in arcs that cut slivers off them along the top's
# edges, and the two close circles on the top end on those arcs, each cut in
# two pieces where the torus's seam crosses the top. The pieces were judged
# one by one and the arcs as crossings, and the pair was refused as an open
# loop at the top's edge; it is a touch, as the peer takes it.
HAIR_SUNK = {
    "over one edge": lying(0.6, 0.2, 0.5, 1.0, sink=PEER_CONFUSION),
    "over one edge, turned": lying(0.6, 0.2, 0.5, 1.0, sink=PEER_CONFUSION, frame=TURNED),
    "over two edges, its seam across the top": lying(1.0, 0.4, 0.4, 0.5, sink=PEER_CONFUSION, frame=TURNED),
    # The seam cuts a short piece off each circle: judged across by its own
    # length, the piece was taken to cross where the rest of its circle
    # touched, and the loop was left open.
    "over two edges, its seam near one": lying(1.0, 0.4, 0.4, 0.5, sink=PEER_CONFUSION),
}

# Two circles of section inside the top, well apart or close (the thin ring
# between them on the top found no probe inside it), and across one edge of
# the top with the dip a chord on the block's side, deep or shallow. The
# value is whether the result holds a sliver 1e-5 of the size across.
SUNK = {
    "a tenth of the tube": (lying(0.6, 0.2, 1.0, 1.0, sink=0.02), False),
    "a hundred-thousandth of the block": (lying(0.6, 0.2, 1.0, 1.0, sink=2e-5, frame=TURNED), True),
    "over one edge by a tenth of the tube": (lying(0.6, 0.2, 0.5, 1.0, sink=0.02, frame=TURNED), False),
    "over one edge by a hundred-thousandth": (lying(0.6, 0.2, 0.5, 1.0, sink=2e-5), True),
}
# The findings of a sliver's mesh, a known fault of the tessellation (a lens
# 1e-5 deep cannot be meshed, or its mesh's volume strays by its deviation):
# every other finding of the shape check still counts for it.
SLIVER_MESH_FINDINGS = ("could not be meshed: EmptyDomain", "from the mesh's")


def check_shape(result, sliver):
    if not shape_check.available():
        return
    if not sliver:
        shape_check.check(result)
        return
    found = [f for f in shape_check.findings(result) if not any(m in f for m in SLIVER_MESH_FINDINGS)]
    assert not found, found


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", TOUCHING)
def test_torus_lying_on_a_block(name, scale, motion, tmp_path):
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in (BLOCK, TOUCHING[name]))
    assert_apart(target, tool, tmp_path / "cut.step")


# A known fault, marked so that its mend is noticed: at 1e-3 the torus whose
# seam crosses the top is refused (the block's top is not imprinted, "face
# imprint failed"); at 1 and 1e4 it is apart as the others are.
SEAM_ACROSS_SMALL = "at 1e-3, the torus whose seam crosses the block's top is refused: face imprint failed"


def hair_sunk_params():
    made = []
    for name in HAIR_SUNK:
        for scale in SCALES:
            for motion in MOTIONS:
                known = "its seam across the top" in name and scale == 1e-3 and motion == "in place"
                marks = [pytest.mark.xfail(strict=True, reason=SEAM_ACROSS_SMALL)] if known else []
                made.append(pytest.param(name, scale, motion, marks=marks, id=f"{name}-{scale:g}-{motion}"))
    return made


@pytest.mark.parametrize("name, scale, motion", hair_sunk_params())
def test_torus_sunk_a_hair_over_the_edges(name, scale, motion, tmp_path):
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in (BLOCK, HAIR_SUNK[name]))
    # Scaled, the dip stays a share of the model and the peer's confusion
    # does not: only at the unit scale is the peer's count of solids ours.
    assert_apart(target, tool, tmp_path / "cut.step", peer_counts=scale == 1.0)


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", SUNK)
def test_torus_sunk_into_a_block(name, scale, motion, tmp_path):
    recipe, sliver = SUNK[name]
    target, tool = (moved(r, scale, MOTIONS[motion]) for r in (BLOCK, recipe))
    a, b = cases.ours(target), cases.ours(tool)
    unit = (cases.ours(moved(BLOCK, 1.0, MOTIONS[motion])), cases.ours(moved(recipe, 1.0, MOTIONS[motion])))
    sink = 2 + recipe[1][1] - recipe[2][0][2]
    least = 1e-12 * (cases.volume(a) + cases.volume(b))
    # The peer takes points 1e-7 apart for one: a dip thinner than ten times
    # that it counts as a touch, and at the smallest scale its confusion is
    # 1e-4 of the model, which its volumes stray by.
    blind = sink * scale < 10 * PEER_CONFUSION
    near = 1e-6 if scale >= 1.0 else 1e-4
    volumes = {}
    for op in cases.OPERATIONS:
        ours = cases.OPERATIONS[op](a, b)
        check_shape(ours, sliver)
        volumes[op] = cases.volume(ours)
        # Ours does not move with the scale, but for the rounding of large
        # coordinates (a part in 1e12 of the operands' volumes, 1e-9 of a
        # section's volume).
        unit_volume = cases.volume(cases.OPERATIONS[op](*unit)) * scale**3
        assert volumes[op] == pytest.approx(unit_volume, rel=1e-8, abs=2 * least), op
        if not blind:
            theirs = peer_boolean(op, target, tool)
            assert solid_count(theirs) == 1
            # The peer's integration of a sliver 1e-5 deep strays in its 4th
            # digit between a pair and its moved copy.
            rel = 1e-3 if sliver and op == "intersect" else near
            assert volumes[op] == pytest.approx(peer_volume(theirs), rel=rel), op
        assert reads_back_valid(ours, tmp_path / f"{op}.step")
        # Read back from its text, the torus's wide band is laid out as wide
        # again (its loops keep their pcurves a band apart).
        again = Model.deserialize(ours.model.serialize()).solids()[0]
        assert cases.volume(again) == pytest.approx(volumes[op], rel=1e-12), op
    # The three results split the operands' volumes between them.
    whole = cases.volume(a) + cases.volume(b)
    assert volumes["fuse"] + volumes["intersect"] == pytest.approx(whole, rel=1e-9)
    assert volumes["cut"] + volumes["intersect"] == pytest.approx(cases.volume(a), rel=1e-9)


# Sunk a hair over two sides near a corner, below the probe clearance: each
# side is crossed twice and the dip's band on the top is cut in a short arc
# at the corner and a long one round it. Judged across by its own length, the
# short arc's step stayed inside the band and was taken to cross where the
# long one touched, and the intersection was the corner's sliver alone: one
# solid, of faces too thin to be measured, where there are two slivers or, as
# every other span of the dip says, a touch. The fat tube is the corpus's
# block and torus at such a gap.
OVER_TWO_SIDES = {
    "a ten-millionth over two sides": lying(0.6, 0.2, 1.55, 1.55, sink=2e-7),
    "a ten-millionth over two sides, turned": lying(0.6, 0.2, 1.55, 1.55, sink=2e-7, frame=TURNED),
    "a fat tube a hair over two sides": lying(1.0, 0.5, 1.1, 1.1, sink=1.8e-7),
    "a fat tube a hair over two sides, turned": lying(1.0, 0.5, 1.1, 1.1, sink=1.8e-7, frame=TURNED),
}


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", OVER_TWO_SIDES)
def test_torus_sunk_a_hair_over_two_sides(name, scale, motion, tmp_path):
    recipe = OVER_TWO_SIDES[name]
    target, tool = (moved(r, scale, MOTIONS[motion]) for r in (BLOCK, recipe))
    a, b = cases.ours(target), cases.ours(tool)
    for operation, text in (("fuse", "regularized Boolean result has 2 disconnected solids"),
                            ("intersect", "regularized Boolean result is empty")):  # fmt: skip
        with pytest.raises(ValueError) as raised:
            cases.OPERATIONS[operation](a, b)
        assert str(raised.value) == text, operation
    cut = cases.OPERATIONS["cut"](a, b)
    check_shape(cut, False)
    assert cases.volume(cut) == pytest.approx(cases.volume(a), rel=1e-9)
    assert reads_back_valid(cut, tmp_path / "cut.step")
    # The peer takes the dip for a touch at the unit scale too, but its cut
    # of the block strays there by a part in 1e6; at 1e4 its confusion is far
    # below the dip, and its cut (the block whole, or less the slivers where
    # it sees them) is ours to their volume.
    sink = 2 + recipe[1][1] - recipe[2][0][2]
    if scale == 1.0:
        assert solid_count(peer_boolean("fuse", target, tool)) == 2
        assert solid_count(peer_boolean("intersect", target, tool)) == 0
    elif sink * scale >= 10 * PEER_CONFUSION:
        theirs = peer_boolean("cut", target, tool)
        assert solid_count(theirs) == 1
        assert cases.volume(cut) == pytest.approx(peer_volume(theirs), rel=1e-9)
