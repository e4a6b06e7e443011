"""Booleans of random pairs: blocks, cylinders and spheres of random sizes,
placements and axes, from a fixed seed, and the contact corpus (coplanar,
shared-edge, edge-on-face, touching, equal, tangent, near-tangent, crossing
and many-tool cases over six operand kinds) checked against the peer kernel. Each fuse, cut and intersect gives a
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
VOLUME_EPSILON = 1e-9  # relative error the peer's adaptive volume rule aims at

# Faults of the kernel these pairs show today, each pair marked
# xfail(strict=True) with the first one it meets: a pair that starts passing
# fails until its entry is removed.
NORMAL_INTO_SOLID = (
    "tessellation: a sliver 0.002 thick (a cylinder's end poking 0.003 out of a sphere) is a sound solid (its three"
    " Booleans keep the volume identities to 1e-13), but its mesh's boundary chords stray up to 7e-4 off its edges, so"
    " the sphere piece's mesh folds and leaves the face, and the mesh-based normal and volume checks fail"
)
STEP_SEAM = (
    "kernel: the STEP writer refuses a cylinder piece bounded by one closed section edge whose vertex lies off the"
    " seam ('needs a seam its support has no analytic curve for')"
)
POLE_IN_PIECE = (
    "tessellation: the intersection's sphere piece holds the sphere's pole inside its loop of three section arcs, and"
    " the mesher finds no triangulable polygon for it (NotTriangulable), though all three results have the peer's"
    " volumes to 1e-8 and the intersection reads back valid there"
)
NOTCHED_BAND_STEP = (
    "kernel: the fuse and cut of two crossing cylinders, one notching the other's bottom rim, have the peer's volumes"
    " and pass the shape check, but the notched wall (two loops round its period, the notch's section across the"
    " wall's seam) reads back in the peer with a self-intersecting wire (the pair was refused before, its section"
    " kept past the seam as an open intersection loop)"
)
KNOWN_FAULTS = {
    22: POLE_IN_PIECE, 70: NOTCHED_BAND_STEP, 97: NORMAL_INTO_SOLID,
}  # fmt: skip


def pairs():
    rng = random.Random(SEED)
    made = []
    for index in range(PAIRS):
        a = cases.random_primitive(rng, (0, 0, 0))
        b = cases.random_primitive(rng, (0, 0, 0))
        marks = []
        if index in KNOWN_FAULTS:
            reason = KNOWN_FAULTS[index]
            # The writer's refusal is a ValueError; every other fault fails an assertion.
            raises = ValueError if reason is STEP_SEAM else AssertionError
            marks = [pytest.mark.xfail(strict=True, raises=raises, reason=reason)]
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
    # The peer's default rule takes a fixed number of points per span, which
    # over a face bounded by one long section B-spline misses the volume by
    # parts in 10^6; the adaptive rule measures what the file holds.
    BRepGProp.VolumeProperties_s(shape, properties, VOLUME_EPSILON)
    return solids, BRepCheck_Analyzer(shape).IsValid(), properties.Mass()


def solids_or_boolean_texts(a, b):
    """Each operation's result by name, a checked Solid; a refusal must carry
    a Boolean text and is left out."""
    results = {}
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
        results[name] = result
    return results


@pytest.mark.parametrize("index, a_recipe, b_recipe", pairs())
def test_a_random_pair_gives_solids_or_boolean_texts_and_the_volume_identities(index, a_recipe, b_recipe, tmp_path):
    a, b = cases.ours(a_recipe), cases.ours(b_recipe)
    volumes = {}
    for name, result in solids_or_boolean_texts(a, b).items():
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


# Pairs of other draws (an earlier, wider one, and bench/boolean_corpus.py's)
# on which a Boolean reported success with a wrong volume: the volume
# identities hold only if every result is right.
FOUND_PAIRS = [
    pytest.param(
        ("cylinder", (0.22606290464901285, 2.9619399620782287),
         (-1.3651110561758149, -0.6992847013448982, 0.09736702165485767)),
        ("sphere", (0.9693732229959409,),
         ((-1.1623952758994034, -0.36061495894996387, 0.20871618083397347),
          (-0.0, 0.7621790890418627, 0.6473662303729755),
          (0.9998659410955768, 0.010599815740181708, -0.012479733303679831))),
        id="thin cylinder and sphere"),
    pytest.param(
        ("cylinder", (0.4909291699720307, 1.9541767193869157),
         (-0.23555999327641475, 1.0968928566766944, -0.2138039366711939)),
        ("sphere", (1.4797364665041008,),
         ((-0.1686479858432557, 0.803372760854097, -0.1170208269567401),
          (0.0, -0.9725058221890698, -0.23287856451026454),
          (0.885943390134001, -0.10800753911101565, 0.4510417729801261))),
        id="cylinder and large sphere"),
    pytest.param(
        ("cylinder", (1.165675579598598, 1.240601373525853),
         (-1.324339011934879, 1.3193791999825084, 0.029505248288722807)),
        ("cylinder", (1.1962321176628756, 2.463328208459803),
         ((0.3506593168755068, 0.7403408742313613, 0.7806712622206033),
          (0.0, 0.9957589129347303, -0.09200101798917425),
          (0.9918613533816705, -0.011713812858446752, -0.1267826575529884))),
        id="crossing cylinders"),
    pytest.param(
        ("cylinder", (1.0920076831345316, 1.7308716399158082),
         ((-0.1631509663959361, 0.03834502545273927, 0.6341383295115861),
          (0.0, 0.7698298612273493, -0.6382491557085525),
          (0.9665614052827503, 0.16366959720699908, 0.1974115314968554))),
        ("cylinder", (0.3287920662388883, 2.2331472237936447),
         ((-0.45978487344391894, -0.5971812704647644, -0.1316876990730907),
          (-0.0, 0.34326977816792, 0.9392368494669207),
          (0.9999714918609114, -0.007092044633902368, 0.002591981553554234))),
        id="thin cylinder through a wide one"),
]  # fmt: skip


@pytest.mark.parametrize("a_recipe, b_recipe", FOUND_PAIRS)
def test_pairs_once_wrong_keep_the_volume_identities(a_recipe, b_recipe):
    a, b = cases.ours(a_recipe), cases.ours(b_recipe)
    volumes = {name: cases.volume(operation(a, b)) for name, operation in cases.OPERATIONS.items()}
    va, vb = cases.volume(a), cases.volume(b)
    assert volumes["fuse"] + volumes["intersect"] == pytest.approx(va + vb, rel=1e-6)
    assert volumes["cut"] + volumes["intersect"] == pytest.approx(va, rel=1e-6)


# Pairs of bench/boolean_corpus.py's draw on which a closed section laid on a
# sphere's face took the face's earlier holes as its own by their place in
# the (u, v) plane: the corrupted faces ended the call in a KernelFault.
SPHERE_SECTION_PAIRS = [
    pytest.param(
        ("block", (1.6168706745300072, 2.239183253233046, 0.7531304746749352),
         ((-0.8674822746115443, -0.5318586084135745, -0.4290161397334894),
          (-0.0, 0.8180323904771561, 0.5751721552111416),
          (0.9443406019961149, 0.18921400495196256, -0.2691075765407847))),
        ("sphere", (1.3502951093764486,),
         ((-0.25747784046867156, -0.14332799429976906, 0.2924647541474438), (1, 0, 0), (0, 1, 0))),
        id="block and sphere"),
    pytest.param(
        ("cylinder", (0.8190231123230698, 0.6089315978678784),
         ((-0.13272418474530603, -0.11538956069435122, 0.0303704696560088),
          (-0.0, 0.6307976013016365, 0.7759474120016779),
          (0.5804172135222504, -0.6318689228356751, 0.5136706363045783))),
        ("sphere", (0.5380230255515164,),
         ((-0.2730250971363955, -0.05079992702668035, -0.4269831939801622), (1, 0, 0), (0, 1, 0))),
        id="cylinder and sphere"),
    pytest.param(
        ("sphere", (1.1674291971232609,),
         ((0.04496126245856846, -0.10025339607367545, -0.513723474817626), (1, 0, 0), (0, 1, 0))),
        ("cylinder", (1.0703495965901548, 0.5847619791077192),
         ((0.5609339916365516, -0.7280179327588439, -0.21864946201679863),
          (-0.0, 0.2345207692761326, 0.9721111092761623),
          (0.748271430807769, 0.6448914071989416, -0.1555793648202186))),
        id="sphere and cylinder"),
]  # fmt: skip


@pytest.mark.parametrize("a_recipe, b_recipe", SPHERE_SECTION_PAIRS)
def test_sections_on_spheres_give_solids_or_boolean_texts(a_recipe, b_recipe):
    for name, result in solids_or_boolean_texts(cases.ours(a_recipe), cases.ours(b_recipe)).items():
        assert cases.volume(result) > 0, name


# ---- the contact corpus against the peer -------------------------------------

CORPUS_PER_KIND = 20

# Cases of the corpus that show a fault the kernel's Boolean work is mending,
# each with the shortest call that shows it; strict=False, so a mended case
# passes unremarked until its entry is removed.
SLIVER_MESH = (
    "tessellation: a sliver of an intersection (a cylinder lying 0.0019 deep in a block; a lens of two spheres"
    " 8e-6 deep; a torus 1e-5 deep in a block's top, over its edge) has the peer's volume, but its mesh fails"
    " the shape check (EmptyDomain; a mesh volume off by its deviation)"
)
TANGENT_CAP_MESH = (
    "tessellation: the cut or fuse of cylinders tangent inside one another (or 1e-7 from it) has the peer's"
    " volume, but a planar cap then holds a cusp where the two circles touch, or a hole within 1e-7 of its outer"
    " circle, and cannot be meshed (NotTriangulable)"
)
TORUS_BAND_MESH = (
    "tessellation: the intersect of a revolved ring, a torus and a large sphere has the peer's volume, but the"
    " torus's band between a loop of two pieces that wanders over 2.4 radians of the torus's u and a loop of one"
    " piece cannot be meshed (NotTriangulable)"
)
TORUS_PIECE_MESH = (
    "tessellation: the intersect of a revolved ring, two tori and a cylinder, taken one tool at a time, has the"
    " peer's volume, but its mesh encloses 2% less than its boundary measures"
)
# Cases beyond the first CORPUS_PER_KIND of a kind, where bench/boolean_corpus.py
# found a KernelFault or a wrong solid, run here too.
FOUND_CORPUS_CASES = [("touching", 36), ("coplanar", 71), ("many tools", 34)]
KNOWN_CORPUS_FAULTS = {
    "near tangent-2": SLIVER_MESH, "near tangent-7": SLIVER_MESH, "near tangent-8": SLIVER_MESH,
    "near tangent-18": SLIVER_MESH,
    "tangent-13": TANGENT_CAP_MESH, "tangent-19": TANGENT_CAP_MESH, "near tangent-9": TANGENT_CAP_MESH,
    "many tools-11": TORUS_BAND_MESH, "many tools-17": TORUS_PIECE_MESH,
}  # fmt: skip


def corpus_params():
    made = []
    found = [cases.corpus_case(kind, index) for kind, index in FOUND_CORPUS_CASES]
    for kind, index, target, tools, _note, gap in cases.corpus(CORPUS_PER_KIND) + found:
        case_id = f"{kind}-{index}"
        reason = KNOWN_CORPUS_FAULTS.get(case_id)
        marks = [pytest.mark.xfail(strict=False, reason=reason)] if reason else []
        made.append(pytest.param(target, tools, gap, id=case_id, marks=marks))
    return made


@pytest.mark.parametrize("target, tools, gap", corpus_params())
def test_a_corpus_case_gives_the_peers_solid_or_a_boolean_text(target, tools, gap):
    """No KernelFault and no solid the peer disagrees with; a refusal carries
    one of the Boolean texts, and every solid passes the shape check."""
    import boolean_peer as peer

    for name in cases.OPERATIONS:
        outcome, result = peer.ours(name, target, tools)
        assert outcome[0] != "fault", (name, outcome[1])
        if outcome[0] == "refused":
            assert cases.is_boolean_text(outcome[1]), (name, outcome[1])
            continue
        if shape_check.available():
            shape_check.check(result, name)
        expected = peer.boolean(name, target, tools)
        if expected is not None:
            verdict = peer.verdict(outcome, expected, peer.floor([target, *tools]), gap)
            assert verdict in ("agree", "peer blind"), (name, outcome[1], expected)
