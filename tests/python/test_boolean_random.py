"""Booleans of random pairs: blocks, cylinders and spheres of random sizes,
placements and axes, from a fixed seed. Each fuse, cut and intersect gives a
Solid that passes the shape check, or a ValueError with one of the Boolean
texts, never a KernelFault or another exception; where all three give a
solid, vol(fuse) + vol(intersect) = vol(a) + vol(b) and vol(cut) +
vol(intersect) = vol(a). Every tenth pair's results also read back from STEP
in the peer kernel (the interop extra) as one valid solid of our volume."""

import math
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
    " curve, beyond the shape check's 2e-8"
)
CURVE_END_OFF_VERTEX = (
    "kernel: a section edge's curve ends 1e-9 to 5e-9 from its vertex, beyond the shape check's tolerance"
)
STEP_INVALID = "kernel: the peer's checker refuses the written result (the shapes pass our own check)"
STEP_VOLUME = "kernel: the result of two spheres reads back from STEP 1e-5 off our volume"
NORMAL_INTO_SOLID = "kernel: a kept sphere piece of a cut faces into the result"
KNOWN_FAULTS = {
    9: PCURVE_OFF_EDGE,
    13: PCURVE_OFF_EDGE,
    20: STEP_VOLUME,
    21: PCURVE_OFF_EDGE,
    24: PCURVE_OFF_EDGE,
    40: PCURVE_OFF_EDGE,
    43: PCURVE_OFF_EDGE,
    51: PCURVE_OFF_EDGE,
    59: PCURVE_OFF_EDGE,
    64: PCURVE_OFF_EDGE,
    66: PCURVE_OFF_EDGE,
    69: PCURVE_OFF_EDGE,
    81: PCURVE_OFF_EDGE,
    91: PCURVE_OFF_EDGE,
    96: CURVE_END_OFF_VERTEX,
    103: PCURVE_OFF_EDGE,
    114: PCURVE_OFF_EDGE,
    121: PCURVE_OFF_EDGE,
    140: STEP_INVALID,
    154: CURVE_END_OFF_VERTEX,
    177: PCURVE_OFF_EDGE,
    178: NORMAL_INTO_SOLID,
    180: PCURVE_OFF_EDGE,
    196: PCURVE_OFF_EDGE,
}


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def random_frame(rng, origin):
    """A frame at `origin` with a random z axis (an axis of the primitive)."""
    while True:
        z = tuple(rng.gauss(0, 1) for _ in range(3))
        if sum(c * c for c in z) > 1e-3:
            break
    z = unit(z)
    helper = (1, 0, 0) if abs(z[0]) < 0.9 else (0, 1, 0)
    x = unit(cross(helper, z))
    y = cross(z, x)
    return (origin, x, y)


def random_primitive(rng, near):
    kind = rng.choice(["block", "cylinder", "sphere"])
    origin = tuple(c + rng.uniform(-1.5, 1.5) for c in near)
    frame = random_frame(rng, origin) if rng.random() < 0.7 else origin
    if kind == "block":
        sizes = tuple(rng.uniform(0.5, 2.5) for _ in range(3))
    elif kind == "cylinder":
        sizes = (rng.uniform(0.2, 1.2), rng.uniform(0.5, 3.0))
    else:
        sizes = (rng.uniform(0.3, 1.5),)
    return (kind, sizes, frame)


def pairs():
    rng = random.Random(SEED)
    made = []
    for index in range(PAIRS):
        a = random_primitive(rng, (0, 0, 0))
        b = random_primitive(rng, (0, 0, 0))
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
