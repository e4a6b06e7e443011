"""Booleans of curved pairs whose section is traced from the seeds of the
patch search, each at three scales and under a rigid motion, against the
peer kernel's volume, through the shape check, and read back valid in the
peer.

A sphere's patch at its pole has no normal cone, and the search quartered
it: every quarter along the pole's line meets the pole's one point, so the
pieces at the pole doubled at each depth while none came apart from the
other patch's box sooner, and a pole just outside that box spent the
search's whole budget ("surface intersection coverage is incomplete"). Two
tori whose section needs most of the budget were refused with a third of it
unspent: a pair past its share was cut off in the second round.

A sphere through a torus's tube twice cuts it in two bands. The band whose
loops are stored less than half a period apart could be laid out with its
second loop a period off, standing for the other band: both were probed on
the inner band and the outer one was dropped (the fuse gave the sphere
alone)."""

import functools
import math

import pytest

import boolean_cases as cases
import boolean_peer as peer
import shape_check
from peer_solids import MOTIONS, SCALES, moved, reads_back_valid


def turned_torus(major, minor, angle):
    """A torus at the origin about z, its frame turned by angle about z."""
    c, s = math.cos(angle), math.sin(angle)
    return ("torus", (major, minor), ((0, 0, 0), (c, s, 0), (-s, c, 0)))


TUBE = (1.0133062915959294, 0.33655965016959805)

# name: (target, tool)
CASES = {
    # The sphere's pole (near the cylinder's wall of the ring) was where the
    # search spent its budget.
    "a sphere across the inner wall of a ring turned by 3 radians": (
        ("revolved", (((0.8723012195070635, 0.0), (1.889453018043973, 0.0), (1.889453018043973, 2.4252944859354852),
                       (0.8723012195070635, 2.4252944859354852)), 3.0125685391583303),
         ((-2.077781734101331, 1.2196310447500802, 1.109038180534303),
          (0.6783712913489282, 0.48134963762508587, -0.5550810007843773),
          (0.7331308779391014, -0.39382113733699003, 0.5544583190816434))),
        ("sphere", (1.3632780405376566,),
         ((-1.9319136010986864, -0.5004864724490894, 0.1977038961196015),
          (-0.6555827508841724, -0.3094762069146735, 0.6887929544477405),
          (0.6330312640364152, -0.7225359795329797, 0.2778725913665755)))),
    "two tori on parallel axes, the small one through the large one's tube": (
        ("torus", (2.2580323702341083, 1.0364653589214803),
         ((-1.3829188057207864, 1.4494382587731125, 2.3765487590630086), (0.0, 0.9988881911490137, -0.04714214232564475),
          (0.9965325380755039, -0.003922413376827504, -0.08311146268773931))),
        ("torus", (1.2175723286028122, 0.6524389928128627),
         ((-2.067714458134512, 1.180168799137923, 1.9524674775137711), (0.0, 0.9988881911490137, -0.04714214232564475),
          (0.9965325380755039, -0.003922413376827504, -0.08311146268773931)))),
    "two tori on parallel axes, a thin one crossing a fat one": (
        ("torus", (1.6629569872301095, 0.7402476486037922),
         ((-0.9953946295352545, 2.0876913583146113, -0.9816527719107209), (0.0, 0.5300933363785167, -0.8479392989637244),
          (0.808813846794025, -0.49864321982086546, -0.311729210310698))),
        ("torus", (1.1204640969395707, 0.2553031800102955),
         ((-0.09262708986753668, 2.01985776947505, -0.9600296117045439), (0.0, 0.5300933363785167, -0.8479392989637244),
          (0.808813846794025, -0.49864321982086546, -0.311729210310698)))),
    # Both faults: the search ran out at the sphere's pole, and then the
    # torus's outer band was laid out on the inner one.
    "a sphere larger than the torus through its tube twice, its pole turned aside": (
        ("torus", TUBE, ((0.20141690561299816, -0.69382561058329, -0.5971589442876625), (1, 0, 0), (0, 1, 0))),
        ("sphere", (1.7465509007318643,),
         ((-0.27115955705193373, 0.6588196107709808, -0.491871288733695), (-0.08299989875218923, 0.0, 0.9965495556203546),
          (-0.06443167827822839, 0.9979076917429232, -0.005366339027864553)))),
    "a sphere through the tube twice, its centre outside the hole": (
        turned_torus(*TUBE, 0.0), ("sphere", (1.5,), ((0.0, 1.3, 0.0), (1, 0, 0), (0, 1, 0)))),
    "the same with the torus turned by 3 radians": (
        turned_torus(*TUBE, 3.0), ("sphere", (1.5,), ((0.0, 1.3, 0.0), (1, 0, 0), (0, 1, 0)))),
}  # fmt: skip


@functools.cache
def peer_volumes(name):
    """The peer's volumes of the three operations at unit size in place (at
    1e-3 the peer splits some of these fuses in two)."""
    target, tool = CASES[name]
    out = {}
    for operation in cases.OPERATIONS:
        solids, volume = peer.boolean(operation, target, [tool])
        assert solids == 1, operation
        out[operation] = volume
    return out


@pytest.mark.parametrize("motion", MOTIONS)
@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name", CASES)
def test_a_traced_section_gives_the_peers_solid(name, scale, motion, tmp_path):
    target, tool = (moved(recipe, scale, MOTIONS[motion]) for recipe in CASES[name])
    a, b = cases.ours(target), cases.ours(tool)
    for operation, function in cases.OPERATIONS.items():
        result = function(a, b)
        if shape_check.available():
            shape_check.check(result, operation)
        assert cases.volume(result) == pytest.approx(peer_volumes(name)[operation] * scale**3, rel=1e-6), operation
        assert reads_back_valid(result, tmp_path / f"{operation}.step"), operation
