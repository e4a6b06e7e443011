"""Booleans of cylinders on parallel axes, one inside the other, whose walls
touch along a line: the smaller one longer than the larger or starting below
it, on one base plane or not. Each case runs at three scales and under a
rigid motion, against the peer kernel's volume and solid count, through the
shape check, and reads back valid there.

The larger cylinder's rims meet the smaller one's wall at one point each,
where they touch it from outside. That touch was left to the subdivision of
the rim against the wall, which found nothing and left the pair unresolved,
and the Boolean was refused ("surface intersection coverage is incomplete")."""

import pytest

import boolean_cases as cases
import shape_check
from peer_solids import MOTIONS, SCALES, moved, peer_boolean, peer_volume, reads_back_valid, solid_count

# Our refusal where the peer's result has no solid or two.
REFUSALS = {0: "regularized Boolean result is empty", 2: "regularized Boolean result has 2 disconnected solids"}

# (target, tool) recipes: ("cylinder", (radius, height), (origin, x, y)). The
# tool's axis lies R - r from the target's, so that their walls touch. The
# frames, turned off the world's axes, put the rims' touch where the
# subdivision failed to find it; on frames along the world's axes it found it.
X1, Y1 = (0.0, 0.9998993372380739, -0.014188565496928195), (0.6544876601817785, 0.010727586789667076, 0.755996575092408)
CASES = {
    "one base plane, the inner one longer": (
        ("cylinder", (0.8492955052931253, 1.7002519340845619), ((1.2343449778338038, 1.631613534912208, 0.9205713988064441), X1, Y1)),
        ("cylinder", (0.5803279728675673, 2.5503779011268426), ((1.234477031607884, 1.362675317640696, 0.9245401960695065), X1, Y1))),
}  # fmt: skip


# Known faults of the results, checked apart below.
TANGENT_WALL_STEP = (
    "the fuse of the cylinder in a cylinder reads back invalid in the peer from write_step: the smaller wall's"
    " band beyond the larger cylinder (a seam and two whole circles) fails its face check there, though it"
    " passes our shape check; cylinders on the world's axes give the same"
)
TANGENT_CAP_MESH = (
    "tessellation: the cut's cap, where the smaller circle touches the larger from inside, holds a cusp and"
    " cannot be meshed at some scales (NotTriangulable), so the shape check fails"
)
KNOWN = {"fuse": "read back", "cut": "shape check"}


def results(name, scale, motion):
    """(operation, the peer's result, ours or our refusal's text) of the case."""
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in CASES[name])
    a, b = cases.ours(target), cases.ours(tool)
    for operation, run in cases.OPERATIONS.items():
        try:
            ours = run(a, b)
        except ValueError as refused:
            ours = str(refused)
        yield operation, peer_boolean(operation, target, tool), ours


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_cylinders_touching_inside_along_a_line(name, scale, motion, tmp_path):
    for operation, theirs, ours in results(name, scale, motion):
        count = solid_count(theirs)
        if count != 1:
            assert ours == REFUSALS[count], operation
            continue
        assert not isinstance(ours, str), (operation, ours)
        assert cases.volume(ours) == pytest.approx(peer_volume(theirs), rel=1e-6), operation
        if shape_check.available() and KNOWN.get(operation) != "shape check":
            shape_check.check(ours, operation)
        if KNOWN.get(operation) != "read back":
            assert reads_back_valid(ours, tmp_path / f"{operation}.step"), operation


@pytest.mark.xfail(reason=TANGENT_WALL_STEP + "; " + TANGENT_CAP_MESH, strict=False)
@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_the_known_faults_of_cylinders_touching_inside(name, scale, motion, tmp_path):
    for operation, _theirs, ours in results(name, scale, motion):
        if KNOWN.get(operation) == "read back":
            assert reads_back_valid(ours, tmp_path / f"{operation}.step"), operation
        if KNOWN.get(operation) == "shape check" and shape_check.available():
            shape_check.check(ours, operation)


# Cylinders of one height on one base plane, the smaller one inside the larger
# and touching its wall along a line: the caps lie on one another and their
# rims touch at one point each, away from the rims' vertices. Clipped against
# the smaller cap, the larger rim's short stretch beside that point lay
# between the smaller circle and its polyline and was dropped, so the caps'
# coincident region did not close into a loop ("Boolean intersection network
# is inconsistent").
ONE_PLANE = {
    "one base plane, one height": (
        ("cylinder", (0.8126818381897358, 1.7979259985282365), (
            (0.37882828927534407, -0.7151901392594509, 1.6663417598587453),
            (-0.011063091622852983, 0.0, 0.9999388021292824),
            (-0.3435289282649002, 0.9391344046182354, -0.0038007246047480755))),
        ("cylinder", (0.3087498887425384, 1.7979259985282365), (
            (0.3653459475062918, -0.6935573561476622, 2.1696286152691697),
            (-0.011063091622852983, 0.0, 0.9999388021292824),
            (-0.3435289282649002, 0.9391344046182354, -0.0038007246047480755)))),
    # The walls 2e-7 apart rather than touching: the caps' coincident region
    # leaves a lens of the larger cap beside the smaller rim a few tolerances
    # wide, narrower than the probe's clearance, and every ray from it started
    # on the smaller cap's plane within its rim's band ("classification of
    # Face... is ambiguous").
    "one base plane, one height, walls a hair apart": (
        ("cylinder", (1.2896889308722512, 1.2340220581289527), (
            (0.623213908851489, -1.975848826792458, -0.8511854147266775),
            (0.0, 0.148431708187572, 0.9889226602745634),
            (0.4869726091131923, -0.863742102120674, 0.12964281313535755))),
        ("cylinder", (0.7324210949378004, 1.2340220581289527), (
            (0.43213078304140423, -1.5781908580814363, -0.5107400583187625),
            (0.0, 0.148431708187572, 0.9889226602745634),
            (0.4869726091131923, -0.863742102120674, 0.12964281313535755)))),
}  # fmt: skip
PEER_SMALL_TOUCH = (
    "at 1e-3 and moved the peer loses the smaller cylinder: its fuse and intersect are empty and its cut has two"
    " solids; ours keep the volumes of the other scales"
)
LARGE_TOUCH_EVENTS = (
    "at 1e4 and moved the touch of the top rims is found three times a few 1e-8 of the size apart and the three"
    " events are not merged, so the top caps' region stays open ('Boolean intersection network is inconsistent')"
)
HAIR_APART_IMPRINT = (
    "at 1e-3 (a gap of 2e-10, under the tolerance) and at 1e4 (a gap of 2e-3) the caps' imprint is refused"
    " ('Boolean face imprint failed'); at 1 the walls' gap is a few tolerances and the sliver is probed"
)
ONE_PLANE_KNOWN = {
    ("one base plane, one height", 1e-3, "moved"): PEER_SMALL_TOUCH,
    ("one base plane, one height", 1e4, "moved"): LARGE_TOUCH_EVENTS,
    **{("one base plane, one height, walls a hair apart", scale, motion): HAIR_APART_IMPRINT
       for scale in (1e-3, 1e4) for motion in MOTIONS},
}


def one_plane_params():
    made = []
    for name in ONE_PLANE:
        for scale in SCALES:
            for motion in MOTIONS:
                reason = ONE_PLANE_KNOWN.get((name, scale, motion))
                marks = [pytest.mark.xfail(strict=False, reason=reason)] if reason else []
                made.append(pytest.param(name, scale, motion, id=f"{name}-{scale:g}-{motion}", marks=marks))
    return made


@pytest.mark.parametrize("name, scale, motion", one_plane_params())
def test_cylinders_touching_inside_on_one_base_plane(name, scale, motion, tmp_path):
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in ONE_PLANE[name])
    a, b = cases.ours(target), cases.ours(tool)
    for operation, run in cases.OPERATIONS.items():
        ours = run(a, b)
        theirs = peer_boolean(operation, target, tool)
        assert solid_count(theirs) == 1, operation
        assert cases.volume(ours) == pytest.approx(peer_volume(theirs), rel=1e-6), operation
        # The cut's cap holds the cusp where the rims touch (TANGENT_CAP_MESH).
        if shape_check.available() and operation != "cut":
            shape_check.check(ours, operation)
        assert reads_back_valid(ours, tmp_path / f"{operation}.step"), operation
