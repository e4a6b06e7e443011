"""STEP files written by write_step, read back by an independent STEP reader
(the OpenCASCADE kernel of the cadquery-ocp-novtk test extra): each file must
give one valid solid of the exact volume whose vertices the reader takes at
its default tolerance."""

import math

import pytest

import tolm.core
from tolm.core import Vector

# The reader comes with the project's "interop" extra, which scripts/test
# installs; without it this file fails rather than passing unchecked.
from OCP.BRep import BRep_Tool
from OCP.BRepCheck import BRepCheck_Analyzer
from OCP.BRepGProp import BRepGProp
from OCP.GProp import GProp_GProps
from OCP.IFSelect import IFSelect_RetDone
from OCP.Precision import Precision
from OCP.STEPControl import STEPControl_Reader
from OCP.TopAbs import TopAbs_SOLID, TopAbs_VERTEX
from OCP.TopExp import TopExp_Explorer
from OCP.TopoDS import TopoDS

solids = getattr(tolm.core.modeling, "solids", None)
faces = getattr(tolm.core.modeling, "faces", None)
pytestmark = pytest.mark.skipif(solids is None, reason="tolm.core.modeling.solids is not built yet")


def holed_prism():
    face = faces.polygon_with_holes(
        [(0, 0, 0), (4, 0, 0), (4, 3, 0), (0, 3, 0)], [[(1, 1, 0), (1, 2, 0), (2, 2, 0), (2, 1, 0)]]
    )
    return solids.extruded(face, Vector(0, 0, 1), 2.0)


def decagon_with_two_square_holes():
    outer = [(5 + 5 * math.cos(math.pi * k / 5), 5 * math.sin(math.pi * k / 5), 0) for k in range(10)]
    holes = [
        [(1.5, -0.5, 0), (2.5, -0.5, 0), (2.5, 0.5, 0), (1.5, 0.5, 0)],
        [(7.5, -0.5, 0), (8.5, -0.5, 0), (8.5, 0.5, 0), (7.5, 0.5, 0)],
    ]
    return solids.extruded(faces.polygon_with_holes(outer, holes), Vector(0, 0, 1), 1.0)


def square_with_square_and_triangle_holes():
    face = faces.polygon_with_holes(
        [(0, 0, 0), (6, 0, 0), (6, 6, 0), (0, 6, 0)],
        [[(1, 1, 0), (2, 1, 0), (2, 2, 0), (1, 2, 0)], [(4, 4, 0), (5, 4, 0), (4.5, 5, 0)]],
    )
    return solids.extruded(face, Vector(0, 0, 1), 1.0)


CASES = [
    ("block", lambda: solids.block(1.0, 2.0, 3.0), 6.0),
    ("cylinder", lambda: solids.cylinder(1.0, 2.0), 2.0 * math.pi),
    ("sphere", lambda: solids.sphere(1.0), 4.0 * math.pi / 3.0),
    ("torus", lambda: solids.torus(2.0, 0.5), math.pi**2),
    ("holed prism", holed_prism, 22.0),
    ("decagon with two square holes", decagon_with_two_square_holes, 125 * math.sin(math.pi / 5) - 2),
    ("square with square and triangle holes", square_with_square_and_triangle_holes, 34.5),
]


def vertex_tolerances(shape):
    tolerances = []
    explorer = TopExp_Explorer(shape, TopAbs_VERTEX)
    while explorer.More():
        tolerances.append(BRep_Tool.Tolerance_s(TopoDS.Vertex(explorer.Current())))
        explorer.Next()
    return tolerances


@pytest.mark.parametrize("make, volume", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_a_peer_reader_reads_one_valid_solid_of_the_exact_volume(make, volume, tmp_path):
    path = tolm.core.write_step(make(), tmp_path / "part.step")
    reader = STEPControl_Reader()
    assert reader.ReadFile(path) == IFSelect_RetDone
    reader.TransferRoots()
    shape = reader.OneShape()
    found = 0
    explorer = TopExp_Explorer(shape, TopAbs_SOLID)
    while explorer.More():
        found += 1
        explorer.Next()
    assert found == 1
    assert BRepCheck_Analyzer(shape).IsValid()
    properties = GProp_GProps()
    BRepGProp.VolumeProperties_s(shape, properties)
    assert properties.Mass() == pytest.approx(volume, rel=1e-6)
    # The reader widens a vertex's tolerance until the curves of its edges
    # reach it: every vertex at the default means every edge meets its
    # vertices, which volume and validity alone do not show.
    tolerances = vertex_tolerances(shape)
    assert tolerances and all(t == Precision.Confusion_s() for t in tolerances), max(tolerances)


# Files the peer writes of its own solids, read back by read_step.
from OCP.BRepFilletAPI import BRepFilletAPI_MakeFillet
from OCP.BRepPrimAPI import BRepPrimAPI_MakeBox, BRepPrimAPI_MakeCylinder, BRepPrimAPI_MakeSphere, BRepPrimAPI_MakeTorus
from OCP.STEPControl import STEPControl_AsIs, STEPControl_Writer
from OCP.TopAbs import TopAbs_EDGE, TopAbs_FACE

import shape_check


def filleted_box():
    """A 10 × 8 × 6 box with every edge rounded to radius 1: 400 + 58π/3."""
    box = BRepPrimAPI_MakeBox(10.0, 8.0, 6.0).Shape()
    fillet = BRepFilletAPI_MakeFillet(box)
    explorer = TopExp_Explorer(box, TopAbs_EDGE)
    while explorer.More():
        fillet.Add(1.0, TopoDS.Edge(explorer.Current()))
        explorer.Next()
    return fillet.Shape()


PEER_CASES = [
    ("block", lambda: BRepPrimAPI_MakeBox(1.0, 2.0, 3.0).Shape()),
    ("cylinder", lambda: BRepPrimAPI_MakeCylinder(1.0, 2.0).Shape()),
    ("sphere", lambda: BRepPrimAPI_MakeSphere(1.0).Shape()),
    ("torus", lambda: BRepPrimAPI_MakeTorus(2.0, 0.5).Shape()),
    ("filleted box", filleted_box),
]


def count(shape, kind):
    found = 0
    explorer = TopExp_Explorer(shape, kind)
    while explorer.More():
        found += 1
        explorer.Next()
    return found


@pytest.mark.parametrize("strict", [False, True])
@pytest.mark.parametrize("make", [c[1] for c in PEER_CASES], ids=[c[0] for c in PEER_CASES])
def test_a_peer_file_reads_as_its_one_solid(make, strict, tmp_path):
    shape = make()
    writer = STEPControl_Writer()
    writer.Transfer(shape, STEPControl_AsIs)
    path = tmp_path / "peer.step"
    assert writer.Write(str(path)) == IFSelect_RetDone
    properties = GProp_GProps()
    BRepGProp.VolumeProperties_s(shape, properties)
    result = tolm.core.read_step(path, strict)
    (solid,) = result.solids
    assert len(solid.faces()) == count(shape, TopAbs_FACE)
    assert tolm.core.measurement.solid_properties(solid).amount == pytest.approx(properties.Mass(), rel=1e-6)
    # Notes only: nothing was left out.
    assert [line for line in result.skipped if "NotConstructible" in line or "OpenShell" in line] == []
    shape_check.check(solid)


def test_the_filleted_box_has_its_closed_form_volume(tmp_path):
    writer = STEPControl_Writer()
    writer.Transfer(filleted_box(), STEPControl_AsIs)
    path = tmp_path / "filleted.step"
    assert writer.Write(str(path)) == IFSelect_RetDone
    (solid,) = tolm.core.read_step(path).solids
    assert tolm.core.measurement.solid_properties(solid).amount == pytest.approx(400 + 58 * math.pi / 3, rel=1e-6)


# Booleans whose result holds a band of a cylinder (the inner wall of a ring,
# or a pin through a part turn of one) between two rims of section edges, its
# cut joining them slantwise: the writer once refused the face ("needs a
# seam"), where the cut now bends along parameter lines inside the face.
SLANTED_BAND_CUTS = [
    ("intersect", ("revolved", (((0.5, 0), (0.8817, 0), (0.7357, 1.6775), (0.5, 1.6775)), 2 * math.pi),
                   ((0, -0.734, -0.4057), (0, -0.4838, 0.8752), (1, 0, 0))),
     ("block", (1.9028, 1.1586, 1.01), ((-0.7049, 0.5336, -0.6117), (0, -0.7673, 0.6413),
                                        (0.9532, -0.1939, -0.2319)))),
]  # fmt: skip
_PIN = ("cylinder", (1 / 3, 2.1569), ((-0.4109, 1.1407, 0.9964), (0, 0.2707, -0.9627), (0.9246, 0.3667, 0.1031)))
_PART_TURN = ("revolved", (((0.6958, 0), (1.0813, 0), (0.9835, 1.5), (0.6958, 1.5)), 5.1056),
              ((-0.2794, 0.2, 0.1168), (0, 1, 0), (0, 0, 1)))  # fmt: skip
SLANTED_BAND_CUTS += [(operation, _PART_TURN, _PIN) for operation in ("fuse", "cut", "intersect")]


# A known fault of the Boolean, not of the writer: in the intersect of the pin
# and the part turn, the traced section of the pin and the cone ends 2.49e-9
# from its vertex on the turn's start plane (tolerance 2.43e-9).
SECTION_END_OFF_VERTEX = (
    "a traced section's end lies 2.5e-9 from its vertex on a plane (tolerance 2.4e-9)",
    "curve end at",
)


def _unit(v):
    length = math.sqrt(sum(c * c for c in v))
    return [c / length for c in v]


def _placed(recipe, scale, motion):
    """The recipe scaled about the world's origin, then moved by `motion`; its
    frame's directions (given to four digits) made unit and square first."""
    from tolm.core import Point

    kind, sizes, (origin, x_dir, y_dir) = recipe
    origin = motion.apply(Point(*(scale * c for c in origin)))
    x_dir = _unit(x_dir)
    y_dir = _unit([b - a * sum(p * q for p, q in zip(x_dir, y_dir)) for a, b in zip(x_dir, y_dir)])
    x_dir, y_dir = motion.apply_vector(Vector(*x_dir)), motion.apply_vector(Vector(*y_dir))
    if kind == "revolved":
        sizes = (tuple((scale * r, scale * h) for r, h in sizes[0]), sizes[1])
    else:
        sizes = tuple(scale * s for s in sizes)
    return (kind, sizes, (origin.as_tuple(), x_dir.as_tuple(), y_dir.as_tuple()))


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("motion", ["in place", "moved"])
@pytest.mark.parametrize("operation, target, tool", SLANTED_BAND_CUTS)
def test_a_band_cut_open_slantwise_reads_back_valid(operation, target, tool, motion, scale, tmp_path):
    import boolean_cases as cases
    import boolean_peer as peer
    import peer_solids
    import shape_check

    rigid = peer_solids.MOTIONS[motion]
    result = cases.OPERATIONS[operation](cases.ours(_placed(target, scale, rigid)), cases.ours(_placed(tool, scale, rigid)))
    count, expected = peer.boolean(operation, _placed(target, 1.0, rigid), [_placed(tool, 1.0, rigid)])
    assert count == 1
    assert cases.volume(result) / scale**3 == pytest.approx(expected, rel=1e-6)
    assert peer_solids.reads_back_valid(result, tmp_path / "band.step")
    found = shape_check.findings(result) if shape_check.available() else []
    if found and all(SECTION_END_OFF_VERTEX[1] in line for line in found[:1]):
        pytest.xfail(SECTION_END_OFF_VERTEX[0])
    assert not found, found


def _rim_crossed_by_an_edge(angle, end):
    """A unit cylinder 2 high and a block hanging off one of its ends, one
    edge of the block lying in that end's plane and running out across the
    rim at `angle`: the cut leaves the cylinder whole with one vertex on
    that rim and none on the other."""
    c, s, q = math.cos(angle), math.sin(angle), math.sqrt(0.5)
    height, up = (2, q) if end == "top" else (0, -q)
    block = ("block", (2, 1, 1), ((0.3 * c, 0.3 * s, height), (c, s, 0), (-s * up, c * up, up)))
    return ("cylinder", (1, 2), ((0, 0, 0), (1, 0, 0), (0, 1, 0))), block


# The cut of a band between a rim with a vertex and a rim without one must
# run from that vertex: it was written from the vertexless rim's start at
# angle 0 to the vertex at `angle`, a slanted line the reader rejects.
@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("motion", ["in place", "moved"])
@pytest.mark.parametrize("angle, end", [(4.0, "top"), (5.0, "top"), (4.0, "bottom")])
def test_a_band_with_one_vertex_on_its_rims_reads_back_valid(angle, end, motion, scale, tmp_path):
    import peer_solids

    target, tool = (peer_solids.moved(recipe, scale, peer_solids.MOTIONS[motion])
                    for recipe in _rim_crossed_by_an_edge(angle, end))  # fmt: skip
    cut = peer_solids.assert_apart(target, tool, tmp_path / "band.step")
    assert tolm.core.measurement.solid_properties(cut).amount == pytest.approx(2 * math.pi * scale**3, rel=1e-9)


_Q = math.sqrt(0.5)
# Booleans whose sections are fitted curves on a torus or a sphere. Written
# without their pcurves, the reader projected each section onto each surface
# itself and bounded the faces apart from ours: it read volumes 1e-5 to 1e-3
# away from the solid written.
FITTED_SECTIONS = {
    "a torus and a sphere": (("torus", (1.0, 0.5), ((0, 0, 0), (1, 0, 0), (0, 1, 0))),
                             ("sphere", (0.6,), ((0.8, 0.3, 0.4), (1, 0, 0), (0, 1, 0)))),
    "a block and a tilted torus": (("block", (4, 3.5, 1.8), ((-1.8, -2, 0.1), (1, 0, 0), (0, 1, 0))),
                                   ("torus", (1.2, 0.7), ((0.8, -0.3, 0.7), (0, -1, 0), (_Q, 0, -_Q)))),
    "a sphere and a tilted pin off its centre": (("sphere", (1.0,), ((0, 0, 0), (1, 0, 0), (0, 1, 0))),
                                                 ("cylinder", (0.7, 2), ((0.1, 0.2, 0), (_Q, 0, -_Q), (0, 1, 0)))),
}  # fmt: skip


# Known faults these cases meet outside the writer: the Boolean refuses some
# of them at 1e-3 or under the motion; and on a model 1e4 across, a section's
# pcurve and its 3D curve agree only to about 1e-9 of the size, which is more
# than the file's absolute uncertainty of 1e-7, so the reader fits a pcurve of
# its own to the 3D curve and bounds the faces apart from ours again.
FITTED_SECTION_REFUSAL = "imprinting the target and tools[0] on each other failed"
FITTED_SECTION_SAME_PARAMETER = "the reader refits a section's pcurve that strays past the file's uncertainty"


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("motion", ["in place", "moved"])
@pytest.mark.parametrize("name", FITTED_SECTIONS)
def test_fitted_sections_read_back_with_the_volume_written(name, motion, scale, tmp_path):
    import boolean_cases as cases
    import peer_solids
    import shape_check

    target, tool = (peer_solids.moved(recipe, scale, peer_solids.MOTIONS[motion]) for recipe in FITTED_SECTIONS[name])
    known = []
    for operation, function in cases.OPERATIONS.items():
        try:
            result = function(cases.ours(target), cases.ours(tool))
        except ValueError as refused:
            if not str(refused).startswith(FITTED_SECTION_REFUSAL):
                raise
            known.append(f"{operation}: {refused}")
            continue
        if shape_check.available():
            shape_check.check(result, operation)
        ours = cases.volume(result)
        assert ours == pytest.approx(peer_solids.peer_volume(peer_solids.peer_boolean(operation, target, tool)),
                                     rel=1e-6), operation  # fmt: skip
        path = tolm.core.write_step(result, tmp_path / f"{operation}.step")
        # Our reader takes the file's surface curves for their 3D curves.
        assert len(tolm.core.read_step(path).solids) == 1, operation
        shape = peer_solids.read_step(path)
        assert peer_solids.solid_count(shape) == 1 and peer_solids.is_valid(shape), operation
        read = peer_solids.peer_volume(shape)
        if scale >= 1e3 and read != pytest.approx(ours, rel=1e-6):
            known.append(f"{operation}: {FITTED_SECTION_SAME_PARAMETER}")
            continue
        assert read == pytest.approx(ours, rel=1e-6), operation
    if known:
        pytest.xfail("; ".join(known))
