"""The topology classes of tolm.core: registration, the members they share
(model, key, dart_id, equality, hashing, orderings), the map queries and entity
lookups of Model, and the walks of Vertex, Edge and Profile over models made by
the modelling functions."""

import math
import re
import struct

import pytest

import tolm.core
from tolm.core import Edge, Loop, Model, Profile, Vertex
from tolm.core.modeling import edges, profiles

TOPOLOGY_CLASSES = ["Model", "Solid", "Shell", "Sheet", "Profile", "Face", "Loop", "Edge", "Vertex"]


def siphash13(message):
    """SipHash-1-3 with zero keys, as the topology objects hash."""
    mask = 2**64 - 1

    def rotl(x, b):
        return ((x << b) | (x >> (64 - b))) & mask

    v = [0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573]

    def rounds(n):
        for _ in range(n):
            v[0] = (v[0] + v[1]) & mask
            v[1] = rotl(v[1], 13) ^ v[0]
            v[0] = rotl(v[0], 32)
            v[2] = (v[2] + v[3]) & mask
            v[3] = rotl(v[3], 16) ^ v[2]
            v[0] = (v[0] + v[3]) & mask
            v[3] = rotl(v[3], 21) ^ v[0]
            v[2] = (v[2] + v[1]) & mask
            v[1] = rotl(v[1], 17) ^ v[2]
            v[2] = rotl(v[2], 32)

    tail = len(message) % 8
    blocks = [int.from_bytes(message[i : i + 8], "little") for i in range(0, len(message) - tail, 8)]
    blocks.append((len(message) & 0xFF) << 56 | int.from_bytes(message[len(message) - tail :], "little"))
    for m in blocks:
        v[3] ^= m
        rounds(1)
        v[0] ^= m
    v[2] ^= 0xFF
    rounds(3)
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def expected_hash(obj):
    """The hash of a topology object recomputed from hash(obj.model) and obj.key."""
    index, version = re.fullmatch(r"\w+Key\((\d+)v(\d+)\)", obj.key).groups()
    packed = int(version) << 32 | int(index)
    address = hash(obj.model) % 2**64
    value = struct.unpack("<q", struct.pack("<Q", siphash13(struct.pack("<QQ", address, packed))))[0]
    return -2 if value == -1 else value


def test_siphash_check_values():
    assert siphash13(bytes(16)) == 8556445246977061536
    assert siphash13(struct.pack("<QQ", 0x1000, 1 << 32 | 1)) - 2**64 == -2643962032028629887


@pytest.fixture
def square():
    """A closed square profile of four line edges, corner at the origin."""
    return profiles.square(1.0)


@pytest.fixture
def line():
    return edges.line((0, 0, 0), (3, 4, 0))


# ---- registration ------------------------------------------------------------


def test_classes_are_registered_last_in_their_order():
    names = tolm.core.__all__
    assert [n for n in names if n in TOPOLOGY_CLASSES] == TOPOLOGY_CLASSES
    assert names.index("modeling") < names.index("Model")
    for name in TOPOLOGY_CLASSES:
        cls = getattr(tolm.core, name)
        assert cls.__module__ == "tolm"
        assert cls.__name__ == name
        with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
            cls()
    assert Model.__doc__ == "Python wrapper for a complete immutable standard-payload model."


def test_members_carry_their_signatures_and_docstrings():
    for cls in (Vertex, Edge, Profile):
        assert cls.isolated.__doc__ == "This entity, copied into a model holding nothing else."
        assert cls.isolated.__text_signature__ == "($self)"
    assert Edge.darts.__doc__ is None and Edge.darts.__text_signature__ == "($self)"
    assert Model.incident_cells.__text_signature__ == "($self, dart, container_dimension, target_dimension)"
    assert Loop.reversed.__text_signature__ == "($self)"
    with pytest.raises(AttributeError):
        edges.line((0, 0, 0), (1, 0, 0)).key = "x"


# ---- members every class shares ----------------------------------------------


def test_equal_objects_share_model_and_key_whatever_their_darts(line, square):
    reversed_line = line.reversed()
    assert reversed_line == line and not reversed_line != line
    assert reversed_line.dart_id != line.dart_id
    assert hash(reversed_line) == hash(line)
    assert line.reversed().reversed().dart_id == line.dart_id
    assert square.reversed() == square
    # The same key on another model is another entity.
    other = edges.line((0, 0, 0), (3, 4, 0))
    assert other.key == line.key and other != line
    # Objects of different classes are never equal, whatever their keys.
    assert line.start != line and line != line.start


def test_hash_follows_from_the_model_and_the_key(line, square):
    for obj in [line, line.reversed(), line.start, line.end, square, *square.edges(), *square.vertices()]:
        assert hash(obj) == expected_hash(obj)


def test_model_objects_compare_and_hash_by_identity(line):
    a, b = line.model, line.model
    assert a is not b
    assert a == b and hash(a) == hash(b)
    assert line.start.model == a
    assert edges.line((0, 0, 0), (3, 4, 0)).model != a


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda line, square: (line, line.reversed()), "edge ordering is not defined; use == or !="),
        (lambda line, square: (line.start, line.end), "vertex ordering is not defined; use == or !="),
        (lambda line, square: (square, square), "profile ordering is not defined; use == or !="),
        (lambda line, square: (line.model, line.model), "Model ordering is not defined; use == or !="),
    ],
)
def test_orderings_are_refused(line, square, make, message):
    a, b = make(line, square)
    for compare in (lambda: a < b, lambda: a <= b, lambda: a > b, lambda: a >= b):
        with pytest.raises(ValueError) as raised:
            compare()
        assert str(raised.value) == message


def test_foreign_operands_are_not_implemented(line):
    assert (line == 3) is False and (line != "edge") is True
    assert (line.model == line) is False
    with pytest.raises(TypeError):
        line < 3
    with pytest.raises(TypeError):
        line.start >= line


def test_getters_make_new_objects_each_time(line):
    assert line.model is not line.model
    assert line.curve is not line.curve
    assert line.start is not line.start and line.start == line.start
    assert line.start.point is not line.start.point


# ---- Model ---------------------------------------------------------------------


def test_model_queries_of_a_line(line):
    m = line.model
    assert (m.dimension, m.dart_count, m.involution_count) == (3, 2, 4)
    assert m.darts() == [0, 1]
    assert repr(m) == "Model(darts=2)"
    assert [m.alpha(i, 0) for i in range(4)] == [1, 0, 0, 0]
    assert [m.is_free(i, 0) for i in range(4)] == [False, True, True, True]
    assert m.orbit(0, []) == [0]
    assert m.orbit(0, [1, 1]) == m.orbit(0, [1]) == [0]
    assert m.orbit(1, (0,)) == [1, 0]
    assert [m.cells(d) for d in range(4)] == [[0, 1], [0], [0], [0]]
    assert m.cell_darts(1, 1) == [1, 0]
    assert m.cell_representative(1, 1) == 0
    assert m.incident_cells(1, 1, 0) == [1, 0]
    assert m.adjacent_cells(0, 0) == [1]
    # Free under alpha1: the cell reaches back into itself.
    assert m.adjacent_cells(0, 1) == [0]


def test_model_entities_and_owners_of_a_square(square):
    m = square.model
    assert [v.point.as_tuple() for v in m.vertices()] == [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    assert [e.dart_id for e in m.edges()] == [0, 2, 4, 6]
    assert m.profiles() == [square] and m.profiles()[0].dart_id == square.dart_id
    assert m.faces() == [] and m.sheets() == [] and m.solids() == []
    assert m.vertex(3).dart_id == 3 and m.vertex(3) == m.vertices()[2]
    assert m.edge(5).dart_id == 5 and m.edge(5) == m.edges()[2]
    assert m.profile(5) == square and m.profile(5).dart_id == 5
    assert m.face(0) is None and m.sheet(0) is None and m.solid(0) is None


def test_an_empty_model_lists_nothing_and_refuses_every_dart(probe):
    m = probe.empty_model()
    assert m.dart_count == 0 and m.darts() == []
    assert [m.cells(d) for d in range(4)] == [[], [], [], []]
    assert m.vertices() == m.edges() == m.profiles() == m.faces() == m.sheets() == m.solids() == []
    for call in (lambda: m.alpha(0, 0), lambda: m.vertex(0), lambda: m.orbit(0, [])):
        with pytest.raises(ValueError) as raised:
            call()
        assert str(raised.value) == "invalid dart 0; map contains 0 darts"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda m: m.alpha(4, 0), "invalid dimension 4; expected a value from 0 through 3"),
        # The dimension is checked first, even with a dart out of range too.
        (lambda m: m.alpha(4, 99), "invalid dimension 4; expected a value from 0 through 3"),
        (lambda m: m.is_free(0, 8), "invalid dart 8; map contains 8 darts"),
        (lambda m: m.cells(5), "invalid dimension 5; expected a value from 0 through 3"),
        (lambda m: m.cell_darts(99, 7), "invalid dart 99; map contains 8 darts"),
        (lambda m: m.cell_representative(0, 9), "invalid dimension 9; expected a value from 0 through 3"),
        (lambda m: m.adjacent_cells(12, 0), "invalid dart 12; map contains 8 darts"),
        (lambda m: m.orbit(0, [0, 7]), "invalid dimension 7; expected a value from 0 through 3"),
        (lambda m: m.orbit(9, [7]), "invalid dart 9; map contains 8 darts"),
        (lambda m: m.incident_cells(0, 2, 2), "incident cells require different dimensions, got 2 twice"),
        (lambda m: m.incident_cells(0, 5, 5), "invalid dimension 5; expected a value from 0 through 3"),
        (lambda m: m.incident_cells(0, 1, 4), "invalid dimension 4; expected a value from 0 through 3"),
        (lambda m: m.vertex(8), "invalid dart 8; map contains 8 darts"),
        (lambda m: m.solid(2**64 - 1), "invalid dart 18446744073709551615; map contains 8 darts"),
    ],
)
def test_model_query_checks(square, call, message):
    with pytest.raises(ValueError) as raised:
        call(square.model)
    assert str(raised.value) == message


class Boasting:
    """A sequence that reports far more items than it gives."""

    def __len__(self):
        return 2**62

    def __getitem__(self, i):
        if i >= 2:
            raise IndexError
        return [0, 1][i]


def involutions_generator():
    yield 0


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda m: m.alpha("0", 0), TypeError, "argument 'dimension': 'str' object cannot be interpreted as an integer"),
        (lambda m: m.alpha(0, 1.5), TypeError, "argument 'dart': 'float' object cannot be interpreted as an integer"),
        (lambda m: m.cells(-1), OverflowError, "can't convert negative int to unsigned"),
        (lambda m: m.vertex(2**64), OverflowError, "int too big to convert"),
        # Arguments are converted before anything is checked.
        (lambda m: m.alpha(9, "x"), TypeError, "argument 'dart': 'str' object cannot be interpreted as an integer"),
        (lambda m: m.orbit(0, "01"), TypeError, "argument 'involutions': a str cannot be taken as a sequence of involutions"),
        (lambda m: m.orbit(0, 1), TypeError, "argument 'involutions': 'int' object cannot be converted to 'Sequence'"),
        (
            lambda m: m.orbit(0, involutions_generator()),
            TypeError,
            "argument 'involutions': 'generator' object cannot be converted to 'Sequence'",
        ),
        (lambda m: m.orbit(0, [0, -1]), OverflowError, "can't convert negative int to unsigned"),
        (lambda m: m.orbit(0, [None]), TypeError, "argument 'involutions': 'NoneType' object cannot be interpreted as an integer"),
        (lambda m: m.alpha(0), TypeError, "Model.alpha() missing 1 required positional argument: 'dart'"),
        (lambda m: m.darts(1), TypeError, None),
    ],
)
def test_model_argument_conversion(square, call, error, message):
    with pytest.raises(error) as raised:
        call(square.model)
    assert type(raised.value) is error
    if message is not None:
        assert str(raised.value) == message


def test_model_arguments_by_keyword_and_hostile_lengths(square):
    m = square.model
    assert m.alpha(dart=1, dimension=0) == 0
    # The vertex cells of the second side, named by their smallest darts.
    assert m.incident_cells(target_dimension=0, container_dimension=1, dart=3) == [3, 1]
    assert m.orbit(0, Boasting()) == m.orbit(0, [0, 1])


# ---- Vertex ----------------------------------------------------------------------


def test_vertex_point_edges_and_representation():
    corner = profiles.polyline([(1, 2.5, -0.0), (2, 2.5, 0), (1, 3.5, 0)]).start
    assert corner.point.as_tuple() == (1, 2.5, -0.0)
    assert repr(corner) == "Vertex(key=VertexKey(1v1), point=(1, 2.5, -0))"
    assert [e.dart_id for e in corner.edges()] == [corner.dart_id]
    assert corner.faces() == [] and corner.sheets() == []
    middle = profiles.polyline([(0, 0, 0), (1, 0, 0), (1, 1, 0)]).vertices()[1]
    # Every edge at a vertex is directed away from it.
    assert [e.start for e in middle.edges()] == [middle, middle]
    assert len(middle.edges()) == 2


def test_vertex_isolated_copies_the_vertex_with_its_edges(square):
    corner = square.vertices()[1]
    copy = corner.isolated()
    assert copy != corner and copy.dart_id == 0
    assert copy.point.as_tuple() == corner.point.as_tuple()
    assert [e.curve.start.as_tuple() for e in copy.edges()] == [e.curve.start.as_tuple() for e in corner.edges()]
    assert copy.faces() == [] and copy.model.dart_count == 2
    # The object and its model are unchanged.
    assert square.model.dart_count == 8 and corner.edges()[0].model == square.model


# ---- Edge ------------------------------------------------------------------------


def test_edge_between_two_vertices(line):
    assert repr(line) == "Edge(key=EdgeKey(1v1), dart_id=Some(0))"
    assert line.length == 5.0
    assert line.darts() == [0, 1]
    assert line.darts()[1] == line.reversed().dart_id
    assert line.vertices() == [line.start, line.end]
    assert line.vertices()[0].dart_id == line.dart_id
    assert line.reversed().start == line.end and line.reversed().end == line.start
    assert line.reversed().start.dart_id == line.end.dart_id
    assert line.faces() == [] and line.sheets() == []
    assert (line.curve.start.as_tuple(), line.curve.end.as_tuple()) == ((0, 0, 0), (3, 4, 0))
    assert line.reversed().curve.end.as_tuple() == (3, 4, 0)


def test_a_closed_circle_edge_has_no_ends():
    circle = edges.circle(tolm.core.Plane.xy(), 2.0)
    assert circle.vertices() == []
    assert circle.length == pytest.approx(4 * math.pi, rel=0, abs=1e-14)
    for end in ("start", "end"):
        with pytest.raises(ValueError) as raised:
            getattr(circle, end)
        assert str(raised.value) == f"missing bounded edge for {circle.dart_id}"
    assert repr(circle) == "Edge(key=EdgeKey(1v1), dart_id=Some(0))"
    # A split gives it its one vertex, at both of its ends.
    closed = edges.split(circle, 0.5).edges()[0]
    assert len(closed.vertices()) == 1
    with pytest.raises(ValueError, match=r"^missing bounded edge for 0$"):
        closed.start


def test_edge_isolated_is_a_copy_on_its_own_model(line):
    copy = line.reversed().isolated()
    assert copy != line and copy.model != line.model
    assert copy.length == line.length and copy.curve.end.as_tuple() == line.curve.end.as_tuple()
    # The copy keeps the direction of the object.
    assert copy.start.point.as_tuple() == (3, 4, 0) and copy.end.point.as_tuple() == (0, 0, 0)
    assert copy.faces() == []
    assert line.model.dart_count == 2


# ---- Profile -------------------------------------------------------------------------


def points_of(vertices):
    return [v.point.as_tuple() for v in vertices]


A, B, C, D = (0, 0, 0), (1, 0, 0), (1, 1, 0), (2, 1, 0)


def test_an_open_profile_walked_from_its_start_and_from_its_second_edge():
    profile = profiles.polyline([A, B, C, D])
    assert (len(profile.darts()), len(profile.edges())) == (6, 3)
    assert points_of(profile.vertices()) == [A, B, C, D]
    assert (profile.start.point.as_tuple(), profile.end.point.as_tuple()) == (A, D)
    assert profile.is_closed is False
    back = profile.reversed()
    assert back == profile
    assert (len(back.darts()), len(back.edges())) == (2, 1)
    assert points_of(back.vertices()) == [B, A]
    assert (back.start.point.as_tuple(), back.end.point.as_tuple()) == (B, A)
    # Started at the second edge, the walk sees B, C, D only.
    second = profile.model.profile(profile.darts()[2])
    assert second.dart_id == profile.darts()[2]
    assert (len(second.darts()), len(second.edges())) == (4, 2)
    assert points_of(second.vertices()) == [B, C, D]
    assert (second.start.point.as_tuple(), second.end.point.as_tuple()) == (B, D)


def test_a_closed_profile_of_four_edges(square):
    assert points_of(square.vertices()) == [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    assert square.start == square.end and square.is_closed
    back = square.reversed()
    # The first edge, then the others in reverse chain order.
    assert [e.key for e in back.edges()] == [square.edges()[k].key for k in (0, 3, 2, 1)]
    assert back.reversed().dart_id == square.dart_id


def test_profile_isolated_holds_only_the_copy(square):
    copy = square.isolated()
    assert copy != square and copy.model != square.model
    assert copy.model.profiles() == [copy]
    assert points_of(copy.vertices()) == points_of(square.vertices())
    assert len(square.model.profiles()) == 1


def test_a_profile_that_meets_no_vertex_has_no_ends(probe):
    # The loop of a disc: one closed edge without vertices.
    profile = probe.profile_without_vertices()
    assert profile.vertices() == [] and profile.is_closed
    for end in ("start", "end"):
        with pytest.raises(ValueError) as raised:
            getattr(profile, end)
        assert str(raised.value) == f"missing vertex for {profile.dart_id}"
