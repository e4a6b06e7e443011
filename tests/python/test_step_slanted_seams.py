"""STEP files of Boolean results holding a periodic band whose two rims carry
their vertices at different (u, v): no parameter line joins them, so the
band's seam is a B-spline fitted along the straight (u, v) segment between
them. The writer refused these faces ("needs a seam its support has no
analytic curve for"); each result must now be written, read by the peer as
one valid solid of our volume, and read back by our own reader."""

import re

import pytest

import tolm.core

solids = getattr(tolm.core.modeling, "solids", None)
pytestmark = pytest.mark.skipif(solids is None, reason="tolm.core.modeling.solids is not built yet")

_I = ((1, 0, 0), (0, 1, 0))
# (target, tools) recipes. Each holds a torus or cylinder band cut open
# slantwise; the corpus cases are the crossing and many-tool operations the
# writer refused.
SLANTED_SEAM_CASES = {
    "a torus cut across its tube by a sphere": (("torus", (0.5, 0.25), ((0, 0.5, 0), *_I)),
                                                [("sphere", (0.5,), ((0, 0, 0), *_I))]),
    "crossing 16 (a cylinder across a torus)": ("crossing", 16),
    # A seam whose two uses differ by rounding across the band: both must
    # be written as the one parameter circle.
    "crossing 19 (a block across a torus)": ("crossing", 19),
    "crossing 26 (a torus and a sphere)": ("crossing", 26),
    "crossing 39 (a torus through a prism)": ("crossing", 39),
    "crossing 53 (a torus and a revolved band)": ("crossing", 53),
    "crossing 90 (a block through a torus)": ("crossing", 90),
    "crossing 91 (two tori)": ("crossing", 91),
    "many tools 1 (a block, a torus and a block)": ("many tools", 1),
    # Not a band: two pcurves of a cylinder face end a rounding apart at one
    # vertex, and the stretch between them is no seam to write.
    "many tools 7 (a cylinder, a revolved band and two prisms)": ("many tools", 7),
}  # fmt: skip

# Known faults of the section fits, as in test_step_interop.py: on a model 1e4
# across a section's pcurve and 3D curve agree only to about 1e-9 of the size,
# more than the file's uncertainty of 1e-7, so the peer refits the pcurve and
# reads a volume up to 1e-3 off ours; where a slanted seam runs close beside
# such a rim, the refitted pcurve may cross it and the peer's checker rejects
# the face. The Boolean itself refuses some of these cases at 1e4, or at
# another scale or under the motion, where it fails to imprint the operands.
SECTION_PCURVE_PAST_UNCERTAINTY = "the peer refits a section's pcurve that strays past the file's uncertainty"
SECTION_REFIT_CROSSES_SEAM = "the peer's refit of a section's pcurve crosses the seam beside it"
SECTION_PCURVE_REACH = 1e-2
BOOLEAN_IMPRINT_REFUSAL = re.compile(r"imprinting (the target|tools\[\d+\]) and tools\[\d+\] on each other failed")


def _recipes(name):
    import boolean_cases as cases

    entry = SLANTED_SEAM_CASES[name]
    if isinstance(entry[0], str) and isinstance(entry[1], int):
        _kind, _index, target, tools, _note, _gap = cases.corpus_case(*entry)
        return target, tools
    return entry


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("motion", ["in place", "moved"])
@pytest.mark.parametrize("name", SLANTED_SEAM_CASES)
def test_a_band_with_a_slanted_seam_is_written_and_reads_back(name, motion, scale, tmp_path):
    import boolean_cases as cases
    import boolean_peer as peer
    import peer_solids
    import shape_check

    rigid = peer_solids.MOTIONS[motion]
    target, tools = _recipes(name)
    target = peer_solids.moved(target, scale, rigid)
    tools = [peer_solids.moved(tool, scale, rigid) for tool in tools]
    known = []
    for operation, function in cases.OPERATIONS.items():
        expected = peer.boolean(operation, target, tools)
        try:
            result = function(cases.ours(target), [cases.ours(tool) for tool in tools])
        except ValueError as refused:
            # A Boolean the peer does not complete either, or whose result the
            # peer too gives as that many solids, is no case here.
            apart = peer.DISCONNECTED.fullmatch(str(refused))
            agreed = expected is None or expected[0] == 0 or (apart is not None and int(apart.group(1)) == expected[0])
            if not agreed and BOOLEAN_IMPRINT_REFUSAL.match(str(refused)):
                known.append(f"{operation}: {refused}")
                continue
            assert agreed, f"{operation}: {refused}"
            continue
        assert expected is not None and expected[0] == 1, operation
        ours = cases.volume(result)
        assert ours == pytest.approx(expected[1], rel=1e-6), operation
        if shape_check.available():
            shape_check.check(result, operation)
        text = tolm.core.step_to_string(result)
        path = tmp_path / f"{operation}.step"
        path.write_text(text)
        shape = peer_solids.read_step(path)
        if scale >= 1e3 and peer_solids.solid_count(shape) != 1:
            # The refit can leave the peer no closed shell at all.
            known.append(f"{operation}: {SECTION_REFIT_CROSSES_SEAM}")
            continue
        assert peer_solids.solid_count(shape) == 1, operation
        if scale >= 1e3 and not peer_solids.is_valid(shape):
            known.append(f"{operation}: {SECTION_REFIT_CROSSES_SEAM}")
        else:
            assert peer_solids.is_valid(shape), operation
        read_there = peer_solids.peer_volume(shape)
        if scale >= 1e3 and read_there != pytest.approx(ours, rel=1e-6):
            assert read_there == pytest.approx(ours, rel=SECTION_PCURVE_REACH), operation
            known.append(f"{operation}: {SECTION_PCURVE_PAST_UNCERTAINTY}")
        else:
            assert read_there == pytest.approx(ours, rel=1e-6), operation
        back = tolm.core.step_from_string(text).solids
        assert len(back) == 1, operation
        # Our reader takes the band for its complement round the tube (1.388
        # for 3.547 in the torus cut by a sphere) where it builds the face on
        # pcurves a period off one another.
        assert cases.volume(back[0]) == pytest.approx(ours, rel=1e-6), operation
    if known:
        pytest.xfail("; ".join(known))
