"""tolm.core.modeling.loft: faces skinned into capped solids (frustums of
squares and circles, stacks, a square into a circle) and profiles into
sheets, measured against their closed forms at three scales; the refusals of
bad sections and degrees, with the inputs left unchanged."""

import math
import re

import pytest

from tolm.core import Axis, Model, Plane, Point, Vector, measurement
from tolm.core.modeling import edges, faces, loft, profiles, solids

PI = math.pi
SCALES = [1e-3, 1.0, 1e4]


def plane_at(z, x=0.0, y=0.0, turn=0.0, flipped=False):
    """The world xy plane moved to (x, y, z), turned about z; `flipped` turns
    its normal to -z."""
    return Plane(Point(x, y, z), Vector(math.cos(turn), math.sin(turn), 0), Vector(0, 0, -1 if flipped else 1))


def centred_square(side, z):
    return faces.square(side, plane_at(z, -side / 2, -side / 2))


def volume(solid):
    return measurement.solid_properties(solid).amount


def area(shape):
    return measurement.sheet_properties(shape).amount


def test_registration_order_and_docstrings():
    assert loft.__all__ == ["profiles", "faces"]
    for function, doc in [
        (loft.profiles, "Skins an ordered sequence of profiles into one sheet."),
        (loft.faces, "Skins an ordered sequence of faces into one solid, capped at both ends."),
    ]:
        assert function.__text_signature__ == "(sections, v_degree=None)"
        assert function.__doc__ == doc


@pytest.mark.parametrize("k", SCALES)
@pytest.mark.parametrize(
    "sections, v_degree, expected, face_count",
    [
        # Squares of sides a and b, h apart: h(a² + ab + b²)/3, either way up.
        (lambda k: [centred_square(2 * k, 0), centred_square(k, 3 * k)], None, lambda k: 7 * k ** 3, 6),
        (lambda k: [centred_square(k, 3 * k), centred_square(2 * k, 0)], None, lambda k: 7 * k ** 3, 6),
        # Circles: πr²h, and πh(r² + rR + R²)/3.
        (lambda k: [faces.circle(k), faces.circle(k, plane_at(2 * k))], None, lambda k: 2 * PI * k ** 3, 3),
        (lambda k: [faces.circle(k), faces.circle(2 * k, plane_at(k))], None, lambda k: 7 * PI * k ** 3 / 3, 3),
        # The same with the second frame turned, or reversed: the sections are
        # restarted to match and the caps still meet the band.
        (lambda k: [faces.circle(k), faces.circle(2 * k, plane_at(k, turn=PI / 2))], None,
         lambda k: 7 * PI * k ** 3 / 3, 3),
        (lambda k: [faces.circle(k), faces.circle(2 * k, plane_at(k, flipped=True))], None,
         lambda k: 7 * PI * k ** 3 / 3, 3),
        (lambda k: [faces.circle(k, plane_at(0, turn=PI)), faces.circle(2 * k, plane_at(k, turn=PI / 4, flipped=True))],
         None, lambda k: 7 * PI * k ** 3 / 3, 3),
        # Three unit squares; with v_degree=1, sides 2, 1, 2 give two frustums.
        (lambda k: [centred_square(k, 0), centred_square(k, k), centred_square(k, 2 * k)], None,
         lambda k: 2 * k ** 3, 6),
        (lambda k: [centred_square(2 * k, 0), centred_square(k, k), centred_square(2 * k, 2 * k)], 1,
         lambda k: 14 * k ** 3 / 3, 6),
    ],
    ids=["square frustum", "square frustum top down", "cylinder", "cone frustum", "turned frame",
         "reversed frame", "turned and reversed", "three squares", "ruled waist"],
)
def test_faces_loft_into_solids_with_their_volumes(sections, v_degree, expected, face_count, k):
    solid = loft.faces(sections(k), v_degree)
    assert volume(solid) == pytest.approx(expected(k), rel=1e-6)
    assert solid.face_count == face_count


def test_the_middle_face_stays_outside_the_solid():
    middle = centred_square(1, 1)
    solid = loft.faces([centred_square(1, 0), middle, centred_square(1, 2)])
    assert volume(solid) == pytest.approx(2, rel=1e-9)
    assert len(solid.model.faces()) == 7
    inside = {face.key for face in solid.faces()}
    outside = [face for face in solid.model.faces() if face.key not in inside]
    assert len(outside) == 1
    assert all(abs(p.z - 1) < 1e-12 for p in (v.point for v in outside[0].vertices()))
    # The input is untouched.
    assert len(middle.model.faces()) == 1


def test_a_square_into_a_circle_cuts_the_circle_cap_at_the_corners():
    solid = loft.faces([centred_square(2, 0), faces.circle(1, plane_at(1))])
    assert solid.face_count == 6
    top = [face for face in solid.faces() if all(abs(v.point.z - 1) < 1e-12 for v in face.vertices())]
    assert len(top) == 1
    assert len(top[0].edges()) == 4


@pytest.mark.parametrize("k", SCALES)
def test_profiles_loft_into_sheets(k):
    tube = loft.profiles([profiles.square(k), profiles.square(k, plane_at(2 * k))])
    assert len(tube.faces()) == 4
    assert area(tube) == pytest.approx(8 * k * k, rel=1e-9)
    assert not tube.is_closed
    band = loft.profiles([profiles.polyline([(0, 0, 0), (k, 0, 0)]), profiles.polyline([(0, 0, k), (k, 0, k)])])
    assert len(band.faces()) == 1
    assert area(band) == pytest.approx(k * k, rel=1e-9)
    # The copied profiles stay in the result beside the walls' own.
    assert len(tube.model.profiles()) == 6


def test_sections_may_come_as_a_tuple_from_one_model():
    section = profiles.square(1)
    sheet = loft.profiles((section, profiles.square(1, plane_at(1))))
    assert len(sheet.faces()) == 4
    assert sheet.model is not section.model


class Lying:
    """A sequence whose length is hostile: only iteration gives its items."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return 2 ** 62

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        return iter(self.items)


def test_a_hostile_length_only_sizes_the_buffer():
    solid = loft.faces(Lying([centred_square(1, 0), centred_square(1, 1)]))
    assert volume(solid) == pytest.approx(1, rel=1e-9)


def square_with_hole():
    return faces.polygon_with_holes([(0, 0, 0), (3, 0, 0), (3, 3, 0), (0, 3, 0)],
                                    [[(1, 1, 0), (1, 2, 0), (2, 2, 0), (2, 1, 0)]])


def square_with_two_holes():
    return faces.polygon_with_holes([(0, 0, 0), (5, 0, 0), (5, 3, 0), (0, 3, 0)],
                                    [[(1, 1, 0), (1, 2, 0), (2, 2, 0), (2, 1, 0)],
                                     [(3, 1, 0), (3, 2, 0), (4, 2, 0), (4, 1, 0)]])


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: loft.faces("ab"), TypeError, r"^argument 'sections': "),
        (lambda: loft.profiles(profiles.square(1) for _ in range(2)), TypeError,
         r"^argument 'sections': 'generator' object cannot be converted to 'Sequence'$"),
        (lambda: loft.faces([faces.square(1), profiles.square(1)]), TypeError,
         r"^argument 'sections': 'Profile' object cannot be converted to 'Face'$"),
        (lambda: loft.profiles([faces.square(1)]), TypeError,
         r"^argument 'sections': 'Face' object cannot be converted to 'Profile'$"),
        (lambda: loft.faces([], -1), OverflowError, None),
        (lambda: loft.faces([], 1.5), TypeError, r"^argument 'v_degree': "),
        (lambda: loft.faces([], "1"), TypeError, r"^argument 'v_degree': "),
        (lambda: loft.faces([], 0), ValueError, r"^NURBS degree must be >= 1$"),
        (lambda: loft.profiles([profiles.square(1), profiles.square(1, plane_at(1))], 0), ValueError,
         r"^NURBS degree must be >= 1$"),
        (lambda: loft.faces([]), ValueError, r"^a loft needs at least 2 sections, got 0$"),
        (lambda: loft.faces([faces.square(1)]), ValueError, r"^a loft needs at least 2 sections, got 1$"),
        (lambda: loft.profiles([]), ValueError, r"^a loft needs at least 2 sections, got 0$"),
        (lambda: loft.profiles([profiles.square(1)]), ValueError, r"^a loft needs at least 2 sections, got 1$"),
        (lambda: loft.faces([faces.square(1), square_with_hole()]), ValueError,
         r"^a face with 1 inner loops has holes a loft cannot correspond$"),
        (lambda: loft.faces([square_with_two_holes(), faces.square(1, plane_at(1))]), ValueError,
         r"^a face with 2 inner loops has holes a loft cannot correspond$"),
        (lambda: loft.profiles([profiles.square(1), profiles.polyline([(0, 0, 1), (1, 0, 1)]),
                                profiles.polyline([(0, 0, 2), (1, 0, 2)])]), ValueError,
         r"^profile 1 is not closed the way the run's first profile is$"),
        # The degree errors name column 0 and the number of sections.
        (lambda: loft.faces([faces.square(1), faces.square(1, plane_at(1))], 2), ValueError,
         r"^column 0 of 2 sections could not be skinned$"),
        (lambda: loft.profiles([profiles.square(1), profiles.square(1, plane_at(1))], 5), ValueError,
         r"^column 0 of 2 sections could not be skinned$"),
        (lambda: loft.faces([faces.square(1), faces.square(1, plane_at(1))], 2 ** 64), OverflowError, None),
        (lambda: loft.faces(sections=[faces.square(1)], v_degree=None, extra=1), TypeError, r"extra"),
    ],
    ids=["str", "generator", "profile among faces", "face among profiles", "negative degree", "float degree",
         "str degree", "zero degree", "zero degree of profiles", "no face", "one face", "no profile",
         "one profile", "one hole", "two holes", "closure mismatch", "degree of faces", "degree of profiles",
         "degree past 64 bits", "unknown keyword"],
)
def test_refusals(call, error, text):
    with pytest.raises(error, match=text):
        call()


def test_a_helix_section_is_refused():
    helix = [profiles.from_edge(edges.helix(Axis(Point(0, 0, z), Vector(0, 0, 1)), 1, 1, 0, PI)) for z in (0, 5)]
    with pytest.raises(ValueError, match=r"^column 0 of 2 sections could not be skinned$"):
        loft.profiles(helix)


# The probe's lofts take the probe's own handles, stale ones among them.
@pytest.mark.parametrize("kind, loft_of", [("face", "faces"), ("profile", "profiles")])
def test_a_stale_section_is_refused_before_the_degree(probe, kind, loft_of):
    stale = probe.stale_handle(kind)
    live = getattr(stale.model, f"{kind}s")()[0]
    for degree in (None, 0):
        with pytest.raises(ValueError, match=f"^missing {kind} for "):
            getattr(probe, loft_of)([live, stale], degree)


def test_inputs_are_unchanged_after_a_refusal():
    first, second = faces.square(1), faces.square(1, plane_at(1))
    before = (first.model.serialize(), second.model.serialize())
    with pytest.raises(ValueError):
        loft.faces([first, second], 2)
    solid = loft.faces([first, second])
    assert (first.model.serialize(), second.model.serialize()) == before
    assert solid.model is not first.model


def test_a_face_without_an_outer_loop_names_no_section():
    # The side of a cylinder is bounded by two wrapping loops only.
    side = [face for face in solids.cylinder(1, 2).faces() if type(face.surface).__name__ == "Cylinder"]
    assert len(side) == 1
    with pytest.raises(ValueError, match=r"^a face with no outer loop names no section$"):
        loft.faces([faces.circle(1, plane_at(-1)), side[0]])


def remade(shape, change):
    """The shape's model read back from its JSON with every point and origin
    coordinate and every line scale passed through `change`."""
    text = shape.model.serialize()

    def numbers(match):
        return '"%s":[%s]' % (match.group(1), ",".join(repr(change(float(v))) for v in match.group(2).split(",")))

    text = re.sub(r'"(point|origin)":\[([^\]\[]*)\]', numbers, text)
    text = re.sub(r'"scale":([-0-9.e+]+)', lambda m: '"scale":%r' % change(float(m.group(1))), text)
    return Model.deserialize(text)


# Geometry read from model JSON: sections of no length are refused, and so
# are walls whose squared sizes would pass the largest double.
@pytest.mark.parametrize(
    "change, text",
    [
        (lambda v: 0.0, "section 0 is not one traversal"),
        (lambda v: v * 1e200, "column 0 of 2 sections could not be skinned"),
        (lambda v: v * 1e300, "column 0 of 2 sections could not be skinned"),
        (lambda v: v * 1e-300, "section 0 is not one traversal"),
        # So far out that the unit sides are lost in the coordinates' rounding.
        (lambda v: v + 1e17, "section 0 is not one traversal"),
    ],
    ids=["no length", "squares overflow", "huge", "tiny", "far"],
)
@pytest.mark.parametrize("kind", ["faces", "profiles"])
def test_geometry_read_from_json(change, text, kind):
    made = getattr(faces if kind == "faces" else profiles, "square")
    sections = [getattr(remade(made(1.0, plane_at(z)), change), kind)()[0] for z in (0.0, 1.0)]
    before = [section.model.serialize() for section in sections]
    with pytest.raises(ValueError, match=f"^{text}$"):
        getattr(loft, kind)(sections)
    assert [section.model.serialize() for section in sections] == before
