"""Booleans of random pairs: blocks, cylinders and spheres of random sizes,
placements and axes, from a fixed seed. Each fuse, cut and intersect gives a
Solid that passes the shape check, or a ValueError with one of the Boolean
texts, never a KernelFault or another exception; where all three give a
solid, vol(fuse) + vol(intersect) = vol(a) + vol(b) and vol(cut) +
vol(intersect) = vol(a). Every tenth pair's results also read back from STEP
in the peer kernel (the interop extra) as one valid solid of our volume."""

import random

import pytest

import boolean_cases as cases
import shape_check
import tolm.core
from tolm.core import Solid

from OCP.BRepCheck import BRepCheck_Analyzer
from OCP.BRepGProp import BRepGProp
from OCP.GProp import GProp_GProps
from OCP.IFSelect import IFSelect_RetDone
from OCP.STEPControl import STEPControl_Reader
from OCP.TopAbs import TopAbs_SOLID
from OCP.TopExp import TopExp_Explorer

SEED = 20261216
PAIRS = 200
STEP_SAMPLE = 10  # every tenth pair

# Faults of the kernel these pairs show today, each pair marked
# xfail(strict=True) with the first one it meets: a pair that starts passing
# fails until its entry is removed.
PCURVE_OFF_EDGE = (
    "kernel: the pcurve a section edge gets on a curved face (sphere, cylinder) lies up to 1e-6 off the edge's"
    " curve, beyond the shape check's tolerance of about 2e-8"
)
CURVE_END_OFF_VERTEX = (
    "kernel: a section edge's curve ends 1e-9 to 5e-9 from its vertex, beyond the shape check's tolerance"
)
STEP_INVALID = "kernel: the peer's checker refuses the written result (the shapes pass our own check)"
STEP_VOLUME = "kernel: a result with sphere pieces reads back from STEP up to 1e-4 off our volume"
NORMAL_INTO_SOLID = "kernel: a kept sphere piece faces into the result"
NOT_TRIANGULABLE = "kernel: a kept sphere piece cannot be meshed (NotTriangulable)"
EDGE_LENGTH = "kernel: a section edge between two cylinders measures 0.0034 off its own polyline"
KNOWN_FAULTS = {
    0: PCURVE_OFF_EDGE, 17: PCURVE_OFF_EDGE, 23: PCURVE_OFF_EDGE, 24: PCURVE_OFF_EDGE, 30: STEP_VOLUME,
    33: PCURVE_OFF_EDGE, 50: STEP_INVALID, 60: PCURVE_OFF_EDGE, 66: EDGE_LENGTH, 67: PCURVE_OFF_EDGE,
    69: PCURVE_OFF_EDGE, 72: PCURVE_OFF_EDGE, 74: NOT_TRIANGULABLE, 81: PCURVE_OFF_EDGE, 84: NOT_TRIANGULABLE,
    86: PCURVE_OFF_EDGE, 92: PCURVE_OFF_EDGE, 97: NORMAL_INTO_SOLID, 98: PCURVE_OFF_EDGE, 99: NOT_TRIANGULABLE,
    100: STEP_VOLUME, 101: PCURVE_OFF_EDGE, 102: PCURVE_OFF_EDGE, 107: PCURVE_OFF_EDGE, 108: PCURVE_OFF_EDGE,
    112: CURVE_END_OFF_VERTEX, 119: NORMAL_INTO_SOLID, 120: STEP_VOLUME, 134: PCURVE_OFF_EDGE, 140: PCURVE_OFF_EDGE,
    150: PCURVE_OFF_EDGE, 153: PCURVE_OFF_EDGE, 154: PCURVE_OFF_EDGE, 158: PCURVE_OFF_EDGE, 160: PCURVE_OFF_EDGE,
    172: PCURVE_OFF_EDGE, 181: PCURVE_OFF_EDGE, 183: PCURVE_OFF_EDGE, 190: PCURVE_OFF_EDGE, 191: PCURVE_OFF_EDGE,
    192: PCURVE_OFF_EDGE,
}  # fmt: skip


def pairs():
    rng = random.Random(SEED)
    made = []
    for index in range(PAIRS):
        a = cases.random_primitive(rng, (0, 0, 0))
        b = cases.random_primitive(rng, (0, 0, 0))
        marks = []
        if index in KNOWN_FAULTS:
            marks = [pytest.mark.xfail(strict=True, raises=AssertionError, reason=KNOWN_FAULTS[index])]
        made.append(pytest.param(index, a, b, id=f"{index:03d}-{a[0]}-{b[0]}", marks=marks))
    return made


def read_back(solid, path):
    path = tolm.core.write_step(solid, path)
    reader = STEPControl_Reader()
    assert reader.ReadFile(str(path)) == IFSelect_RetDone
    reader.TransferRoots()
    shape = reader.OneShape()
    solids = 0
    explorer = TopExp_Explorer(shape, TopAbs_SOLID)
    while explorer.More():
        solids += 1
        explorer.Next()
    properties = GProp_GProps()
    BRepGProp.VolumeProperties_s(shape, properties)
    return solids, BRepCheck_Analyzer(shape).IsValid(), properties.Mass()


@pytest.mark.parametrize("index, a_spec, b_spec", pairs())
def test_a_random_pair_gives_solids_or_boolean_texts_and_the_volume_identities(index, a_spec, b_spec, tmp_path):
    a, b = cases.ours(a_spec), cases.ours(b_spec)
    volumes = {}
    for name, operation in cases.OPERATIONS.items():
        try:
            result = operation(a, b)
        except ValueError as error:
            assert cases.is_boolean_text(str(error)), (name, str(error))
            continue
        # Anything else (a KernelFault derives from BaseException) ends the test.
        assert isinstance(result, Solid)
        if shape_check.available():
            shape_check.check(result, name)
        volumes[name] = cases.volume(result)
        assert volumes[name] > 0, name
        if index % STEP_SAMPLE == 0:
            solids, valid, peer_volume = read_back(result, tmp_path / f"{name}.step")
            assert (solids, valid) == (1, True), name
            assert peer_volume == pytest.approx(volumes[name], rel=1e-6), name
    if len(volumes) == 3:
        va, vb = cases.volume(a), cases.volume(b)
        assert volumes["fuse"] + volumes["intersect"] == pytest.approx(va + vb, rel=1e-6)
        assert volumes["cut"] + volumes["intersect"] == pytest.approx(va, rel=1e-6)
