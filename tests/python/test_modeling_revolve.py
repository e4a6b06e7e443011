"""tolm.core.modeling.revolve: edges turned into faces (discs, annuli, bands,
cones, spheres, tori), profiles into sheets of walls and faces into solids,
measured against Pappus; the refusals of bad angles, axes and shapes that
meet the axis, with the inputs left unchanged."""

import math

import pytest

from tolm.core import Axis, Model, Plane, Point, Vector, measurement
from tolm.core.modeling import edges, faces, profiles, revolve, solids

PI, NAN, INF = math.pi, math.nan, math.inf
Z = Axis(Point(0, 0, 0), Vector(0, 0, 1))


def xz(x=0.0, z=0.0):
    """The world xz plane moved to (x, 0, z), its y axis along world z."""
    return Plane(Point(x, 0, z), Vector(1, 0, 0), Vector(0, -1, 0))


def polygon_xz(corners):
    return faces.polygon([(x, 0, z) for x, z in corners])


def volume(solid):
    return measurement.solid_properties(solid).amount


def area(face):
    return measurement.face_properties(face).amount


def test_registration_order_and_docstrings():
    assert revolve.__all__ == ["edge", "profile", "face"]
    for function, signature, doc in [
        (revolve.edge, "(edge, axis, angle)", "Revolves an edge around an axis to make one face."),
        (revolve.profile, "(profile, axis, angle)", "Revolves a profile around an axis to make a sheet."),
        (revolve.face, "(face, axis, angle)", "Revolves a face around an axis to make a solid."),
    ]:
        assert function.__text_signature__ == signature
        assert function.__doc__ == doc


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize(
    "make, expected",
    [
        (lambda k: edges.line((0, 0, 0), (k, 0, 0)), lambda k: PI * k * k),  # disc
        (lambda k: edges.line((k, 0, 0), (2 * k, 0, 0)), lambda k: 3 * PI * k * k),  # annulus
        (lambda k: edges.line((k, 0, 0), (k, 0, k)), lambda k: 2 * PI * k * k),  # band
        (lambda k: edges.line((k, 0, 0), (0, 0, k)), lambda k: PI * k * math.sqrt(2) * k),  # cone
        (lambda k: edges.arc(xz(), k, -PI / 2, PI / 2), lambda k: 4 * PI * k * k),  # sphere
        (lambda k: edges.circle(xz(3 * k), k), lambda k: 4 * PI * PI * 3 * k * k),  # torus 4π²Rr
    ],
)
def test_full_turns_of_edges_have_their_areas(make, expected, scale):
    face = revolve.edge(make(scale), Z, 2 * PI)
    assert area(face) == pytest.approx(expected(scale), rel=1e-6)


@pytest.mark.parametrize("angle", [2 * PI, 7.0, INF, 2 * PI - 1e-10])
def test_angles_from_a_full_turn_up_make_full_turns(angle):
    face = revolve.edge(edges.line((1, 0, 0), (1, 0, 1)), Z, angle)
    assert area(face) == pytest.approx(2 * PI, rel=1e-9)


def test_a_partial_turn_of_an_edge():
    face = revolve.edge(edges.line((1, 0, 0), (1, 0, 2)), Z, PI / 2)
    assert area(face) == pytest.approx(PI, rel=1e-9)
    assert len(face.edges()) == 4


RECTANGLE = [(2, 0), (3, 0), (3, 1), (2, 1)]
TRAPEZOID = [(2, 0), (4, 0), (3, 1), (2, 1)]  # a frustum ring: 37π/3 − 4π in a full turn


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("angle", [PI / 2, PI, 2 * PI])
@pytest.mark.parametrize(
    "make, full_volume",
    [
        (lambda k: polygon_xz([(x * k, z * k) for x, z in RECTANGLE]), 2.5 * 2 * PI),
        (lambda k: polygon_xz([(x * k, z * k) for x, z in TRAPEZOID]), 25 * PI / 3),
        (lambda k: faces.circle(k, xz(3 * k)), 6 * PI * PI),
        (lambda k: faces.annulus(2 * k, k, xz(4 * k)), 24 * PI * PI),
        # A square ring of area 12 about radius 4.
        (lambda k: faces.polygon_with_holes([(x * k, 0, z * k) for x, z in [(2, 0), (6, 0), (6, 4), (2, 4)]],
                                            [[(x * k, 0, z * k) for x, z in [(3, 1), (5, 1), (5, 3), (3, 3)]]], xz()),
         12 * 4 * 2 * PI),
    ],
)
def test_volumes_of_revolved_faces_are_those_of_pappus(make, full_volume, angle, scale):
    solid = revolve.face(make(scale), Z, angle)
    assert volume(solid) == pytest.approx(full_volume * angle / (2 * PI) * scale**3, rel=1e-6)


# The first corner's side of a part turn once took the circle's other arc
# (the rest of the turn): the solid's volume stayed right, but the cap's mesh
# and every Boolean that cut that edge read the wrong arc.
PART_TURNS = [
    ([(0.68, 0), (1.4, 0), (1.38, 1.45), (0.68, 1.45)], 4.84),
    (TRAPEZOID, 1.0),
    ([(1, 0), (2, 0), (2, 1)], 2.0),
]


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("motion", ["in place", "moved"])
@pytest.mark.parametrize("corners, angle", PART_TURNS)
def test_every_side_of_a_part_turn_spans_the_turn(corners, angle, motion, scale, tmp_path):
    import boolean_cases as cases
    import boolean_peer as peer
    import peer_solids

    rigid = peer_solids.MOTIONS[motion]
    frame = tuple(f.as_tuple() for f in (rigid.apply(Point(0, 0, 0)), rigid.apply_vector(Vector(1, 0, 0)),
                                         rigid.apply_vector(Vector(0, 1, 0))))  # fmt: skip
    unit = cases.revolved(corners, angle, frame)
    solid = cases.ours(cases.revolved([(r * scale, h * scale) for r, h in corners], angle, frame))
    axis = cases.cross(frame[1], frame[2])
    circles = [edge for edge in solid.edges() if "Circle" in repr(edge.curve)]
    assert len(circles) == len(corners)
    for edge in circles:
        offset = [c - o for c, o in zip(edge.start.point.as_tuple(), frame[0])]
        radius = math.sqrt(sum(c * c for c in cases.cross(offset, axis)))
        assert edge.length == pytest.approx(radius * angle, rel=1e-9)
    assert volume(solid) / scale**3 == pytest.approx(peer.volume(peer.shape(unit)), rel=1e-6)
    assert peer_solids.reads_back_valid(solid, tmp_path / "turn.step")


# A tilted axis off the origin, for the check under a rigid motion.
TILTED = (Point(0.3, -0.7, 1.1), Vector(0.0, -0.6, 0.8), Vector(1.0, 0.0, 0.0))


def placed(local, motion):
    """A point given about the z axis, moved so that z becomes the motion's axis."""
    if motion is None:
        return local
    origin, z_dir, x_dir = motion
    y_dir = Vector(z_dir.y * x_dir.z - z_dir.z * x_dir.y, z_dir.z * x_dir.x - z_dir.x * x_dir.z,
                   z_dir.x * x_dir.y - z_dir.y * x_dir.x)
    x, y, z = local
    return tuple(getattr(origin, c) + x * getattr(x_dir, c) + y * getattr(y_dir, c) + z * getattr(z_dir, c)
                 for c in "xyz")


@pytest.mark.parametrize("moved", [False, True], ids=["on z", "tilted"])
@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("angle", [PI / 2, 4.3])
def test_the_circles_of_a_partial_turn_cover_the_swept_arc(angle, scale, moved):
    # Each side of a wall got its circle through the source point turning with
    # the sweep, whatever the direction its edge runs: the circle at the start
    # of the first wall (here the inner one at the floor) then covered the rest
    # of the turn, and a Boolean that reused that edge measured a face too big.
    motion = TILTED if moved else None
    axis = Axis(Point(*placed((0, 0, 0), motion)), motion[1] if moved else Vector(0, 0, 1))
    face = faces.polygon([placed((x * scale, 0, z * scale), motion) for x, z in RECTANGLE])
    solid = revolve.face(face, axis, angle)
    circles = [e for e in solid.edges() if type(e.curve).__name__ == "Circle"]
    assert len(circles) == 4
    for edge in circles:
        assert edge.length == pytest.approx(edge.curve.radius * angle, rel=1e-9)
        # The middle of the arc sits half way round the turn.
        centroid = measurement.edge_properties(edge).centroid
        local = [centroid.x, centroid.y, centroid.z]
        if moved:
            origin, z_dir, x_dir = motion
            offset = [local[i] - getattr(origin, c) for i, c in enumerate("xyz")]
            y_dir = placed((0, 1, 0), (Point(0, 0, 0), z_dir, x_dir))
            local = [sum(offset[i] * d[i] for i in range(3)) for d in ((x_dir.x, x_dir.y, x_dir.z), y_dir)]
        assert math.atan2(local[1], local[0]) == pytest.approx(angle / 2, abs=1e-9)


@pytest.mark.parametrize(
    "make",
    [
        lambda: faces.annulus(2, 1, xz(4)),
        lambda: faces.polygon_with_holes([(2, 0, 0), (6, 0, 0), (6, 0, 4), (2, 0, 4)],
                                         [[(3, 0, 1), (5, 0, 1), (5, 0, 3), (3, 0, 3)]], xz()),
    ],
)
def test_a_full_turn_of_a_face_with_a_hole_has_two_shells(make):
    face = make()
    for source in (face, face.reversed()):
        solid = revolve.face(source, Z, 2 * PI)
        assert len(solid.shells()) == 2
        # The ring of the hole is hollow: the solid measures less than its outer ring.
        assert volume(solid) == pytest.approx(measurement.face_properties(face).amount * 2 * PI * 4, rel=1e-9)
        # A load runs the commit's boundary checks: the join of the shells passes them again.
        text = solid.model.serialize()
        assert Model.deserialize(text).serialize() == text


@pytest.mark.parametrize("angle", [PI / 2, 2 * PI])
def test_a_face_and_its_reverse_give_the_same_solid(angle):
    face = polygon_xz(RECTANGLE)
    for source in (face, face.reversed()):
        solid = revolve.face(source, Z, angle)
        assert volume(solid) == pytest.approx(2.5 * angle, rel=1e-9)
        centroid = measurement.solid_properties(solid).centroid.as_tuple()
        if angle < 2 * PI:
            # Turning right-handed about +z carries the xz face towards +y.
            assert centroid[1] > 0


def test_a_full_turn_keeps_nothing_of_the_source_face():
    solid = revolve.face(polygon_xz(RECTANGLE), Z, 2 * PI)
    model = solid.model
    # Four bands, each two circles with a vertex and a cut: 8 darts apiece,
    # and no face, profile, vertex or dart left of the rectangle.
    assert len(model.faces()) == 4 and model.dart_count == 32
    assert len(model.vertices()) == 4 and len(model.profiles()) == 8


@pytest.mark.parametrize(
    "make, angle, walls, edges_count",
    [
        # The copied profile's edges stay beside the walls; walls share their sides.
        (lambda: profiles.polygon([(2, 0, 0), (3, 0, 0), (3, 0, 1)]), PI, 3, 3 + 3 * 4 - 3),
        (lambda: profiles.polyline([(2, 0, 0), (3, 0, 0), (3, 0, 1)]), PI, 2, 2 + 2 * 4 - 1),
        (lambda: profiles.polygon([(2, 0, 0), (3, 0, 0), (3, 0, 1)]), 2 * PI, 3, 3 + 3),
        (lambda: profiles.polygon([(2, 0, 0), (3, 0, 0), (3, 0, 1)]), 7, 3, 3 + 3),
    ],
)
def test_profiles_turn_into_sheets_beside_their_copy(make, angle, walls, edges_count):
    profile = make()
    sheet = revolve.profile(profile, Z, angle)
    assert len(sheet.faces()) == walls
    assert len(sheet.model.edges()) == edges_count
    # One loop profile per wall, or two circles per band, and the copy.
    assert len(sheet.model.profiles()) == (walls if angle < 2 * PI else 2 * walls) + 1
    assert measurement.sheet_properties(sheet).amount > 0


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: revolve.edge(edges.line((1, 0, 0), (1, 0, 1)), Z, -1), "revolve angle must be positive, got -1"),
        (lambda: revolve.edge(edges.line((1, 0, 0), (1, 0, 1)), Z, 0), "revolve angle must be positive, got 0"),
        (lambda: revolve.edge(edges.line((1, 0, 0), (1, 0, 1)), Z, -0.0), "revolve angle must be positive, got -0"),
        (lambda: revolve.edge(edges.line((1, 0, 0), (1, 0, 1)), Z, NAN), "revolve angle must be positive, got NaN"),
        (lambda: revolve.edge(edges.line((1, 0, 0), (1, 0, 1)), Z, -NAN), "revolve angle must be positive, got NaN"),
        (lambda: revolve.face(polygon_xz(RECTANGLE), Z, -INF), "revolve angle must be positive, got -inf"),
        (lambda: revolve.profile(profiles.polygon([(2, 0, 0), (3, 0, 0), (3, 0, 1)]), Z, 0),
         "revolve angle must be positive, got 0"),
        (lambda: revolve.face(polygon_xz(RECTANGLE), Axis(Point(0, 0, 0), Vector(0, 0, 0)), 1),
         "revolve axis must have a finite origin and a non-zero finite direction"),
        (lambda: revolve.edge(edges.line((1, 0, 0), (1, 0, 1)), Axis(Point(INF, 0, 0), Vector(0, 0, 1)), 1),
         "revolve axis must have a finite origin and a non-zero finite direction"),
        (lambda: revolve.edge(edges.line((0, 0, 0), (0, 0, 1)), Z, 2 * PI),
         "Edge EdgeKey(1v1) lies on the revolution axis and sweeps no area"),
        (lambda: revolve.edge(edges.line((-1, 0, 0), (1, 0, 1)), Z, 2 * PI),
         "Edge EdgeKey(1v1) touches the revolution axis; apex faces are not supported yet"),
        (lambda: revolve.face(polygon_xz([(-1, 0), (1, 0), (1, 1), (-1, 1)]), Z, PI),
         "Edge EdgeKey(1v1) touches the revolution axis; apex faces are not supported yet"),
        (lambda: revolve.face(polygon_xz([(0, 0), (1, 0), (1, 1)]), Z, PI),
         "Edge EdgeKey(1v1) touches the revolution axis; apex faces are not supported yet"),
        (lambda: revolve.profile(profiles.polygon([(0, 0, 0), (1, 0, 0), (1, 0, 1)]), Z, PI),
         "Edge EdgeKey(1v1) touches the revolution axis; apex faces are not supported yet"),
        (lambda: revolve.profile(profiles.polyline([(2, 0, 0), (3, 0, 0), (3, 1, 1), (2, 5, 3)]), Z, PI),
         "The provided profile is not planar"),
    ],
)
def test_refusals_and_their_texts(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize("make", [lambda: solids.sphere(1).faces()[0], lambda: solids.cylinder(1, 1).faces()[1]])
def test_faces_without_an_outer_loop_are_refused(make):
    # The face is copied alone first, so the text names the copy's key.
    with pytest.raises(ValueError) as raised:
        revolve.face(make(), Axis(Point(10, 0, 0), Vector(0, 0, 1)), 1.0)
    assert str(raised.value) == "face FaceKey(1v1) has no outer loop to revolve"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: revolve.edge(faces.circle(1), Z, 1), "argument 'edge': "),
        (lambda: revolve.face(edges.line((1, 0, 0), (1, 0, 1)), Z, 1), "argument 'face': "),
        (lambda: revolve.profile(faces.circle(1), Z, 1), "argument 'profile': "),
        (lambda: revolve.face(faces.circle(1), (0, 0, 1), 1), "argument 'axis': "),
        (lambda: revolve.face(faces.circle(1), Z, "1"), "argument 'angle': "),
        (lambda: revolve.face(faces.circle(1), Z), "angle"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert message in str(raised.value)


@pytest.mark.parametrize(
    "make, call",
    [
        (lambda: edges.line((1, 0, 0), (1, 0, 1)), lambda shape, angle: revolve.edge(edge=shape, axis=Z, angle=angle)),
        (lambda: polygon_xz(RECTANGLE), lambda shape, angle: revolve.face(face=shape, axis=Z, angle=angle)),
        (lambda: profiles.polygon([(2, 0, 0), (3, 0, 0), (3, 0, 1)]),
         lambda shape, angle: revolve.profile(profile=shape, axis=Z, angle=angle)),
    ],
)
def test_keywords_and_the_inputs_left_unchanged(make, call):
    shape = make()
    before = shape.model.serialize()
    with pytest.raises(ValueError):
        call(shape, -1)
    for angle in (PI / 2, 2 * PI):
        result = call(shape, angle)
        assert result.model != shape.model
    assert shape.model.serialize() == before


def test_results_hold_only_what_the_turn_built():
    assert len(revolve.face(polygon_xz(RECTANGLE), Z, PI).model.faces()) == 6
    assert len(revolve.edge(edges.line((1, 0, 0), (1, 0, 1)), Z, PI).model.faces()) == 1


# The probe's handles are of its own classes, so its stale handles go through
# the probe's copy of the revolve functions, on an axis of its own classes.
@pytest.mark.parametrize(
    "kind, message",
    [("edge", "missing edge for 0"), ("profile", "missing profile for 0"), ("face", "missing face for FaceKey(1v2)")],
)
def test_a_stale_handle_is_refused(probe, kind, message):
    stale = probe.stale_handle(kind)
    axis = probe.Axis(probe.Point(10, 0, 0), probe.Vector(0, 0, 1))
    with pytest.raises(ValueError) as raised:
        getattr(probe, kind)(stale, axis, 1.0)
    assert str(raised.value) == message
    # The live entity of the same model still turns.
    live = getattr(stale.model, f"{kind}s")()[0]
    assert getattr(probe, kind)(live, axis, 1.0) is not None
