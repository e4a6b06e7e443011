"""Booleans with two tools where the first has cut a hole into a sphere's cap
and into a ring's wall, and the second tool's sections then run from the
cap's loop, or the wall's rim, to that hole. Each operation at three scales
and under a rigid motion gives the peer kernel's volume through the shape
check and reads back valid there, or is refused as the peer's several
solids. The peer is asked at unit scale.

A chain from a cap's loop to one of its holes was joined only where it met
the hole on the copy of the period its pcurves lie on; a hole that straddles
the cap's seam is met a turn away, the join was passed over and the chains
that split the joined loop found no place ("imprint N found no place on
face ..."). A cap is a disc round its pole: any such chain joins the two.

A section that ends at a corner of the wall's hole a few billionths off
that corner in (u, v) was taken by the hole's edge, whose split was refused
so near its end; the end then met no vertex (the face's corners leave the
holes out), and the chain through it found no corner to run from."""

import pytest

from peer_solids import MOTIONS, SCALES, check_against_peer

# name: (target, tools)
CASES = {
    # The ring's walls cut the sphere into pieces, one a cap round a pole
    # with a hole across its seam; the prism's walls run from the cap's
    # loop to the hole, and from the ring's rim to the hole in its wall.
    "a sphere, a ring through it and a holed plate": (
        ("sphere", (0.37133466778865437,),
         ((0.04424699958908892, -0.056621177947965694, -0.27925351856760006),
          (0.0, 0.8251664448530113, -0.5648896691289743),
          (0.8912058955860682, 0.25623338832462805, 0.37429467319254517))),
        [("revolved", (((0.2734151079608238, 0.0), (0.5974336771364215, 0.0),
                        (0.5974336771364215, 0.995985091318517), (0.2734151079608238, 0.995985091318517)),
                       6.283185307179586),
          ((0.40913220125670896, -0.44245729928988803, 0.08383540301136602),
           (0.0, -0.6083507775863951, 0.7936682754211791),
           (0.7181127030627208, 0.5523350429859366, 0.4233676251081044))),
         ("prism", (0.8223928594057379, 0.778839751302235,
                    (0.27492674741419565, 0.22526776745875515, 0.3907927272111152, 0.3739666137808325),
                    0.8352380629416306),
          ((-0.4235802091809932, 0.43568293480929066, 0.6003928725763058),
           (0.0, -0.09095151328898048, -0.9958553219370997),
           (0.90534980582157, -0.4229065029725494, 0.03862407076389913)))]),
}  # fmt: skip


# At 1e4 a section of the ring's inner wall with the prism ends 3e-8 off a
# corner of the wall in (u, v), its height along the axis a length of that
# scale, where the ends meet corners within 1e-9 alone; the end meets no
# vertex and its chain finds no corner to run from.
FAR_END_OFF_CORNER = "at 1e4 a section's end lies beyond the ends' 1e-9 of the wall's corner in (u, v)"
FAR_FAULTS = {"a sphere, a ring through it and a holed plate"}


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_sections_from_loops_to_holes_of_cut_faces(name, scale, motion, tmp_path, request):
    if scale > 1 and name in FAR_FAULTS:
        request.applymarker(pytest.mark.xfail(strict=True, raises=AssertionError, reason=FAR_END_OFF_CORNER))
    target_recipe, tool_recipes = CASES[name]
    check_against_peer(target_recipe, tool_recipes, scale, motion, tmp_path)
