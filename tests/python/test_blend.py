"""tolm.core.modeling.blend: BlendTarget and the fillets and chamfers of
profiles, faces and solids, with the exact texts of their refusals."""

import json
import math
import sys

import pytest

import shape_check
from tolm.core import Edge, Face, Model, Profile, Solid, Vector, measurement
from tolm.core.modeling import blend, faces, profiles, solids
from tolm.core.modeling.blend import BlendTarget

NAN, INF = math.nan, math.inf
PI = math.pi


def checked(shape):
    if shape_check.available():
        shape_check.check(shape)
    return shape


def target_of(*items):
    target = BlendTarget()
    for item in items:
        {Edge: target.add_edge, Face: target.add_face, Profile: target.add_profile}.get(
            type(item), target.add_vertex
        )(item)
    return target


def volume(solid):
    return measurement.solid_properties(solid).amount


def area(face):
    return measurement.face_properties(face).amount


def length(profile):
    return measurement.profile_properties(profile).amount


def revision(model):
    return json.loads(model.serialize())["revision"]


def near(a, b):
    return all(abs(x - y) < 1e-9 for x, y in zip(a, b))


def edge_between(shape, p, q):
    for e in shape.edges():
        ends = (e.start.point.as_tuple(), e.end.point.as_tuple())
        if (near(ends[0], p) and near(ends[1], q)) or (near(ends[0], q) and near(ends[1], p)):
            return e
    raise LookupError(f"no edge between {p} and {q}")


def vertex_at(shape, p):
    for v in shape.vertices():
        if near(v.point.as_tuple(), p):
            return v
    raise LookupError(f"no vertex at {p}")


def block():
    return solids.block(10, 8, 6)


def top_rim(cylinder, scale=1):
    return next(e for e in cylinder.edges() if abs(e.curve.point_at(0).as_tuple()[2] - 10 * scale) < 1e-9 * scale)


# --- The module and the class. ---


def test_registration_signatures_and_docstrings():
    assert blend.__all__ == [
        "BlendTarget", "filleted_profile", "filleted_face", "filleted_solid",
        "chamfered_profile", "chamfered_face", "chamfered_solid",
    ]
    assert sys.modules["tolm.core.modeling.blend"] is blend
    assert blend.__name__ == "blend"
    for name in blend.__all__[1:]:
        function = getattr(blend, name)
        assert function.__text_signature__ == "(shape, target, amount)"
        assert function.__doc__ is None
        assert function.__module__ == "blend"
    assert BlendTarget.__module__ == "tolm.modeling.blend"
    assert BlendTarget.__doc__ == "A mixed selection of vertices, edges, profiles, and faces from one model."
    assert BlendTarget.__text_signature__ == "()"
    methods = [name for name in vars(BlendTarget) if name.startswith("add_")]
    assert methods == ["add_vertex", "add_edge", "add_profile", "add_face"]
    for name, parameter in zip(methods, ["vertex", "edge", "profile", "face"]):
        assert getattr(BlendTarget, name).__text_signature__ == f"($self, {parameter})"
    with pytest.raises(TypeError):
        BlendTarget(1)


@pytest.mark.parametrize(
    "call, parameter, inner",
    [
        (lambda s, t: blend.filleted_solid(s.faces()[0], t, 1.0), "shape", "'Face' object cannot be converted to 'Solid'"),
        (lambda s, t: blend.chamfered_face(s, t, 1.0), "shape", "'Solid' object cannot be converted to 'Face'"),
        (lambda s, t: blend.filleted_profile(s, t, 1.0), "shape", "'Solid' object cannot be converted to 'Profile'"),
        (lambda s, t: blend.filleted_solid(s, [t], 1.0), "target", "'list' object cannot be converted to 'BlendTarget'"),
        (lambda s, t: blend.filleted_solid(s, t, "1"), "amount", "not str"),
        (lambda s, t: t.add_edge(s.faces()[0]), "edge", "'Face' object cannot be converted to 'Edge'"),
        (lambda s, t: t.add_vertex(s.edges()[0]), "vertex", "'Edge' object cannot be converted to 'Vertex'"),
        (lambda s, t: t.add_face(s), "face", "'Solid' object cannot be converted to 'Face'"),
    ],
)
def test_wrong_classes_name_their_argument(call, parameter, inner):
    solid, target = block(), BlendTarget()
    with pytest.raises(TypeError) as raised:
        call(solid, target)
    assert str(raised.value).startswith(f"argument '{parameter}': ")
    assert inner in str(raised.value)


def test_arguments_by_keyword_and_missing():
    solid = block()
    target = target_of(edge_between(solid, (0, 0, 0), (10, 0, 0)))
    by_keyword = blend.chamfered_solid(amount=1, target=target, shape=solid)
    assert volume(by_keyword) == pytest.approx(475, rel=1e-12)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'amount'"):
        blend.chamfered_solid(solid, target)


@pytest.mark.parametrize(
    "function, amount, text",
    [
        (blend.filleted_solid, 0.0, "fillet radius must be positive and finite, got 0"),
        (blend.filleted_solid, -0.0, "fillet radius must be positive and finite, got -0"),
        (blend.filleted_solid, NAN, "fillet radius must be positive and finite, got NaN"),
        (blend.filleted_solid, INF, "fillet radius must be positive and finite, got inf"),
        (blend.filleted_face, -INF, "fillet radius must be positive and finite, got -inf"),
        (blend.chamfered_solid, -2.5, "chamfer distance must be positive and finite, got -2.5"),
        (blend.chamfered_profile, -1e21, "chamfer distance must be positive and finite, got -1" + "0" * 21),
        (blend.chamfered_solid, -1e-7, "chamfer distance must be positive and finite, got -0.0000001"),
    ],
)
def test_amounts_that_are_not_positive_and_finite(function, amount, text):
    shape = {blend.filleted_face: faces.square(1), blend.chamfered_profile: profiles.square(1)}.get(function, block())
    # Tested before the selection: an empty target reports the amount.
    with pytest.raises(ValueError) as raised:
        function(shape, BlendTarget(), amount)
    assert str(raised.value) == text


def test_empty_selection_and_accepted_amounts():
    solid = block()
    for amount in (1.0, 2, 5e-324, 1e300):
        with pytest.raises(ValueError, match="^the blend target selects nothing to blend$"):
            blend.filleted_solid(solid, BlendTarget(), amount)


def test_items_of_one_model_only():
    a, b = block(), block()
    target = BlendTarget()
    edge = edge_between(a, (0, 0, 0), (10, 0, 0))
    target.add_edge(edge)
    with pytest.raises(ValueError, match="^blend selections must belong to the same model$"):
        target.add_face(b.faces()[0])
    # Still bound to a, holding the edge alone: a blend of a works.
    assert volume(blend.chamfered_solid(a, target, 1)) == pytest.approx(475, rel=1e-12)
    # A shape of another model is refused before the amount is looked at.
    with pytest.raises(ValueError, match="^blend selections must belong to the same model$"):
        blend.filleted_solid(b, target, -1)
    # The same edge twice is blended once.
    target.add_edge(edge)
    assert volume(blend.chamfered_solid(a, target, 1)) == pytest.approx(475, rel=1e-12)


def test_the_inputs_stay_as_they_were_and_results_are_new():
    solid = block()
    text = solid.model.serialize()
    target = target_of(edge_between(solid, (0, 0, 0), (10, 0, 0)))
    first = checked(blend.filleted_solid(solid, target, 1))
    second = checked(blend.filleted_solid(solid, target, 1))
    assert solid.model.serialize() == text
    assert first.key == solid.key and second.key == solid.key
    assert first.model is not second.model and first != solid
    assert revision(first.model) == revision(solid.model) + 1
    assert len(solid.faces()) == 6 and len(first.faces()) == 7
    # A refused blend changes nothing either.
    with pytest.raises(ValueError):
        blend.filleted_solid(solid, target_of(vertex_at(solid, (0, 0, 0))), 1)
    assert solid.model.serialize() == text


def test_the_shape_names_the_model_and_the_entity_returned():
    face = faces.square(1)
    profile = face.model.profiles()[0]
    result = checked(blend.filleted_profile(profile, target_of(face), 0.2))
    assert isinstance(result, Profile) and result.key == profile.key
    assert len(result.edges()) == 8
    blended_face = next(f for f in result.model.faces() if f.key == face.key)
    assert area(blended_face) == pytest.approx(0.84 + 0.04 * PI, rel=1e-9)


# --- Profiles and faces. ---


@pytest.mark.parametrize("scale", [pytest.param(1e-3, id="1e-3"), 1, pytest.param(1e4, id="1e4")])
@pytest.mark.parametrize(
    "function, corners, edges, expected_area",
    [
        (blend.filleted_face, "all", 8, 0.84 + 0.04 * PI),
        (blend.chamfered_face, "all", 8, 0.92),
        (blend.filleted_face, "one", 5, 0.96 + 0.01 * PI),
        (blend.chamfered_face, "one", 5, 0.98),
    ],
)
def test_square_face_corners(function, corners, edges, expected_area, scale):
    # At 1e-3 the 16 chords of each fillet arc are shorter than √1e-9: the
    # face check must not take neighbouring chords for crossings.
    face = faces.square(scale)
    target = target_of(face) if corners == "all" else target_of(vertex_at(face, (scale, scale, 0)))
    result = checked(function(face, target, 0.2 * scale))
    assert isinstance(result, Face) and result.key == face.key
    assert len(result.edges()) == edges
    assert area(result) == pytest.approx(expected_area * scale * scale, rel=1e-9)


@pytest.mark.parametrize(
    "function, expected",
    [(blend.filleted_profile, 1.6 + 0.1 * PI), (blend.chamfered_profile, 1.6 + 0.2 * math.sqrt(2))],
)
@pytest.mark.parametrize("scale", [pytest.param(1e-3, id="1e-3"), 1, pytest.param(1e4, id="1e4")])
def test_l_polyline(function, expected, scale):
    wire = profiles.polyline([(0, 0, 0), (scale, 0, 0), (scale, scale, 0)])
    for target in (target_of(wire), target_of(vertex_at(wire, (scale, 0, 0)))):
        result = checked(function(wire, target, 0.2 * scale))
        assert len(result.edges()) == 3
        assert length(result) == pytest.approx(expected * scale, rel=1e-12)


@pytest.mark.parametrize("scale", [pytest.param(1e-3, id="1e-3"), 1, pytest.param(1e4, id="1e4")])
def test_a_chamfer_all_but_as_long_as_its_edges(scale):
    # 1e-7 of each edge is left: a fraction of the edge, so it is kept at every
    # size (short of the end by a fixed 1e-9 it was refused at 1e-3).
    wire = profiles.polyline([(0, 0, 0), (scale, 0, 0), (scale, scale, 0)])
    result = checked(blend.chamfered_profile(wire, target_of(wire), scale * (1 - 1e-7)))
    assert len(result.edges()) == 3
    assert length(result) == pytest.approx((2e-7 + math.sqrt(2) * (1 - 1e-7)) * scale, rel=1e-12)


@pytest.mark.parametrize(
    "function, amount, reason",
    [
        (blend.chamfered_face, 1.0, "the blend does not fit at vertex {}: the distance reaches past the end of an edge"),
        (blend.filleted_face, 1.5, "the blend does not fit at vertex {}: no circle of this radius fits in the corner"),
        (blend.filleted_face, 0.6, "the blend does not fit along edge {}: the blends at its two ends overlap"),
        (blend.chamfered_face, 0.5, "the blend does not fit along edge {}: the blends at its two ends overlap"),
    ],
)
def test_planar_refusals(function, amount, reason):
    face = faces.square(1)
    with pytest.raises(ValueError) as raised:
        function(face, target_of(face), amount)
    keys = [str(v.key) for v in face.vertices()] if "vertex" in reason else [str(e.key) for e in face.edges()]
    assert str(raised.value) in [reason.format(key) for key in keys]


# --- Solids. ---

BLOCK_CORNER_EDGES = [((0, 0, 6), (10, 0, 6)), ((0, 0, 6), (0, 8, 6)), ((0, 0, 6), (0, 0, 0))]


def all_block_edges(solid):
    return solid.edges()


def scaled_edges(solid, ends, scale):
    return [edge_between(solid, tuple(c * scale for c in p), tuple(c * scale for c in q)) for p, q in ends]


BLOCK_CASES = [
    ("one edge", lambda s, k: scaled_edges(s, BLOCK_CORNER_EDGES[:1], k), (7, 470 + 2.5 * PI), (7, 475)),
    ("two top edges at a corner", lambda s, k: scaled_edges(s, BLOCK_CORNER_EDGES[:2], k),
     (8, 463 + 2 / 3 + 4 * PI), (8, 471 + 1 / 3)),
    ("three edges at a corner", lambda s, k: scaled_edges(s, BLOCK_CORNER_EDGES, k),
     (10, 458 + 65 * PI / 12), (9, 468.75)),
    ("all twelve edges", lambda s, k: all_block_edges(s), (26, 400 + 58 * PI / 3), (18, 438)),
]

SCALES = [pytest.param(1e-3, id="1e-3"), 1, pytest.param(1e4, id="1e4")]


@pytest.mark.parametrize("scale", SCALES)
@pytest.mark.parametrize("name, select, fillet, chamfer", BLOCK_CASES, ids=[c[0] for c in BLOCK_CASES])
@pytest.mark.parametrize("kind", ["fillet", "chamfer"])
def test_block_edges(name, select, fillet, chamfer, kind, scale):
    solid = solids.block(10 * scale, 8 * scale, 6 * scale)
    function, (face_count, expected) = (
        (blend.filleted_solid, fillet) if kind == "fillet" else (blend.chamfered_solid, chamfer)
    )
    result = checked(function(solid, target_of(*select(solid, scale)), scale))
    assert isinstance(result, Solid) and result.key == solid.key
    assert len(result.faces()) == face_count
    assert volume(result) == pytest.approx(expected * scale**3, rel=1e-9)
    if kind == "fillet" and name == "all twelve edges":
        assert [type(f.surface).__name__ for f in result.faces()].count("Sphere") == 8


@pytest.mark.parametrize("scale", [1e-3, 1, 1e4])
def test_block_scales(scale):
    solid = solids.block(10 * scale, 8 * scale, 6 * scale)
    edge = edge_between(solid, (0, 0, 6 * scale), (10 * scale, 0, 6 * scale))
    result = checked(blend.filleted_solid(solid, target_of(edge), scale))
    assert volume(result) == pytest.approx((470 + 2.5 * PI) * scale**3, rel=1e-9)


@pytest.mark.parametrize("scale", SCALES)
def test_block_corner_cut(scale):
    solid = solids.block(10 * scale, 8 * scale, 6 * scale)
    result = checked(blend.chamfered_solid(solid, target_of(vertex_at(solid, (0, 0, 0))), scale))
    assert len(result.faces()) == 7
    assert volume(result) == pytest.approx((480 - 1 / 6) * scale**3, rel=1e-12)


@pytest.mark.parametrize("scale", SCALES)
def test_cylinder_top_rim(scale):
    cylinder = solids.cylinder(5 * scale, 10 * scale)
    target = target_of(top_rim(cylinder, scale))
    filleted = checked(blend.filleted_solid(cylinder, target, scale))
    assert len(filleted.faces()) == 4
    assert [type(f.surface).__name__ for f in filleted.faces()].count("Torus") == 1
    assert volume(filleted) == pytest.approx((250 * PI - 2 * PI * (25 / 6 - PI)) * scale**3, rel=1e-9)
    chamfered = checked(blend.chamfered_solid(cylinder, target, scale))
    assert "Cone" in [type(f.surface).__name__ for f in chamfered.faces()]
    assert volume(chamfered) == pytest.approx(736 * PI / 3 * scale**3, rel=1e-9)


def test_any_order_of_selection_gives_the_same_vertices():
    solid = block()
    items = [edge_between(solid, *e) for e in BLOCK_CORNER_EDGES]
    results = [
        blend.filleted_solid(solid, target_of(*order), 1)
        for order in (items, items[::-1], [items[1], items[2], items[0]])
    ]
    points = [sorted(v.point.as_tuple() for v in r.vertices()) for r in results]
    assert points[0] == points[1] == points[2]


def test_target_refusals_name_the_entity():
    solid = block()
    corner = vertex_at(solid, (0, 0, 0))
    with pytest.raises(ValueError) as raised:
        blend.filleted_solid(solid, target_of(corner), 1)
    assert str(raised.value) == f"vertex {corner.key} bounds a solid; fillet its edges instead"

    face = faces.square(1)
    edge = face.edges()[0]
    with pytest.raises(ValueError) as raised:
        blend.filleted_face(face, target_of(edge), 0.1)
    assert str(raised.value) == f"edge {edge.key} bounds no solid; blend the corners at its ends instead"

    wire = profiles.polyline([(0, 0, 0), (1, 0, 0), (1, 1, 0)])
    end = vertex_at(wire, (0, 0, 0))
    with pytest.raises(ValueError) as raised:
        blend.chamfered_profile(wire, target_of(end), 0.1)
    assert str(raised.value) == f"vertex {end.key} ends an open profile and is not a corner"

    at_corner = edge_between(solid, (0, 0, 0), (10, 0, 0))
    with pytest.raises(ValueError) as raised:
        blend.chamfered_solid(solid, target_of(corner, at_corner), 1)
    assert str(raised.value) == f"vertex {corner.key} is a corner-cut target and also ends a selected edge"


def test_a_face_of_an_open_sheet_names_an_edge_with_one_face():
    from tolm.core.modeling import sweep

    sheet = sweep.extrude_profile(profiles.polyline([(0, 0, 0), (1, 0, 0), (1, 1, 0)]), Vector(0, 0, 1))
    for wall in sheet.faces():
        # Its edge shared with the other wall makes it a face on a solid.
        assert any(len(e.faces()) == 2 for e in wall.edges())
        with pytest.raises(ValueError) as raised:
            blend.filleted_face(wall, target_of(wall), 0.1)
        texts = [f"edge {e.key} bounds no solid; blend the corners at its ends instead" for e in wall.edges()
                 if len(e.faces()) == 1]
        assert str(raised.value) in texts


def test_a_loaded_model_blends_or_refuses_with_a_text():
    solid = block()
    loaded = Model.deserialize(solid.model.serialize())
    copy = loaded.solids()[0]
    result = checked(blend.filleted_solid(copy, target_of(edge_between(copy, *BLOCK_CORNER_EDGES[0])), 1))
    assert volume(result) == pytest.approx(470 + 2.5 * PI, rel=1e-9)
    # Too large a radius: refused with its text, nothing else.
    with pytest.raises(ValueError):
        blend.filleted_solid(copy, target_of(*copy.edges()), 5)


@pytest.mark.parametrize("scale", [pytest.param(1e-3, id="1e-3"), 1, pytest.param(1e4, id="1e4")])
@pytest.mark.parametrize("tilt", [1e-5, 1e-3])
def test_a_box_face_tilted_a_hair_still_runs_a_fillet_out(scale, tilt):
    # The right wall leans by `tilt`: the fillet along the bottom front edge
    # runs out onto a plane all but square to its axis. Its run-out must lie
    # in that plane, ending on the wall's edges, at every size.
    lean = 8 * math.tan(tilt) * scale
    face = faces.polygon([(0, 0, 0), (10 * scale, 0, 0), (10 * scale + lean, 8 * scale, 0), (0, 8 * scale, 0)])
    solid = solids.extruded(face, Vector(0, 0, 1), 6 * scale)
    edge = edge_between(solid, (0, 0, 0), (10 * scale, 0, 0))
    result = checked(blend.filleted_solid(solid, target_of(edge), scale))
    assert volume(result) == pytest.approx(volume(solid) - 10 * (1 - PI / 4) * scale**3, rel=1e-6)


# --- The peer kernel agrees on the volumes. ---


def peer_volume(shape):
    from OCP.BRepGProp import BRepGProp
    from OCP.GProp import GProp_GProps

    props = GProp_GProps()
    BRepGProp.VolumeProperties_s(shape, props)
    return props.Mass()


def test_the_peer_agrees_on_the_volumes():
    pytest.importorskip("OCP")
    from OCP.BRepAlgoAPI import BRepAlgoAPI_Cut
    from OCP.BRepFilletAPI import BRepFilletAPI_MakeFillet
    from OCP.BRepPrimAPI import BRepPrimAPI_MakeBox, BRepPrimAPI_MakeHalfSpace
    from OCP.BRepBuilderAPI import BRepBuilderAPI_MakeFace
    from OCP.gp import gp_Dir, gp_Pln, gp_Pnt
    from OCP.TopAbs import TopAbs_EDGE
    from OCP.TopExp import TopExp_Explorer
    from OCP.TopoDS import TopoDS

    box = BRepPrimAPI_MakeBox(10, 8, 6).Shape()
    fillet = BRepFilletAPI_MakeFillet(box)
    explorer = TopExp_Explorer(box, TopAbs_EDGE)
    while explorer.More():
        fillet.Add(1.0, TopoDS.Edge(explorer.Current()))
        explorer.Next()
    solid = block()
    ours = volume(blend.filleted_solid(solid, target_of(*solid.edges()), 1))
    assert ours == pytest.approx(peer_volume(fillet.Shape()), rel=1e-6)

    # The corner cut: the half-space beyond the plane through (1,0,0), (0,1,0), (0,0,1).
    plane = gp_Pln(gp_Pnt(1, 0, 0), gp_Dir(1, 1, 1))
    half = BRepPrimAPI_MakeHalfSpace(BRepBuilderAPI_MakeFace(plane).Face(), gp_Pnt(0, 0, 0)).Solid()
    cut = BRepAlgoAPI_Cut(box, half).Shape()
    ours = volume(blend.chamfered_solid(solid, target_of(vertex_at(solid, (0, 0, 0))), 1))
    assert ours == pytest.approx(peer_volume(cut), rel=1e-9)


def mutated_blocks():
    """Block texts with one vertex moved off its edges, or one face put on a
    curved surface its edges do not lie on: models a load accepts as they are."""
    base = json.loads(block().model.serialize())
    for index in range(1, 9):
        text = json.loads(json.dumps(base))
        text["vertices"][index]["value"]["point"][0] += 0.5
        yield f"vertex {index} moved", text
    for index in range(1, 7):
        text = json.loads(json.dumps(base))
        frame = {"origin": [5.0, 4.0, 3.0], "x_dir": [1.0, 0.0, 0.0], "y_dir": [0.0, 1.0, 0.0], "z_dir": [0.0, 0.0, 1.0]}
        text["faces"][index]["value"]["surface"] = {"Sphere": {"frame": frame, "radius": 7.0}}
        yield f"face {index} on a sphere", text


@pytest.mark.parametrize("name, text", list(mutated_blocks()), ids=[n for n, _ in mutated_blocks()])
def test_loaded_models_that_do_not_hold_together(name, text):
    try:
        model = Model.deserialize(json.dumps(text))
    except ValueError:
        return
    solid = model.solids()[0]
    corner = solid.vertices()[0]
    for call in (
        lambda: blend.filleted_solid(solid, target_of(*solid.edges()), 1),
        lambda: blend.chamfered_solid(solid, target_of(*solid.edges()), 1),
        lambda: blend.chamfered_solid(solid, target_of(corner), 1),
        lambda: blend.filleted_solid(solid, target_of(solid.edges()[0]), 1),
    ):
        try:
            result = call()
        except ValueError as error:
            assert str(error)
            continue
        assert result.key == solid.key
