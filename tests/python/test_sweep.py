"""tolm.core.modeling.sweep: SweepOptions and the sweeps of a face along an
edge or a profile: straight and bent solids with their counts and volumes,
the junction transitions, the refusals with their texts, the argument errors
and the inputs left unchanged."""

import json
import math

import pytest

from tolm.core import Axis, Model, Plane, Point, Vector, measurement
from tolm.core.modeling import edges, faces, profiles, solids, sweep

PI = math.pi
Y_AXIS = Axis(Point(0, 0, 0), Vector(0, 1, 0))


def volume(solid):
    return measurement.solid_properties(solid).amount


def counts(solid):
    return (solid.face_count, solid.edge_count, solid.vertex_count)


def square_at(x0, y0, side=1.0, scale=1.0):
    x0, y0, side = x0 * scale, y0 * scale, side * scale
    return faces.polygon([(x0, y0, 0), (x0 + side, y0, 0), (x0 + side, y0 + side, 0), (x0, y0 + side, 0)])


def quarter_arc(radius):
    """The quarter of the circle about the y axis from (r, 0, 0) to (0, 0, r),
    leaving its start along +z."""
    return edges.arc(Plane(Point(0, 0, 0), Vector(1, 0, 0), Vector(0, -1, 0)), radius, 0.0, PI / 2)


L_SPINE = [(0, 0, 0), (0, 0, 5), (5, 0, 5)]


# ---- SweepOptions -----------------------------------------------------------


def test_registration_signatures_and_docstrings():
    assert sweep.__all__ == ["SweepOptions", "extrude_profile", "extrude_face", "face_along_edge", "face_along_profile"]
    assert sweep.SweepOptions.__module__ == "tolm.modeling.sweep"
    assert sweep.SweepOptions.__text_signature__ == (
        '(frame="parallel", axis=None, transition="smooth", samples_per_segment=8)'
    )
    assert sweep.SweepOptions.__doc__ == "Frame transport, junction transition, and curved-spine resolution."
    assert sweep.face_along_edge.__text_signature__ == "(face, spine, options=None)"
    assert sweep.face_along_edge.__doc__ == "Sweeps a face along one edge."
    assert sweep.face_along_profile.__text_signature__ == "(face, spine, options=None)"
    assert sweep.face_along_profile.__doc__ == "Sweeps a face along an open or closed profile."
    # Nothing can be read back.
    assert [name for name in dir(sweep.SweepOptions()) if not name.startswith("_")] == []


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"frame": "axial"}, "axial sweep frame requires an axis"),
        ({"frame": "frenet", "axis": Y_AXIS}, "an axis can only be supplied for the axial sweep frame"),
        ({"axis": Y_AXIS}, "an axis can only be supplied for the axial sweep frame"),
        ({"frame": "Parallel"}, "unknown sweep frame Parallel; expected parallel, frenet, or axial"),
        ({"frame": "twisted", "axis": Y_AXIS}, "unknown sweep frame twisted; expected parallel, frenet, or axial"),
        ({"frame": "axial", "transition": "sharp"}, "axial sweep frame requires an axis"),
        (
            {"frame": "axial", "axis": Y_AXIS, "transition": "sharp"},
            "unknown sweep transition sharp; expected smooth, straight, or rounded",
        ),
        ({"transition": " smooth"}, "unknown sweep transition  smooth; expected smooth, straight, or rounded"),
        ({"samples_per_segment": 4097}, "samples_per_segment must be at most 4096, got 4097"),
        ({"samples_per_segment": 2**64 - 1}, "samples_per_segment must be at most 4096, got 18446744073709551615"),
        ({"samples_per_segment": 10**9}, "samples_per_segment must be at most 4096, got 1000000000"),
    ],
)
def test_options_refuse_with_their_texts(kwargs, message):
    with pytest.raises(ValueError) as raised:
        sweep.SweepOptions(**kwargs)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "kwargs, kind, message",
    [
        ({"frame": None}, TypeError, "argument 'frame': 'NoneType' object cannot be converted to 'PyString'"),
        ({"transition": None}, TypeError, "argument 'transition': 'NoneType' object cannot be converted to 'PyString'"),
        ({"frame": b"parallel"}, TypeError, "argument 'frame': 'bytes' object cannot be converted to 'PyString'"),
        ({"axis": (0, 0, 1)}, TypeError, "argument 'axis': 'tuple' object cannot be converted to 'Axis'"),
        (
            {"samples_per_segment": 2.0},
            TypeError,
            "argument 'samples_per_segment': 'float' object cannot be interpreted as an integer",
        ),
        ({"samples_per_segment": -1}, OverflowError, None),
        ({"samples_per_segment": 2**64}, OverflowError, None),
    ],
)
def test_options_argument_errors(kwargs, kind, message):
    with pytest.raises(kind) as raised:
        sweep.SweepOptions(**kwargs)
    assert type(raised.value) is kind
    if message is not None:
        assert str(raised.value) == message


def test_options_accept_every_word_and_the_sample_bounds():
    for frame in ("parallel", "frenet"):
        for transition in ("smooth", "straight", "rounded"):
            sweep.SweepOptions(frame, None, transition, 0)
    sweep.SweepOptions(frame="axial", axis=Y_AXIS, samples_per_segment=4096)
    sweep.SweepOptions("parallel", samples_per_segment=True)


# ---- Straight sweeps --------------------------------------------------------


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize(
    "make, faces_count, area",
    [
        (lambda k: faces.square(k), 6, 1.0),
        (lambda k: faces.circle(k), 3, PI),
        (lambda k: faces.annulus(2 * k, k), 4, 3 * PI),
    ],
)
def test_straight_sweeps_are_prisms(make, faces_count, area, scale):
    solid = sweep.face_along_edge(make(scale), edges.line((0, 0, 0), (0, 0, 5 * scale)))
    assert solid.face_count == faces_count
    assert volume(solid) == pytest.approx(5 * area * scale**3, rel=1e-9)


def test_a_square_along_z_has_the_prism_counts():
    solid = sweep.face_along_edge(faces.square(1.0), edges.line((0, 0, 0), (0, 0, 5)))
    assert counts(solid) == (6, 12, 8)
    assert volume(solid) == pytest.approx(5.0, rel=1e-12)
    low = min(v.point.as_tuple()[2] for v in solid.vertices())
    high = max(v.point.as_tuple()[2] for v in solid.vertices())
    assert (low, high) == pytest.approx((0.0, 5.0))


# ---- Bent sweeps ------------------------------------------------------------


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("samples, tolerance", [(8, 1e-3), (64, 1e-6)])
@pytest.mark.parametrize(
    "options",
    [
        lambda n: sweep.SweepOptions(samples_per_segment=n),
        lambda n: sweep.SweepOptions("frenet", samples_per_segment=n),
        lambda n: sweep.SweepOptions("axial", Y_AXIS, samples_per_segment=n),
    ],
    ids=["parallel", "frenet", "axial"],
)
def test_a_square_along_a_quarter_arc_follows_pappus(options, samples, tolerance, scale):
    solid = sweep.face_along_edge(square_at(2.5, -0.5, scale=scale), quarter_arc(3.0 * scale), options(samples))
    assert solid.face_count == 6
    # Area 1, centroid 3 from the axis, a quarter turn.
    assert volume(solid) == pytest.approx(1.5 * PI * scale**3, abs=tolerance * scale**3)


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
def test_an_l_spine_mitred_and_rounded(scale):
    spine = profiles.polyline([tuple(c * scale for c in p) for p in L_SPINE])
    mitred = sweep.face_along_profile(
        square_at(-0.5, -0.5, scale=scale), spine, sweep.SweepOptions(transition="straight")
    )
    assert mitred.face_count == 10
    assert volume(mitred) == pytest.approx(10.0 * scale**3, rel=1e-9)
    # Outside the turn, touching its axis along one edge: that edge sweeps no
    # wall through the turn, its two neighbours close in poles.
    rounded = sweep.face_along_profile(
        square_at(-1.0, 0.0, scale=scale), spine, sweep.SweepOptions(transition="rounded")
    )
    assert rounded.face_count == 13
    assert volume(rounded) == pytest.approx((10.0 + PI / 4) * scale**3, rel=1e-9)


# ---- Refusals ---------------------------------------------------------------


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda: sweep.face_along_edge(faces.square(1.0), edges.circle(Plane(Point(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0)), 3.0)),
            "the spine closes, and a sweep round a closed spine has no ends to cap",
        ),
        (
            lambda: sweep.face_along_profile(faces.square(1.0), profiles.polygon([(0, 0, 0), (0, 0, 5), (5, 0, 5)])),
            "the spine closes, and a sweep round a closed spine has no ends to cap",
        ),
        (
            lambda: sweep.face_along_profile(square_at(-0.5, -0.5), profiles.polyline(L_SPINE)),
            "the spine turns 1.5707963267948966 radians at junction 1",
        ),
        (
            lambda: sweep.face_along_edge(faces.square(1.0), edges.line((0, 0, 0), (5, 0, 0))),
            "the section normal is not parallel to the spine's first tangent",
        ),
        (
            lambda: sweep.face_along_edge(
                faces.square(1.0),
                edges.line((0, 0, 0), (5, 0, 0)),
                sweep.SweepOptions("axial", Axis(Point(0, 0, -10), Vector(0, 1, 0))),
            ),
            "the section lies along the spine and sweeps no volume",
        ),
        (
            lambda: sweep.face_along_edge(
                faces.square(1.0), edges.line((0, 0, 0), (0, 0, 5)), sweep.SweepOptions("frenet")
            ),
            "a Frenet sweep needs curvature, and the spine is straight at fraction 0",
        ),
        (
            lambda: sweep.face_along_edge(
                faces.square(1.0),
                edges.line((0, 0, 0), (0, 0, 5)),
                sweep.SweepOptions("axial", Axis(Point(0, 0, 0), Vector(0, 0, 1))),
            ),
            "the spine meets the sweep axis at fraction 0",
        ),
        (
            lambda: sweep.face_along_profile(
                square_at(-0.5, -0.5), profiles.polyline([(0, 0, 0), (0, 0, 5), (0, 0, 1)]), sweep.SweepOptions(transition="rounded")
            ),
            "the spine reverses direction between fractions 0 and 1",
        ),
    ],
)
def test_refusals_and_their_texts(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "x0, message",
    [
        (-0.5, r"^edge EdgeKey\(\d+v\d+\) crosses or returns to the axis it is turned about$"),
        (0.5, r"^edge EdgeKey\(\d+v\d+\) lies inside the turn, so the rounded transition would self-intersect$"),
    ],
)
def test_a_section_across_or_inside_a_rounded_turn_is_refused(x0, message):
    with pytest.raises(ValueError, match=message):
        sweep.face_along_profile(square_at(x0, -0.5), profiles.polyline(L_SPINE), sweep.SweepOptions(transition="rounded"))


@pytest.mark.parametrize("degrees, accepted", [(0.002, True), (0.003, False)])
def test_the_section_may_lean_a_little_off_the_spine(degrees, accepted):
    a = math.radians(degrees)
    spine = edges.line((0, 0, 0), (5 * math.sin(a), 0, 5 * math.cos(a)))
    if accepted:
        assert volume(sweep.face_along_edge(faces.square(1.0), spine)) > 0
    else:
        with pytest.raises(ValueError, match="^the section normal is not parallel"):
            sweep.face_along_edge(faces.square(1.0), spine)
    # The axial frame only needs the section to sweep a volume.
    assert volume(sweep.face_along_edge(square_at(2.0, 0.0), spine, sweep.SweepOptions("axial", Axis(Point(-5, 0, 0), Vector(0, 1, 0))))) > 0


# ---- Handles and inputs -----------------------------------------------------


def test_the_edge_runs_its_own_way_whatever_handle_holds_it():
    edge = edges.line((0, 0, 0), (0, 0, 5))
    section = faces.square(1.0)
    ahead = sweep.face_along_edge(section, edge)
    behind = sweep.face_along_edge(section, edge.reversed())
    assert sorted(v.point.as_tuple() for v in ahead.vertices()) == sorted(v.point.as_tuple() for v in behind.vertices())
    assert volume(ahead) == pytest.approx(volume(behind))


def test_inputs_stay_unchanged_and_results_stand_on_new_models():
    section = faces.circle(1.0)
    spine = profiles.polyline(L_SPINE)
    before = (section.model.serialize(), spine.model.serialize())
    solid = sweep.face_along_profile(section, spine, sweep.SweepOptions(transition="straight", samples_per_segment=3))
    assert (section.model.serialize(), spine.model.serialize()) == before
    assert solid.model is not section.model and solid.model is not spine.model
    assert len(solid.model.solids()) == 1
    # A refused call leaves them unchanged too.
    with pytest.raises(ValueError):
        sweep.face_along_profile(section, spine)
    assert (section.model.serialize(), spine.model.serialize()) == before


def test_the_spine_may_be_an_edge_of_the_face_itself():
    section = faces.polygon([(0, 0, 0), (0, 0, 2), (0, 3, 2)])
    edge = [e for e in section.edges() if e.length == pytest.approx(2.0)][0]
    before = section.model.serialize()
    # Its first tangent lies in the section's plane: the sweep is refused,
    # and the face's model is unchanged.
    with pytest.raises(ValueError, match="^the section normal is not parallel"):
        sweep.face_along_edge(section, edge)
    assert section.model.serialize() == before


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: sweep.face_along_edge(faces.square(1.0), edges.line((0, 0, 0), (0, 0, 1)), {}),
         "argument 'options': 'dict' object cannot be converted to 'SweepOptions'"),
        (lambda: sweep.face_along_edge(faces.square(1.0), profiles.polyline(L_SPINE)),
         "argument 'spine': 'Profile' object cannot be converted to 'Edge'"),
        (lambda: sweep.face_along_profile(faces.square(1.0), edges.line((0, 0, 0), (0, 0, 1))),
         "argument 'spine': 'Edge' object cannot be converted to 'Profile'"),
        (lambda: sweep.face_along_profile(None, profiles.polyline(L_SPINE)),
         "argument 'face': 'NoneType' object cannot be converted to 'Face'"),
        (lambda: sweep.face_along_edge(faces.square(1.0)),
         "face_along_edge() missing 1 required positional argument: 'spine'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_keywords_and_defaults():
    section = faces.square(1.0)
    spine = edges.line((0, 0, 0), (0, 0, 2))
    by_keyword = sweep.face_along_edge(options=None, spine=spine, face=section)
    by_default = sweep.face_along_edge(section, spine, sweep.SweepOptions())
    assert volume(by_keyword) == pytest.approx(volume(by_default)) == pytest.approx(2.0)


@pytest.mark.parametrize(
    "extrude",
    [
        lambda d: sweep.extrude_face(faces.square(1.0), d),
        lambda d: sweep.extrude_profile(profiles.square(1.0), d),
    ],
    ids=["face", "profile"],
)
def test_an_extrusion_whose_squared_length_overflows_rises_by_its_length(extrude):
    shape = extrude(Vector(0, 0, 1e200))
    rising = [e for e in shape.edges() if e.length > 2]
    assert len(rising) == 4
    for edge in rising:
        assert type(edge.curve).__name__ == "Line"
        assert edge.length == pytest.approx(1e200)
        ends = sorted(v.point.as_tuple()[2] for v in edge.vertices())
        assert ends == pytest.approx([0.0, 1e200])
        assert all(math.isfinite(c) for v in edge.vertices() for c in v.point.as_tuple())


HELIX = {
    "Helix": {
        "frame": {"origin": [0, 0, 0], "x_dir": [1, 0, 0], "y_dir": [0, 1, 0], "z_dir": [0, 0, 1]},
        "radius": 1.0,
        "pitch": 0.0,
    }
}


def with_first_edge_curve(shape, curve):
    """The shape's model read back with its first edge's curve replaced, as
    a model text from elsewhere may hold it."""
    text = json.loads(shape.model.serialize())
    next(e for e in text["edges"] if e["value"] is not None)["value"]["curve"] = curve
    return Model.deserialize(json.dumps(text))


@pytest.mark.parametrize(
    "spine_curve, message",
    [
        # Stands still at its start: two equal first control points.
        (
            {"Nurbs": {"degree": 2, "control_points": [[0, 0, 0, 1], [0, 0, 0, 1], [0, 0, 5, 1]], "knots": [0, 0, 0, 1, 1, 1]}},
            "the spine has no direction at fraction 0",
        ),
        # Rises and falls back: the vertex at z = 5 sits where it turns.
        (
            {"Nurbs": {"degree": 2, "control_points": [[0, 0, 0, 1], [0, 0, 5, 1], [0, 0, 0.5, 1]], "knots": [0, 0, 0, 1, 1, 1]}},
            "the spine has no direction at fraction 1",
        ),
        (
            {"Helix": dict(HELIX["Helix"], pitch=1.0)},
            "the section normal is not parallel to the spine's first tangent",
        ),
    ],
)
def test_spines_read_from_model_text_are_refused_with_sweep_texts(spine_curve, message):
    spine = with_first_edge_curve(edges.line((0, 0, 0), (0, 0, 5)), spine_curve).edges()[0]
    with pytest.raises(ValueError) as raised:
        sweep.face_along_edge(faces.square(1.0), spine)
    assert str(raised.value) == message


def test_a_helix_section_edge_has_no_nurbs_form():
    section = with_first_edge_curve(faces.square(1.0), HELIX).faces()[0]
    with pytest.raises(ValueError, match=r"^edge EdgeKey\(\d+v\d+\) has no NURBS form to sweep$"):
        sweep.face_along_edge(section, edges.line((0, 0, 0), (0, 0, 5)))


@pytest.mark.parametrize("make", [lambda: solids.sphere(1.0).faces()[0], lambda: solids.cylinder(1.0, 2.0).faces()[0]])
def test_faces_without_an_outer_loop_name_no_section(make):
    face = next(f for f in [make()] + list(make().model.faces()) if type(f.surface).__name__ in ("Sphere", "Cylinder"))
    with pytest.raises(ValueError, match="^a face with no outer loop names no section$"):
        sweep.face_along_edge(face, edges.line((0, 0, 0), (0, 0, 5)))


def test_a_long_wall_round_a_disc_meshes_to_its_area():
    length = 60.0
    solid = sweep.face_along_edge(faces.circle(1.0), edges.line((0, 0, 0), (0, 0, length)))
    wall = next(f for f in solid.faces() if type(f.surface).__name__ == "NurbsSurface")
    assert measurement.face_properties(wall).amount == pytest.approx(2 * PI * length, rel=1e-12)


@pytest.mark.parametrize(
    "section, spine, axis, message",
    [
        # The section turns about an axis that crosses it: its far part
        # moves backwards and the walls would fold through each other.
        (
            lambda: faces.polygon_with_holes(
                [(-2, -2, 0), (2, -2, 0), (2, 2, 0), (-2, 2, 0)], [[(-1, -1, 0), (-1, 1, 0), (1, 1, 0), (1, -1, 0)]]
            ),
            lambda: edges.line((0, 0, 0), (0, 0, -1)),
            Axis(Point(-0.8630554952142226, -0.053573639548670116, -0.5), Vector(-0.18832216071210262, -0.81364700912739, 0)),
            r"^edge EdgeKey\(\d+v\d+\) crosses or returns to the axis it is turned about$",
        ),
        # Far from the axis the frame barely turns: the second leg drags the
        # section along its own plane.
        (
            lambda: faces.square(0.25),
            lambda: profiles.polyline([(0, 0, 0), (0, 0, 1), (0, 1, 0)]),
            Axis(Point(-1e300, 0, 0), Vector(0, 1, 0)),
            "^the section lies along the spine and sweeps no volume$",
        ),
    ],
)
def test_axial_sweeps_that_fold_or_lie_along_the_spine_are_refused(section, spine, axis, message):
    sweep_of = sweep.face_along_profile if "Profile" in type(spine()).__name__ else sweep.face_along_edge
    with pytest.raises(ValueError, match=message):
        sweep_of(section(), spine(), sweep.SweepOptions("axial", axis))


def test_collinear_segments_are_no_turn():
    # Their unit tangents round apart: the arccosine of their dot product
    # measured a turn of 2.1e-8 radians.
    a = (-1.5215862405867015e-255, 1.0, 0.5)
    spine = profiles.polyline([(0, 0, 0), a, tuple(2 * c for c in a)])
    section = faces.polygon([(0, 0, 0), (1, 0, 0), (1, -0.5, 1), (0, -0.5, 1)])
    for transition in ("smooth", "straight", "rounded"):
        solid = sweep.face_along_profile(section, spine, sweep.SweepOptions(transition=transition))
        assert solid.face_count == 10
        assert volume(solid) > 0


@pytest.mark.parametrize("scale", [1e80, 1e150])
def test_walls_too_large_to_locate_points_on_are_refused(scale):
    k = scale
    section = faces.polygon([(2.5 * k, -0.5 * k, 0), (3.5 * k, -0.5 * k, 0), (3.5 * k, 0.5 * k, 0), (2.5 * k, 0.5 * k, 0)])
    with pytest.raises(ValueError, match=r"^skinning the swept wall of edge EdgeKey\(\d+v\d+\) failed$"):
        sweep.face_along_edge(section, quarter_arc(3 * k))
