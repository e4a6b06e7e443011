"""tolm.core._to_tcv_json: edges, profiles, faces and solids as viewer JSON,
its exact layout, the names and display arguments it writes, and its refusals
of bad arguments, converted in parameter order."""

import json
import math

import pytest

import tolm.core
from tolm.core import Plane, Vertex, _to_tcv_json
from tolm.core.modeling import edges, faces, profiles

XY = Plane.xy()

LINE_TEXT = (
    '{"version":3,"name":"shape","id":"/shape","parts":[{"version":3,"name":"shape","id":"/shape/shape",'
    '"shape":{"vertices":[],"normals":[],"triangles":[],"edges":[0.0,0.0,0.0,2.0,0.0,0.0],'
    '"obj_vertices":[0.0,0.0,0.0,2.0,0.0,0.0],"face_types":[],"edge_types":[0],"triangles_per_face":[],'
    '"segments_per_edge":[1]},"type":"edges","color":"#e8b024","alpha":1.0,"renderback":false,"state":[3,1],'
    '"accuracy":null,"normal_len":0.0,"width":2.0}],'
    '"bb":{"xmin":0.0,"xmax":2.0,"ymin":0.0,"ymax":0.0,"zmin":0.0,"zmax":0.0}}'
)

GROUP_KEYS = ["version", "name", "id", "parts", "bb"]
SHAPE_KEYS = [
    "vertices", "normals", "triangles", "edges", "obj_vertices",
    "face_types", "edge_types", "triangles_per_face", "segments_per_edge",
]
EDGES_PART_KEYS = [
    "version", "name", "id", "shape", "type", "color", "alpha", "renderback", "state", "accuracy", "normal_len",
    "width",
]
SHAPES_PART_KEYS = [
    "version", "name", "id", "shape", "type", "subtype", "color", "alpha", "renderback", "state", "accuracy",
    "normal_len",
]


def solids_module():
    modeling = tolm.core.modeling
    if not hasattr(modeling, "solids"):
        pytest.skip("tolm.core.modeling.solids is not built yet")
    return modeling.solids


def line():
    return edges.line((0, 0, 0), (2, 0, 0))


def three_turn_helix():
    return edges.helix(tolm.core.Axis(tolm.core.Point(0, 0, 0), tolm.core.Vector(0, 0, 1)), 1, 1, 0, 6 * math.pi)


def scene(obj, **arguments):
    return json.loads(_to_tcv_json(obj, **arguments))


def box_of(group):
    bb = group["bb"]
    return tuple(bb[k] for k in ("xmin", "xmax", "ymin", "ymax", "zmin", "zmax"))


def test_registered_last_on_core_with_its_signature():
    assert tolm.core.__all__[-1] == "_to_tcv_json"
    assert _to_tcv_json.__text_signature__ == '(obj, name=None, color="#e8b024", alpha=1.0)'
    assert _to_tcv_json.__doc__ is None


def test_straight_edge_text_is_exact():
    assert _to_tcv_json(line()) == LINE_TEXT
    assert _to_tcv_json(line(), None, "#e8b024", 1.0) == LINE_TEXT
    assert _to_tcv_json(obj=line(), name=None) == LINE_TEXT


def drawn_box(shape):
    """The extent of every point the part draws, read back from its lists."""
    points = [
        values[i:i + 3]
        for values in (shape["vertices"], shape["edges"], shape["obj_vertices"])
        for i in range(0, len(values) - 2, 3)
    ]
    return tuple(f(p[axis] for p in points) for axis in range(3) for f in (min, max))


def check_circle_edge(group, part, shape):
    # No vertex, yet the box frames the polyline: the viewer needs it.
    assert len(shape["edges"]) == 384 and shape["segments_per_edge"] == [64]
    assert shape["obj_vertices"] == [] and shape["edge_types"] == [0]
    assert box_of(group) == drawn_box(shape)
    assert box_of(group) == pytest.approx((-1, 1, -1, 1, 0, 0), abs=1e-12)


def check_half_circle_arc(group, part, shape):
    # The box spans the arc's bulge up to y = 1, not only its end vertices.
    assert box_of(group) == drawn_box(shape)
    assert box_of(group) == pytest.approx((-1, 1, 0, 1, 0, 0), abs=1e-12)


def check_helix(group, part, shape):
    # Both ends lie at x = 1 (a box over the vertices alone is flat in x); the
    # three turns around them span the unit circle and rise by 3.
    assert len(shape["obj_vertices"]) == 6
    assert box_of(group) == drawn_box(shape)
    assert box_of(group) == pytest.approx((-1, 1, -1, 1, 0, 3), abs=1e-3)


def check_rectangle_face(group, part, shape):
    assert list(part) == SHAPES_PART_KEYS
    assert (part["type"], part["subtype"], part["state"]) == ("shapes", "face", [1, 1])
    assert shape["face_types"] == [0] and shape["edge_types"] == [0] * 4
    assert shape["segments_per_edge"] == [1] * 4 and len(shape["obj_vertices"]) == 12
    assert shape["triangles_per_face"] == [len(shape["triangles"]) // 3]
    assert len(shape["normals"]) == len(shape["vertices"])
    assert box_of(group) == (0.0, 1.0, 0.0, 2.0, 0.0, 0.0)


def check_polyline_profile(group, part, shape):
    assert list(part) == EDGES_PART_KEYS
    assert (part["type"], part["state"], part["width"]) == ("edges", [3, 1], 2.0)
    assert shape["segments_per_edge"] == [1, 1] and len(shape["obj_vertices"]) == 9
    assert box_of(group) == (0.0, 1.0, 0.0, 1.0, 0.0, 2.0)


def check_block(group, part, shape):
    assert list(group) == GROUP_KEYS and list(part) == SHAPES_PART_KEYS and list(shape) == SHAPE_KEYS
    assert (part["type"], part["subtype"], part["state"]) == ("shapes", "solid", [1, 1])
    assert shape["face_types"] == [0] * 6 and shape["edge_types"] == [0] * 12
    assert shape["triangles_per_face"] == [2] * 6 and shape["segments_per_edge"] == [1] * 12
    assert len(shape["triangles"]) == 36 and len(shape["edges"]) == 72
    assert len(shape["obj_vertices"]) == 24
    assert box_of(group) == (0.0, 1.0, 0.0, 2.0, 0.0, 3.0)


def check_block_face(group, part, shape):
    assert (part["type"], part["subtype"]) == ("shapes", "face")
    assert shape["edge_types"] == [0] * 4 and len(shape["obj_vertices"]) == 12


def check_sphere(group, part, shape):
    assert shape["triangles_per_face"] == [3968]
    assert box_of(group) == pytest.approx((-1, 1, -1, 1, -1, 1), abs=1e-12)


SHAPE_CASES = [
    ("circle edge", lambda: edges.circle(XY, 1), check_circle_edge),
    ("half-circle arc", lambda: edges.arc(XY, 1, 0, math.pi), check_half_circle_arc),
    ("three-turn helix", lambda: three_turn_helix(), check_helix),
    ("rectangle face", lambda: faces.rectangle(1, 2), check_rectangle_face),
    ("polyline profile", lambda: profiles.polyline([(0, 0, 0), (1, 0, 1), (1, 1, 2)]), check_polyline_profile),
    ("block", lambda: solids_module().block(1, 2, 3), check_block),
    ("block face", lambda: solids_module().block(1, 2, 3).faces()[0], check_block_face),
    ("sphere", lambda: solids_module().sphere(1), check_sphere),
]


@pytest.mark.parametrize("make, check", [c[1:] for c in SHAPE_CASES], ids=[c[0] for c in SHAPE_CASES])
def test_shapes(make, check):
    group = scene(make())
    assert list(group)[:4] == GROUP_KEYS[:4] and len(group["parts"]) == 1
    part = group["parts"][0]
    shape = part["shape"]
    assert list(shape) == SHAPE_KEYS
    assert (part["version"], part["color"], part["alpha"]) == (3, "#e8b024", 1.0)
    assert (part["renderback"], part["accuracy"], part["normal_len"]) == (False, None, 0.0)
    check(group, part, shape)


@pytest.mark.parametrize(
    "name, group_id, part_id",
    [
        ("", "/", "//"),
        ("a/b", "/a/b", "/a/b/a/b"),
        ('q"b\\s\nc\x01\x1f\x7fé', '/q"b\\s\nc\x01\x1f\x7fé', '/q"b\\s\nc\x01\x1f\x7fé/q"b\\s\nc\x01\x1f\x7fé'),
    ],
)
def test_names_enter_both_ids_unchanged(name, group_id, part_id):
    text = _to_tcv_json(line(), name=name)
    group = json.loads(text)
    assert (group["name"], group["id"]) == (name, group_id)
    assert (group["parts"][0]["name"], group["parts"][0]["id"]) == (name, part_id)
    assert "\n" not in text


def test_names_and_colours_are_escaped():
    text = _to_tcv_json(line(), name='q"b\\s\nc\x01\x1f\x08\t\x0c\r\x7fé', color="\x00#fff\u2603")
    assert '"name":"q\\"b\\\\s\\nc\\u0001\\u001f\\b\\t\\f\\r\x7fé"' in text
    assert '"color":"\\u0000#fff\u2603"' in text
    assert json.loads(text)["parts"][0]["color"] == "\x00#fff\u2603"


class FloatLike:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class IndexLike:
    def __index__(self):
        return 2


@pytest.mark.parametrize(
    "alpha, written",
    [
        (0.25, '"alpha":0.25'),
        (1, '"alpha":1.0'),
        (True, '"alpha":1.0'),
        (-0.0, '"alpha":-0.0'),
        (1e-6, '"alpha":1e-6'),
        (FloatLike(0.5), '"alpha":0.5'),
        (IndexLike(), '"alpha":2.0'),
        (math.nan, '"alpha":null'),
        (math.inf, '"alpha":null'),
        (-math.inf, '"alpha":null'),
    ],
)
def test_alpha_forms(alpha, written):
    assert written in _to_tcv_json(line(), alpha=alpha)


def test_colour_is_written_unvalidated():
    assert scene(line(), color="not a colour")["parts"][0]["color"] == "not a colour"
    assert scene(line(), color="")["parts"][0]["color"] == ""


class FloatRaises:
    def __float__(self):
        raise ZeroDivisionError("no float here")


OBJ_REFUSED = "^tolm.to_tcv supports Edge, Profile, Face, and Solid objects$"


@pytest.mark.parametrize(
    "arguments, error, match",
    [
        ((), TypeError, r"^_to_tcv_json\(\) missing 1 required positional argument: 'obj'$"),
        ((None, None, "c", 1.0, 5), TypeError, r"^_to_tcv_json\(\) takes from 1 to 4 positional arguments"),
        ((None,), TypeError, OBJ_REFUSED),
        ((1.5,), TypeError, OBJ_REFUSED),
        (("edge",), TypeError, OBJ_REFUSED),
        # Every other argument is converted before the shape's class is looked at,
        # in parameter order.
        ((None, 3), TypeError, "^argument 'name': "),
        ((None, b"name"), TypeError, "^argument 'name': "),
        ((None, 3, None, "x"), TypeError, "^argument 'name': "),
        ((None, None, None), TypeError, "^argument 'color': "),
        ((None, None, 7, "x"), TypeError, "^argument 'color': "),
        ((None, "\ud800"), UnicodeEncodeError, "surrogates not allowed"),
        ((None, "n", "\udc00"), UnicodeEncodeError, "surrogates not allowed"),
        ((None, None, "c", "x"), TypeError, "^argument 'alpha': "),
        ((None, None, "c", None), TypeError, "^argument 'alpha': "),
        ((None, None, "c", FloatRaises()), ZeroDivisionError, "^no float here$"),
    ],
)
def test_refusals_in_conversion_order(arguments, error, match):
    with pytest.raises(error, match=match):
        _to_tcv_json(*arguments)


def test_unknown_keyword_is_refused():
    with pytest.raises(TypeError, match="_to_tcv_json"):
        _to_tcv_json(line(), colour="red")


def test_vertex_is_refused():
    vertex = line().start
    assert type(vertex) is Vertex
    with pytest.raises(TypeError, match=OBJ_REFUSED):
        _to_tcv_json(vertex)


def test_sheet_is_refused():
    sheet = solids_module().block(1, 2, 3).model.sheets()[0]
    with pytest.raises(TypeError, match=OBJ_REFUSED):
        _to_tcv_json(sheet)


def test_face_and_its_reverse_give_the_same_text():
    face = faces.polygon([(0, 0, 0), (3, 0, 0), (3, 1, 0), (1, 2, 0)])
    assert _to_tcv_json(face) == _to_tcv_json(face.reversed())


def test_repeated_calls_give_identical_compact_text():
    shapes = [faces.annulus(2, 1), edges.circle(XY, 1), line()]
    for shape in shapes:
        first = _to_tcv_json(shape, name="n", color="#123456", alpha=0.5)
        assert first == _to_tcv_json(shape, name="n", color="#123456", alpha=0.5)
        assert " " not in first and "\n" not in first


def test_block_text_is_compact_and_repeatable():
    block = solids_module().block(1, 2, 3)
    text = _to_tcv_json(block)
    assert " " not in text and "\n" not in text
    assert text == _to_tcv_json(block)
    face = block.faces()[2]
    assert _to_tcv_json(face) == _to_tcv_json(face.reversed())


def test_walking_the_shape_between_calls_changes_nothing():
    # The first call may find the model's lookup caches unbuilt, the second
    # finds them built by the walks in between: the texts are the same.
    shapes = [profiles.polyline([(0, 0, 0), (1, 0, 0), (1, 1, 0)]), edges.arc(XY, 2, 0, 1), faces.square(1)]
    for shape in shapes:
        first = _to_tcv_json(shape)
        shape.vertices()
        assert _to_tcv_json(shape) == first
    polygon_edge = faces.polygon([(0, 0, 0), (4, 0, 0), (4, 4, 0), (0, 4, 0)]).edges()[1]
    assert box_of(scene(polygon_edge)) == (4.0, 4.0, 0.0, 4.0, 0.0, 0.0)
