"""tolm.core.tessellation: the meshes and polylines tessellate gives for edges,
profiles, planar faces and solids, the layout of Tessellation and Range, the
class rules of both (no constructor, no hash, == and != only, new lists on
every read) and the errors of bad arguments. The solids are checked to be
watertight once their points are welded across faces."""

import json
import math
import sys

import pytest

import tolm.core
from tolm.core.modeling import edges, faces, profiles
from tolm.core.tessellation import Range, Tessellation, tessellate

TAKES = "tessellate takes a Solid, Sheet, Face, Profile or Edge"
WELD = 1e-9


def builder(module, name):
    """A modelling function, or a skip of the test while it is not built yet."""
    function = getattr(getattr(tolm.core.modeling, module, None), name, None)
    if function is None:
        pytest.skip(f"tolm.core.modeling.{module}.{name} is not built yet")
    return function


def points_of(flat):
    return [tuple(flat[i : i + 3]) for i in range(0, len(flat), 3)]


def triangles_of(t, face_range=None):
    start, count = (0, len(t.indices)) if face_range is None else (face_range.start, face_range.count)
    ix = t.indices[start : start + count]
    return [tuple(ix[i : i + 3]) for i in range(0, len(ix), 3)]


def edge_polyline(t, edge_range):
    return points_of(t.edge_points[3 * edge_range.start : 3 * (edge_range.start + edge_range.count)])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def distance(a, b):
    return math.dist(a, b)


class Welder:
    """Points merged within WELD of each other, found through a grid of cells."""

    def __init__(self):
        self.cells = {}
        self.points = []

    def id_of(self, p):
        cell = tuple(math.floor(c / (4 * WELD)) for c in p)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for dz in (-1, 0, 1):
                    for i in self.cells.get((cell[0] + dx, cell[1] + dy, cell[2] + dz), ()):
                        if distance(self.points[i], p) <= WELD:
                            return i
        self.points.append(p)
        self.cells.setdefault(cell, []).append(len(self.points) - 1)
        return len(self.points) - 1


def welded_triangles(t):
    welder = Welder()
    ids = [welder.id_of(p) for p in points_of(t.positions)]
    return welder, [(ids[a], ids[b], ids[c]) for a, b, c in triangles_of(t)]


def boundary_points(t, face_range):
    """The points on the directed edges that only one triangle of the face has."""
    pts = points_of(t.positions)
    directed = {}
    for a, b, c in triangles_of(t, face_range):
        for e in ((a, b), (b, c), (c, a)):
            directed[e] = directed.get(e, 0) + 1
    return {pts[a] for (a, b), n in directed.items() if (b, a) not in directed}


def mesh_area(t):
    pts = points_of(t.positions)
    return sum(
        math.sqrt(dot(n, n)) / 2 for n in (cross(sub(pts[b], pts[a]), sub(pts[c], pts[a])) for a, b, c in triangles_of(t))
    )


def winding_agrees_with_normals(t):
    pts, normals = points_of(t.positions), points_of(t.normals)
    for tri in triangles_of(t):
        a, b, c = (pts[i] for i in tri)
        n = cross(sub(b, a), sub(c, a))
        if any(dot(n, normals[i]) <= 0.0 for i in tri):
            return False
    return True


def matches_edge_polylines(t, face_range, edge_ranges):
    """Each boundary point of the face lies on one of the polylines of its edges, and back."""
    boundary = boundary_points(t, face_range)
    polyline = {p for r in edge_ranges for p in edge_polyline(t, r)}
    near = lambda p, ps: any(distance(p, q) <= WELD for q in ps)  # noqa: E731
    return all(near(p, polyline) for p in boundary) and all(near(p, boundary) for p in polyline)


def check_layout(t):
    """What every tessellation holds, whatever the shape."""
    assert len(t.positions) % 3 == 0 and len(t.normals) == len(t.positions)
    assert all(0 <= i < len(t.positions) // 3 for i in t.indices)
    expected = 0
    for r in t.faces:
        assert r.start == expected and r.count % 3 == 0
        expected += r.count
    assert expected == len(t.indices)
    expected = 0
    for r in t.edges:
        assert r.start == expected
        expected += r.count
    assert 3 * expected == len(t.edge_points)
    assert len(t.vertex_points) == 3 * len(t.vertices)
    for normal in points_of(t.normals):
        assert abs(math.sqrt(dot(normal, normal)) - 1.0) < 1e-12


# --- Edges and profiles ---


def test_a_line_edge_is_its_two_ends():
    t = tessellate(edges.line((0.0, 0.0, 0.0), (1.0, 2.0, 3.0)))
    check_layout(t)
    assert (t.positions, t.normals, t.indices, t.faces) == ([], [], [], [])
    assert [(r.key.startswith("EdgeKey("), r.start, r.count) for r in t.edges] == [(True, 0, 2)]
    assert t.edge_points == [0.0, 0.0, 0.0, 1.0, 2.0, 3.0]
    assert t.vertex_points == [0.0, 0.0, 0.0, 1.0, 2.0, 3.0]
    assert len(t.vertices) == 2 and all(key.startswith("VertexKey(") for key in t.vertices)


def test_a_circle_edge_is_65_points_on_the_circle_and_no_vertex():
    t = tessellate(edges.circle(tolm.core.Plane.xy(), 2.0))
    check_layout(t)
    assert [(r.start, r.count) for r in t.edges] == [(0, 65)]
    polyline = edge_polyline(t, t.edges[0])
    assert all(abs(math.hypot(x, y) - 2.0) < 1e-12 and z == 0.0 for x, y, z in polyline)
    assert distance(polyline[0], polyline[-1]) < 1e-12
    # Equal steps: a 64th of the turn between neighbours.
    chord = 2 * 2.0 * math.sin(math.pi / 64)
    assert all(abs(distance(p, q) - chord) < 1e-12 for p, q in zip(polyline, polyline[1:]))
    assert t.vertices == [] and t.vertex_points == []


def test_an_open_profile_gives_consecutive_edge_runs():
    t = tessellate(profiles.polyline([(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 0.0), (1.0, 1.0, 1.0)]))
    check_layout(t)
    assert [(r.start, r.count) for r in t.edges] == [(0, 2), (2, 2), (4, 2)]
    assert t.faces == [] and t.positions == []
    assert len(set(t.vertices)) == 4 == len(t.vertices)
    assert points_of(t.vertex_points) == [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 0.0), (1.0, 1.0, 1.0)]


# --- Planar faces ---

PLANAR_FACES = {
    "rectangle": (lambda: faces.rectangle(1.0, 2.0), 2.0, 1, 4, 4),
    "disc": (lambda: faces.circle(1.0), None, 1, 1, 0),
    "square with a hole": (
        lambda: faces.polygon_with_holes(
            [(0.0, 0.0, 0.0), (4.0, 0.0, 0.0), (4.0, 4.0, 0.0), (0.0, 4.0, 0.0)],
            [[(1.0, 1.0, 0.0), (1.0, 3.0, 0.0), (3.0, 3.0, 0.0), (3.0, 1.0, 0.0)]],
        ),
        12.0,
        1,
        8,
        8,
    ),
    "annulus": (lambda: faces.annulus(2.0, 1.0), None, 1, 2, 0),
}


@pytest.mark.parametrize("name", PLANAR_FACES)
def test_a_planar_face_is_meshed_inside_its_edges(name):
    build, area, n_faces, n_edges, n_vertices = PLANAR_FACES[name]
    face = build()
    t = tessellate(face)
    check_layout(t)
    assert (len(t.faces), len(t.edges), len(t.vertices)) == (n_faces, n_edges, n_vertices)
    assert t.faces[0].key == face.key
    assert matches_edge_polylines(t, t.faces[0], t.edges)
    assert winding_agrees_with_normals(t)
    if area is not None:
        assert mesh_area(t) == pytest.approx(area, rel=1e-12)


def test_the_disc_is_64_points_and_62_triangles():
    t = tessellate(faces.circle(1.0))
    assert (len(t.positions) // 3, len(t.indices) // 3) == (64, 62)
    assert [r.count for r in t.edges] == [65]
    # The polygon of 64 corners on the unit circle.
    assert mesh_area(t) == pytest.approx(32 * math.sin(2 * math.pi / 64), rel=1e-12)


def test_the_annulus_loses_the_triangles_of_its_hole():
    t = tessellate(faces.annulus(2.0, 1.0))
    assert mesh_area(t) == pytest.approx(32 * math.sin(2 * math.pi / 64) * (4.0 - 1.0), rel=1e-12)
    assert all(math.hypot(x, y) > 1.0 - 1e-12 for x, y, _ in points_of(t.positions))


def test_a_face_and_its_reverse_tessellate_equal():
    face = faces.polygon([(0.0, 0.0, 0.0), (2.0, 0.0, 0.0), (2.0, 1.0, 0.0), (1.0, 0.5, 0.0), (0.0, 1.0, 0.0)])
    assert tessellate(face) == tessellate(face.reversed())
    # In the face's own orientation: the normals point along +z for this ring.
    assert all(n == (0.0, 0.0, 1.0) for n in points_of(tessellate(face.reversed()).normals))


def test_a_shape_tessellated_twice_gives_distinct_equal_objects():
    face = faces.rectangle(1.0, 1.0)
    a, b = tessellate(face), tessellate(face)
    assert a is not b and a == b and not (a != b)
    other = tessellate(faces.rectangle(1.0, 2.0))
    assert a != other and not (a == other)


# --- The classes ---


def test_the_module_holds_range_tessellation_and_tessellate_in_order():
    module = tolm.core.tessellation
    assert module.__name__ == "tessellation"
    assert sys.modules["tolm.core.tessellation"] is module
    assert module.__all__ == ["Range", "Tessellation", "tessellate"]
    assert "tessellation" in tolm.core.__all__
    assert tessellate.__text_signature__ == "(shape)"


@pytest.mark.parametrize(
    "cls, doc",
    [
        (Tessellation, "A shape's mesh in three.js layout, every range and point keyed by its cell."),
        (Range, "The run of a buffer one face or edge owns, named by the cell's key."),
    ],
)
def test_the_result_classes_have_no_constructor_and_no_hash(cls, doc):
    assert cls.__doc__ == doc and cls.__module__ == "tolm"
    with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
        cls()
    instance = tessellate(faces.square(1.0))
    if cls is Range:
        instance = instance.faces[0]
    with pytest.raises(TypeError, match="unhashable"):
        hash(instance)
    with pytest.raises(TypeError):
        instance < instance  # noqa: B015
    assert (instance == 1) is False and (instance != None) is True  # noqa: E711


@pytest.mark.parametrize(
    "attribute", ["positions", "normals", "indices", "faces", "edge_points", "edges", "vertex_points", "vertices"]
)
def test_every_read_is_a_new_list_and_nothing_can_be_written(attribute):
    t = tessellate(faces.square(1.0))
    first, second = getattr(t, attribute), getattr(t, attribute)
    assert first == second and first is not second and len(first) > 0
    if attribute in ("faces", "edges"):
        assert first[0] is not second[0]
    first.clear()
    assert getattr(t, attribute) == second
    with pytest.raises(AttributeError):
        setattr(t, attribute, [])


def test_ranges_compare_by_key_start_and_count():
    square = faces.square(1.0)
    a, b = tessellate(square).faces[0], tessellate(square).faces[0]
    assert a == b and a is not b
    assert (a.key, a.start, a.count) == (square.key, 0, 6)
    assert repr(a) == f'Range(key="{square.key}", start=0, count=6)'
    edge_range = tessellate(square).edges[1]
    assert edge_range != a and repr(edge_range).startswith('Range(key="EdgeKey(')
    with pytest.raises(AttributeError):
        a.count = 1


# --- Bad arguments ---


@pytest.mark.parametrize(
    "argument",
    [1, 2.5, None, "face", lambda: faces.square(1.0).model, lambda: edges.line((0, 0, 0), (1, 0, 0)).start],
    ids=["int", "float", "None", "str", "Model", "Vertex"],
)
def test_other_objects_are_refused(argument):
    if callable(argument):
        argument = argument()
    with pytest.raises(TypeError, match=f"^{TAKES}$"):
        tessellate(argument)


def test_the_argument_parser_checks_the_call():
    edge = edges.line((0.0, 0.0, 0.0), (1.0, 0.0, 0.0))
    assert tessellate(shape=edge) == tessellate(edge)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'shape'"):
        tessellate()
    with pytest.raises(TypeError, match="takes 1 positional arguments but 2 were given"):
        tessellate(edge, edge)
    with pytest.raises(TypeError, match="unexpected keyword argument 'edge'"):
        tessellate(edge=edge)


# --- Solids ---


def solid(kind):
    if kind == "block":
        return builder("solids", "block")(1, 2, 3)
    if kind == "sphere":
        return builder("solids", "sphere")(1.0)
    if kind == "torus":
        return builder("solids", "torus")(2.0, 0.5)
    if kind == "cylinder":
        return builder("solids", "cylinder")(1.0, 2.0)
    if kind == "prism":
        base = faces.polygon([(0.0, 0.0, 0.0), (2.0, 0.0, 0.0), (2.0, 1.0, 0.0), (1.0, 0.4, 0.0), (0.0, 1.0, 0.0)])
        return builder("sweep", "extrude_face")(base, tolm.core.Vector(0.0, 0.0, 1.5))
    raise AssertionError(kind)


def test_a_block_gives_six_faces_twelve_edges_eight_vertices():
    t = tessellate(solid("block"))
    check_layout(t)
    assert [(r.start, r.count) for r in t.faces] == [(6 * i, 6) for i in range(6)]
    assert [r.count for r in t.edges] == [2] * 12
    assert len(t.vertices) == 8 == len(set(t.vertices))
    assert len(t.positions) == 72


def test_the_sheet_of_a_block_gives_the_block_s_cells():
    block = solid("block")
    (sheet,) = block.model.sheets()
    by_sheet, by_solid = tessellate(sheet), tessellate(block)
    check_layout(by_sheet)
    for attribute in ("faces", "edges"):
        assert sorted(r.key for r in getattr(by_sheet, attribute)) == sorted(r.key for r in getattr(by_solid, attribute))
    assert sorted(by_sheet.vertices) == sorted(by_solid.vertices) and len(by_sheet.vertices) == 8
    assert mesh_area(by_sheet) == pytest.approx(2 * (1 * 2 + 2 * 3 + 1 * 3), rel=1e-12)


@pytest.mark.parametrize(
    "kind, points, triangles, edge_counts, vertices",
    [
        ("sphere", 1986, 3968, [], 0),
        ("torus", 2048, 4096, None, None),
        ("cylinder", None, None, [65, 65], 0),
    ],
)
def test_the_counts_of_curved_solids(kind, points, triangles, edge_counts, vertices):
    t = tessellate(solid(kind))
    check_layout(t)
    if points is not None:
        assert (len(t.positions) // 3, len(t.indices) // 3) == (points, triangles)
    if edge_counts is not None:
        assert sorted(r.count for r in t.edges) == edge_counts
    if vertices is not None:
        assert len(t.vertices) == vertices
    if kind == "cylinder":
        assert len(t.faces) == 3
        assert sorted(r.count // 3 for r in t.faces)[:2] == [62, 62]


@pytest.mark.parametrize("kind, volume", [("block", 6.0), ("sphere", None), ("torus", None), ("prism", None)])
def test_solids_are_watertight_once_welded(kind, volume):
    shape = solid(kind)
    t = tessellate(shape)
    welder, triangles = welded_triangles(t)
    directed = {}
    for a, b, c in triangles:
        assert len({a, b, c}) == 3
        for e in ((a, b), (b, c), (c, a)):
            directed[e] = directed.get(e, 0) + 1
    # Each directed edge once and its reverse once: every edge in two triangles.
    assert all(n == 1 for n in directed.values())
    assert all((b, a) in directed for a, b in directed)
    pts = welder.points
    enclosed = sum(dot(pts[a], cross(pts[b], pts[c])) for a, b, c in triangles) / 6
    assert enclosed > 0.0
    if volume is not None:
        assert enclosed == pytest.approx(volume, rel=1e-12)
    assert winding_agrees_with_normals(t)
    ranges = {r.key: r for r in t.edges}
    for face, face_range in zip(shape.faces(), t.faces):
        assert face.key == face_range.key
        if type(face.surface).__name__ == "Plane":
            assert matches_edge_polylines(t, face_range, [ranges[e.key] for e in face.edges()])


def segment_distance(p, a, b):
    ab, ap = sub(b, a), sub(p, a)
    t = max(0.0, min(1.0, dot(ap, ab) / dot(ab, ab)))
    return distance(p, (a[0] + t * ab[0], a[1] + t * ab[1], a[2] + t * ab[2]))


def test_the_cylinder_is_open_at_its_rims_by_the_half_step_points():
    """The lateral face's strip cuts add rim points halfway between the discs'
    64 corners, so the welded mesh has slits along both rims, as wide as the
    sagitta of a 64th of the circle."""
    shape = solid("cylinder")
    t = tessellate(shape)
    welder, triangles = welded_triangles(t)
    directed = {}
    for a, b, c in triangles:
        for e in ((a, b), (b, c), (c, a)):
            directed[e] = directed.get(e, 0) + 1
    open_edges = [(a, b) for a, b in directed if (b, a) not in directed]
    assert open_edges
    pts = welder.points
    for a, b in open_edges:
        for p in (pts[a], pts[b]):
            assert min(abs(p[2]), abs(p[2] - 2.0)) < 1e-9
            assert abs(math.hypot(p[0], p[1]) - 1.0) < 1e-9
    # The largest distance of a rim point of one face from the rim of the
    # face across: the gap the slits leave.
    rims = {r.key: boundary_points(t, r) for r in t.faces}
    segments = {}
    for r in t.faces:
        ordered = points_of(t.positions)
        directed_face = [
            (ordered[a], ordered[b])
            for tri in triangles_of(t, r)
            for a, b in ((tri[0], tri[1]), (tri[1], tri[2]), (tri[2], tri[0]))
        ]
        edge_set = set(directed_face)
        segments[r.key] = [(a, b) for a, b in directed_face if (b, a) not in edge_set]
    lateral = max(t.faces, key=lambda r: r.count).key
    gap = 0.0
    for p in rims[lateral]:
        across = [seg for key, segs in segments.items() if key != lateral for seg in segs]
        gap = max(gap, min(segment_distance(p, a, b) for a, b in across))
    assert gap == pytest.approx(1.0 - math.cos(math.pi / 64), abs=1e-9)


# --- Faces that would cost too much ---

TOO_MANY_POINTS = "the mesh would exceed 1048576 points for a face or 4294967296 in all"


def helix_sheet():
    """The sheet of a three-turn helix (radius 1, pitch 1) swept up by 0.5."""
    helix = edges.helix(tolm.core.Axis(tolm.core.Point(0, 0, 0), tolm.core.Vector(0, 0, 1)), 1, 1, 0, 6 * math.pi)
    return builder("sweep", "extrude_profile")(profiles.from_edge(helix), tolm.core.Vector(0, 0, 0.5))


def test_a_helix_sheet_with_a_corner_moved_far_up_meshes_in_few_points():
    # The text passes the load checks: the corner above the helix's end moves
    # from z = 3.5 to 1e5, and the edges at it then run a hundred thousand
    # turns where their pcurves run three. Meshing that boundary as one piece
    # made 1.7 million points (600 MB); in columns of an eighth of a turn it
    # takes a few thousand. The moved edges' own polylines would need millions
    # of chords to keep their length, so the sheet's tessellation refuses them.
    sheet = helix_sheet()
    assert len(tessellate(sheet).positions) // 3 < 1024
    document = json.loads(sheet.model.serialize())
    moved = [v["value"] for v in document["vertices"] if v["value"] and v["value"]["point"][2] == 3.5]
    assert len(moved) == 1
    moved[0]["point"][2] = 1e5
    try:
        model = tolm.core.Model.deserialize(json.dumps(document))
    except ValueError as error:
        pytest.skip(f"the load checks refuse the moved corner: {error}")
    (loaded,) = model.sheets()
    with pytest.raises(ValueError, match=r"^edge EdgeKey\(\d+v\d+\) could not be tessellated: the mesh would exceed"):
        tessellate(loaded)


def test_a_disc_too_wide_for_its_area_is_refused():
    # The ring's area overflows: no orientation test can be trusted. Before,
    # a bridge grid of 4096 × 4096 cells (384 MB) was made for its 64 points
    # first. The builder refuses such a disc, so none reaches the mesher.
    with pytest.raises(ValueError) as refused:
        faces.circle(1e200)
    assert str(refused.value) == "circle area is above the largest double: doubles cannot carry it"
    # The widest disc the builder makes still meshes.
    disc = faces.circle(1e150)
    assert len(tessellate(disc).indices) > 0
