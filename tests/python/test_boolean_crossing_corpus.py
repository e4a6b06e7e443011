"""Cases of the corpus's crossing kind (two curved solids crossing) that were
refused, each operation at three scales and under a rigid motion beside the
peer kernel, through the shape check and read back valid there.

Each case names the fault it guards. The peer's own volumes stray by parts in
1e4 at the smallest scale, where its confusion distance is a large share of
the model: every scale is held to the peer's result at the unit scale, moved
the same way."""

import pytest

import boolean_cases as cases
import boolean_peer as peer
import shape_check
from peer_solids import MOTIONS, SCALES, moved, reads_back_valid

# index in the crossing kind: the fault it guards
CASES = {
    # A ring on a small torus cut by a ring solid's bottom plane: the traced
    # loop crosses the torus's seam circle where it starts, and its ends,
    # each projected on its own, lay 4e-9 apart round the tube; the two
    # pieces the plane's face cut from it met nowhere ("imprint 0 found no
    # place on face").
    15: "a closed loop's pcurve ends apart",
    # A block's side cut by a ring solid's cone along two arcs: the second
    # arc crosses no side of the cone's patch on the block's face and was
    # never seeded ("intersection loop is open at event 4").
    24: "a second arc of the section seeded",
    # A torus crossed by a ring solid: two rings round the tube and a loop
    # that reaches most of the way round it and back. The loop was taken for
    # a ring too, and all three placed at once, where the rings go first
    # and the loop on the band that holds it. The cut is two solids.
    41: "a loop across most of a period is no ring",
    # Two tori whose sections were once imprinted twice.
    84: "two tori crossing",
}


def params():
    return [
        pytest.param(index, scale, motion, id=f"{index}-{CASES[index]}-{scale:g}-{motion}")
        for index in CASES
        for scale in SCALES
        for motion in MOTIONS
    ]  # fmt: skip


@pytest.mark.parametrize("index, scale, motion", params())
def test_a_crossing_case_gives_the_peers_solids(index, scale, motion, tmp_path):
    _kind, _index, target, tools, _note, _gap = cases.corpus_case("crossing", index)
    here = [moved(recipe, scale, MOTIONS[motion]) for recipe in (target, *tools)]
    unit = [moved(recipe, 1.0, MOTIONS[motion]) for recipe in (target, *tools)]
    a, b = cases.ours(here[0]), cases.ours(here[1])
    volumes, invalid = {}, []
    for operation, function in cases.OPERATIONS.items():
        solids, theirs = peer.boolean(operation, unit[0], unit[1:])
        if solids != 1:
            with pytest.raises(ValueError) as raised:
                function(a, b)
            assert str(raised.value) == f"regularized Boolean result has {solids} disconnected solids", operation
            continue
        result = function(a, b)
        if shape_check.available():
            shape_check.check(result, operation)
        volumes[operation] = cases.volume(result)
        assert volumes[operation] == pytest.approx(theirs * scale**3, rel=1e-6), operation
        if not reads_back_valid(result, tmp_path / f"{operation}.step"):
            invalid.append(operation)
    whole = cases.volume(a) + cases.volume(b)
    if "intersect" in volumes:
        if "fuse" in volumes:
            assert volumes["fuse"] + volumes["intersect"] == pytest.approx(whole, rel=1e-9)
        if "cut" in volumes:
            assert volumes["cut"] + volumes["intersect"] == pytest.approx(cases.volume(a), rel=1e-9)
    assert not invalid, f"read back invalid in the peer: {invalid}"
