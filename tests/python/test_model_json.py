"""Model.serialize and Model.deserialize: the texts of small models byte for
byte, identical round trips of built models, loaded models used by later
operations, the free-dart queue as stored, refusals with their positions, and
mutated texts that must give a model or a ValueError, nothing else."""

import json
import math
import random
import re

import pytest

from tolm.core import Axis, Edge, Face, Model, Point, Profile, Rigid, Sheet, Solid, Vector
from tolm.core import _to_tcv_json, measurement, step_to_string, tessellation
from tolm.core.tessellation import Tessellation
from tolm.core import modeling
from tolm.core.modeling import edges, faces, profiles

import shape_check

solids = getattr(modeling, "solids", None)
transform = getattr(modeling, "transform", None)
sweep = getattr(modeling, "sweep", None)
needs_solids = pytest.mark.skipif(solids is None, reason="tolm.core.modeling.solids is not built yet")

PREFIX = "failed to serialize or deserialize model: "
EMPTY_STORE = '[{"value":null,"version":0}]'
EMPTY_MODEL_TEXT = (
    '{"topology":{"alphas":[[],[],[],[]],"free_slots":[]},"vertices":[{"value":null,"version":0}],'
    '"edges":[{"value":null,"version":0}],"profiles":[{"value":null,"version":0}],'
    '"faces":[{"value":null,"version":0}],"sheets":[{"value":null,"version":0}],'
    '"solids":[{"value":null,"version":0}],"embedding":{"cells":[{},{},{},{}]},"revision":0}'
)
# One dart, free under every involution, and a vertex on it at (1, 2, 3).
ONE_VERTEX_TEXT = (
    '{"topology":{"alphas":[[0],[0],[0],[0]],"free_slots":[]},"vertices":[{"value":null,"version":0},'
    '{"value":{"dart":0,"point":[1.0,2.0,3.0],"data":null},"version":1}],"edges":[{"value":null,"version":0}],'
    '"profiles":[{"value":null,"version":0}],"faces":[{"value":null,"version":0}],'
    '"sheets":[{"value":null,"version":0}],"solids":[{"value":null,"version":0}],'
    '"embedding":{"cells":[{},{},{},{}]},"revision":1}'
)


def document(**members):
    """The empty model's text with some of its nine members replaced by the given texts."""
    parts = {
        "topology": '{"alphas":[[],[],[],[]],"free_slots":[]}',
        "vertices": EMPTY_STORE,
        "edges": EMPTY_STORE,
        "profiles": EMPTY_STORE,
        "faces": EMPTY_STORE,
        "sheets": EMPTY_STORE,
        "solids": EMPTY_STORE,
        "embedding": '{"cells":[{},{},{},{}]}',
        "revision": "0",
    }
    parts.update(members)
    return "{" + ",".join(f'"{name}":{value}' for name, value in parts.items()) + "}"


def at_end_of(text, marker, message):
    """The refusal of `text` when its reader stops at the last byte of `marker` on line 1."""
    return f"{PREFIX}{message} at line 1 column {text.index(marker) + len(marker)}"


def refusal(text):
    with pytest.raises(ValueError) as raised:
        Model.deserialize(text)
    return str(raised.value)


def reloaded(model):
    text = model.serialize()
    back = Model.deserialize(text)
    assert back.serialize() == text
    return shape_check.check(back, "the model read back")


def test_methods_and_their_signatures():
    assert Model.serialize.__text_signature__ == "($self)"
    assert Model.deserialize.__text_signature__ == "(serialized)"
    assert Model.serialize.__doc__ is None and Model.deserialize.__doc__ is None
    assert type(Model.__dict__["deserialize"]) is staticmethod


def test_small_model_texts_byte_for_byte():
    empty = Model.deserialize(EMPTY_MODEL_TEXT)
    assert (empty.dart_count, empty.vertices(), empty.faces(), empty.cells(0)) == (0, [], [], [])
    assert empty.serialize() == EMPTY_MODEL_TEXT

    one = Model.deserialize(serialized=ONE_VERTEX_TEXT)
    assert one.dart_count == 1 and all(one.is_free(i, 0) for i in range(4))
    (vertex,) = one.vertices()
    assert (vertex.key, vertex.point.as_tuple(), vertex.dart_id) == ("VertexKey(1v1)", (1, 2, 3), 0)
    assert one.serialize() == ONE_VERTEX_TEXT
    # Each call makes a model of its own, unequal to the one it was written from.
    again = Model.deserialize(ONE_VERTEX_TEXT)
    assert again is not one and again != one and one == one


def test_writing_does_not_change_the_model():
    face = faces.square(1)
    text = face.model.serialize()
    assert face.model.serialize() == text
    assert re.fullmatch(r"\S+", text) and text.startswith('{"topology":{"alphas":[[')


PLANAR_FACES = {
    "square": lambda: faces.square(2),
    "irrational corners": lambda: faces.polygon(
        [(x, y, 0.1 / 3) for x, y in [(0, 0), (math.sqrt(2), 0), (math.pi, math.e), (1 / 3, math.sqrt(2) / 7)]]
    ),
    "polygon with holes": lambda: faces.polygon_with_holes(
        [(0, 0, 0), (4, 0, 0), (4, 4, 0), (0, 4, 0)], [[(1, 1, 0), (2, 1, 0), (2, 2, 0)], [(3, 3, 0), (3.5, 3, 0), (3.5, 3.5, 0)]]
    ),
    "circle": lambda: faces.circle(1 / 3),
    "annulus": lambda: faces.annulus(2, math.sqrt(2)),
}


@pytest.mark.parametrize("make", PLANAR_FACES.values(), ids=PLANAR_FACES.keys())
def test_planar_faces_round_trip(make):
    face = make()
    back = reloaded(face.model)
    assert back.dart_count == face.model.dart_count
    (loaded,) = back.faces()
    assert [v.point.as_tuple() for v in loaded.vertices()] == [v.point.as_tuple() for v in face.vertices()]
    assert len(loaded.loops()) == len(face.loops())


@pytest.mark.parametrize("make", PLANAR_FACES.values(), ids=PLANAR_FACES.keys())
def test_split_on_a_loaded_model_matches_the_split_on_the_original(make):
    # A loaded model is as good as a committed one: the same operation gives the same text.
    face = make()
    (loaded,) = reloaded(face.model).faces()
    on_loaded = faces.split_boundary_edge(loaded, loaded.edges()[0], 0.25)
    on_original = faces.split_boundary_edge(face, face.edges()[0], 0.25)
    assert on_loaded.model.serialize() == on_original.model.serialize()
    reloaded(on_loaded.model)


def test_free_dart_queue_is_kept_and_only_sound_entries_are_used():
    face = faces.square(1)
    text = face.model.serialize()
    n = face.model.dart_count
    # 5, 0 and 2 are darts of the face, n + 3 lies beyond the map: none may be handed out.
    queued = text.replace('"free_slots":[]', f'"free_slots":[5,5,{n + 3},0,2]')
    loaded = Model.deserialize(queued)
    assert loaded.serialize() == queued
    (on_queue,) = loaded.faces()
    split = faces.split_boundary_edge(on_queue, on_queue.edges()[1], 0.5)
    assert split.model.serialize() == faces.split_boundary_edge(face, face.edges()[1], 0.5).model.serialize()

    # Three isolated darts after the face's, the last queued twice: it is taken once, then n.
    stored = json.loads(text)
    for alpha in stored["topology"]["alphas"]:
        alpha.extend([n, n + 1, n + 2])
    stored["topology"]["free_slots"] = [n + 2, n + 2, n]
    isolated = json.dumps(stored, separators=(",", ":"))
    loaded = Model.deserialize(isolated)
    assert loaded.serialize() == isolated and loaded.dart_count == n + 3
    (on_isolated,) = loaded.faces()
    split = faces.split_boundary_edge(on_isolated, on_isolated.edges()[1], 0.5)
    assert split.model.dart_count == n + 3
    assert [all(split.model.is_free(i, d) for i in range(4)) for d in (n, n + 1, n + 2)] == [False, True, False]
    assert json.loads(split.model.serialize())["topology"]["free_slots"] == []


ONE_DART = '{"alphas":[[0],[0],[0],[0]],"free_slots":[]}'
VERTEX_AT_0 = '[{"value":null,"version":0},{"value":{"dart":0,"point":[1.0,2.0,3.0],"data":null},"version":1}]'
OWN_CELL = document(
    topology=ONE_DART, vertices=VERTEX_AT_0, embedding='{"cells":[{"0":{"Vertex":{"idx":1,"version":1}}},{},{},{}]}'
)
TWICE = EMPTY_MODEL_TEXT[:-1] + ',"revision":2}'
FAR_POINT = document(topology=ONE_DART, vertices=VERTEX_AT_0.replace("[1.0,2.0", "[1e400,2.0"))
BEYOND = document(topology=ONE_DART, vertices=VERTEX_AT_0.replace('"dart":0', '"dart":9'))
NOTE = '{"note":'
DEEP = NOTE + "[" * 200
ZERO_DEGREE = document(
    topology=ONE_DART,
    edges='[{"value":null,"version":0},{"value":{"dart":0,"curve":{"Nurbs":{"degree":0,'
    '"control_points":[[0,0,0,1]],"knots":[0,1]}}},"version":1}]',
)
ERROR_TABLE = [
    ("", f"{PREFIX}EOF while parsing a value at line 1 column 0"),
    ("  \n ", f"{PREFIX}EOF while parsing a value at line 2 column 1"),
    ("[]", f"{PREFIX}invalid length 0, expected struct Model with 9 elements at line 1 column 2"),
    ("{}", f"{PREFIX}missing field `topology` at line 1 column 2"),
    ("\n\n  7", f"{PREFIX}invalid type: integer `7`, expected struct Model at line 3 column 3"),
    ('{"topology":tru}', f"{PREFIX}expected ident at line 1 column 16"),
    (TWICE, at_end_of(TWICE, ',"revision":0,"revision"', "duplicate field `revision`")),
    (EMPTY_MODEL_TEXT + " x", at_end_of(EMPTY_MODEL_TEXT + " x", " x", "trailing characters")),
    (FAR_POINT, at_end_of(FAR_POINT, "1e400", "number out of range")),
    # The document is the first level, so the 128th bracket is one too many.
    (DEEP, f"{PREFIX}nesting deeper than 128 levels at line 1 column {len(NOTE) + 128}"),
    (OWN_CELL, f"{PREFIX}invalid model: OwnerNotAboveCell {{ dimension: Zero, representative: Dart(0), "
     f"owner: Vertex(VertexKey(1v1)) }} at line 1 column {len(OWN_CELL)}"),
    (BEYOND, f"{PREFIX}invalid model: RecordDartBeyondMap {{ entity: Vertex(VertexKey(1v1)), dart: Dart(9), "
     f"dart_count: 1 }} at line 1 column {len(BEYOND)}"),
    (ZERO_DEGREE, at_end_of(ZERO_DEGREE, '"knots":[0,1]}', "NURBS degree must be >= 1")),
]


@pytest.mark.parametrize("text, message", ERROR_TABLE)
def test_refusals_with_their_positions(text, message):
    assert refusal(text) == message


def test_refusals_of_the_argument():
    for value, type_name in [(b"{}", "bytes"), (None, "NoneType"), (7, "int")]:
        with pytest.raises(TypeError) as raised:
            Model.deserialize(value)
        assert str(raised.value) == f"argument 'serialized': '{type_name}' object cannot be converted to 'PyString'"
    with pytest.raises(TypeError, match="'serialized'"):
        Model.deserialize()
    with pytest.raises(TypeError):
        Model.deserialize(EMPTY_MODEL_TEXT, EMPTY_MODEL_TEXT)
    # A lone surrogate has no UTF-8 form: the interpreter's own error.
    with pytest.raises(UnicodeEncodeError):
        Model.deserialize('{"a":"\ud800"}')


def test_large_counts_and_depths_end_in_a_result_or_a_refusal():
    assert refusal("[" * 10**6) == f"{PREFIX}invalid type: sequence, expected u64 at line 1 column 5"
    huge = document(
        topology=ONE_DART,
        edges='[{"value":null,"version":0},{"value":{"dart":0,"curve":{"Nurbs":{"degree":18446744073709551615,'
        '"control_points":[[0,0,0,1]],"knots":[0,1]}}},"version":1}]',
    )
    assert refusal(huge).startswith(PREFIX)
    many = Model.deserialize(document(profiles='[{"value":null,"version":0}' + ',{"version":2}' * 10**6 + "]"))
    assert many.profiles() == [] and many.serialize().count('{"value":null,"version":2}') == 10**6
    # A coordinate below the smallest float reads as zero.
    tiny = Model.deserialize(document(topology=ONE_DART, vertices=VERTEX_AT_0.replace("[1.0,", "[1e-400,")))
    assert tiny.vertices()[0].point.as_tuple() == (0, 2, 3)


def mutants(text, count, seed):
    """Texts made from `text` by one random change each: a byte flipped, a cut, a
    span copied elsewhere, a number made 0, moved by one or made 2^32, 2^64 or -1."""
    generator = random.Random(seed)
    numbers = [m.span() for m in re.finditer(r"-?\d+(?:\.\d+)?(?:e[+-]?\d+)?", text)]
    for _ in range(count):
        kind = generator.randrange(5)
        if kind == 0:
            at = generator.randrange(len(text))
            yield text[:at] + chr(generator.randrange(32, 127)) + text[at + 1 :]
        elif kind == 1:
            at = generator.randrange(len(text))
            yield text[:at] + text[at + generator.randrange(1, 40) :]
        elif kind == 2:
            start = generator.randrange(len(text))
            span = text[start : start + generator.randrange(1, 60)]
            at = generator.randrange(len(text))
            yield text[:at] + span + text[at:]
        else:
            start, end = generator.choice(numbers)
            value = text[start:end]
            if kind == 3:
                replacement = generator.choice(["0", "-1", str(2**32), str(2**64), str(2**64 - 1)])
            else:
                whole = int(float(value))
                replacement = str(whole + generator.choice([-1, 1]))
            yield text[:start] + replacement + text[end:]


def exercise(model):
    """Queries and edits of a loaded model: each a result or a ValueError."""
    text = model.serialize()
    assert Model.deserialize(text).serialize() == text
    for dimension in range(4):
        model.cells(dimension)
    for listing in (model.vertices, model.edges, model.profiles):
        listing()
    for sheet in model.sheets():
        sheet.faces(), sheet.edges(), sheet.is_closed
    for solid in model.solids():
        solid.shells(), solid.faces(), solid.edges(), solid.vertices()
    for k, face in enumerate(model.faces()):
        edges = face.edges()
        face.vertices()
        edits = []
        if edges and k < 2:
            edits.append(lambda: faces.split_boundary_edge(face, edges[0], 0.5))
        if solids is not None and k == 0:
            edits.append(lambda: solids.extruded(face, Vector(0, 0, 1), 0.5))
        for edit in edits:
            try:
                edit()
            except ValueError:
                pass


def check_loaded_shape(shape):
    """The one place where each shape of a loaded model, and each shape made
    from one, meets the geometric shape check. A mutant's geometry may well
    disagree with its topology, which the check lists as findings; a query
    stopping on the way, or a made model whose text does not load, is broken.
    Returns the findings."""
    found = shape_check.findings(shape)
    broken = [line for line in found if "KernelFault" in line or "its text does not load" in line]
    if broken:
        raise AssertionError("; ".join(broken))
    return found


def shape_check_refusing(shape):
    """The shape check as a consumer: findings count as its refusal."""
    if check_loaded_shape(shape):
        raise ValueError("the shape check has findings")


def numbers_in(value):
    """Every float in a consumer's result, read through its public members."""
    if isinstance(value, float):
        yield value
    elif isinstance(value, (list, tuple)):
        for item in value:
            yield from numbers_in(item)
    elif isinstance(value, str):
        # A JSON text: the viewer's JSON writes floats, json reads NaN and Infinity too.
        if value.startswith(("{", "[")):
            yield from numbers_in(json.loads(value, parse_constant=float, object_hook=lambda o: list(o.values())))
        else:
            for word in ("NaN", "NAN", "nan", "inf", "INF"):
                if word in value:
                    yield math.nan
    elif isinstance(value, Tessellation):
        for member in ("positions", "normals", "edge_points", "vertex_points"):
            yield from getattr(value, member)
    elif isinstance(value, measurement.MeasuredProperties):
        yield value.amount
        yield from value.centroid.as_tuple()
        yield from value.inertia
    elif hasattr(value, "model"):
        # A shape: its text holds every number, and a non-finite one has no text.
        try:
            text = value.model.serialize()
        except ValueError:
            yield math.nan
            return
        yield from numbers_in(text)


CONSUMERS = ("tessellation", "tcv", "step", "measurement", "isolated", "moved", "extruded", "shape check")
MOVE = Rigid.translation(Vector(1, 2, 3))


class ConsumerTally:
    """Per consumer: calls made, results, ValueError or TypeError refusals, and
    the calls that broke the rule (a KernelFault, a non-finite number in a
    result, or any other exception), kept with their texts."""

    def __init__(self):
        self.counts = {name: {"calls": 0, "results": 0, "refusals": 0, "broken": 0} for name in CONSUMERS}
        self.broken = []
        self.refusal_texts = {name: set() for name in CONSUMERS}

    def run(self, name, call, text):
        counts = self.counts[name]
        counts["calls"] += 1
        try:
            result = call()
            if not all(math.isfinite(x) for x in numbers_in(result)):
                raise ArithmeticError("a non-finite number in the result")
            if name in ("isolated", "moved", "extruded"):
                check_loaded_shape(result)
        except (ValueError, TypeError) as error:
            counts["refusals"] += 1
            self.refusal_texts[name].add(str(error)[:80])
            return
        except BaseException as error:  # KernelFault is a BaseException
            if isinstance(error, KeyboardInterrupt):
                raise
            counts["broken"] += 1
            self.broken.append((name, f"{type(error).__name__}: {error}", text))
            return
        counts["results"] += 1

    def report(self):
        return "\n".join(
            f"{name:13} calls {c['calls']:6}  results {c['results']:6}  refusals {c['refusals']:6}  broken {c['broken']}"
            for name, c in self.counts.items()
        )


def mover(shape):
    """The rigid motion that takes a copy of the shape, by its kind."""
    for kind, move in ((Solid, "moved_solid"), (Face, "moved_face"), (Sheet, "moved_sheet"),
                       (Profile, "moved_profile"), (Edge, "moved_edge")):
        if isinstance(shape, kind):
            return getattr(transform, move)
    return None


def consume(model, text, tally):
    """Every consumer on every shape of a loaded model."""
    shapes = [*model.solids(), *model.faces(), *model.sheets(), *model.profiles(), *model.edges()]
    properties = {Solid: measurement.solid_properties, Face: measurement.face_properties,
                  Sheet: measurement.sheet_properties, Profile: measurement.profile_properties,
                  Edge: measurement.edge_properties}
    for shape in shapes:
        tally.run("shape check", lambda: shape_check_refusing(shape), text)
        tally.run("tessellation", lambda: tessellation.tessellate(shape), text)
        tally.run("tcv", lambda: _to_tcv_json(shape), text)
        measure = next(f for kind, f in properties.items() if isinstance(shape, kind))
        tally.run("measurement", lambda: measure(shape), text)
        tally.run("isolated", shape.isolated, text)
        if transform is not None:
            tally.run("moved", lambda: mover(shape)(shape, MOVE), text)
        if isinstance(shape, Solid):
            tally.run("step", lambda: step_to_string(shape), text)
        if isinstance(shape, Face) and sweep is not None:
            tally.run("extruded", lambda: sweep.extrude_face(shape, Vector(0, 0.5, 1)), text)


MESSAGE = re.compile(re.escape(PREFIX) + r".+ at line \d+ column \d+", re.S)


def mutant_sources():
    sources = [pytest.param(lambda: faces.polygon_with_holes(
        [(0, 0, 0), (4, 0, 0), (4, 4, 0), (0, 4, 0)], [[(1, 1, 0), (2, 1, 0), (2, 2, 0)]]).model, id="holed face")]
    sources.append(pytest.param(lambda: solids.block(1, 2, 3).model, id="block", marks=needs_solids))
    sources.append(pytest.param(lambda: solids.torus(3, 1).model, id="torus", marks=needs_solids))
    sources.append(pytest.param(
        lambda: solids.extruded(faces.annulus(2, 1), Vector(0, 0, 1), 1).model, id="extruded annulus",
        marks=needs_solids))
    sources.append(pytest.param(lambda: edges.helix(Axis(Point(0, 0, 0), Vector(0, 0, 1)), 1, 0.5, 0, 4 * math.pi).model,
                                id="helix"))
    return sources


TALLY = ConsumerTally()


@pytest.mark.parametrize("make", mutant_sources())
def test_mutated_texts_give_a_working_model_or_a_value_error(make):
    text = make().serialize()
    loaded = 0
    for mutant in mutants(text, 600, seed=21):
        try:
            model = Model.deserialize(mutant)
        except ValueError as error:
            assert MESSAGE.fullmatch(str(error)), (mutant, str(error))
            continue
        loaded += 1
        exercise(model)
        consume(model, mutant, TALLY)
    print(f"\n{loaded} of 600 mutants loaded; consumers so far:\n{TALLY.report()}")
    assert not TALLY.broken, TALLY.broken[:3]
    # Some changes keep the model readable (a coordinate made 0, say): those paths ran too.
    assert loaded > 0


# ---- solids -------------------------------------------------------------------

HOLED_OUTLINE = ([(0, 0, 0), (4, 0, 0), (4, 3, 0), (0, 3, 0)], [[(1, 1, 0), (2, 1, 0), (2, 2, 0), (1, 2, 0)]])


def solid_cases():
    return {
        "block": lambda: solids.block(1, 2, 3),
        "cylinder": lambda: solids.cylinder(1.5, 2),
        "sphere": lambda: solids.sphere(math.sqrt(2)),
        "torus": lambda: solids.torus(3, 1),
        "holed extrusion": lambda: solids.extruded(faces.polygon_with_holes(*HOLED_OUTLINE), Vector(0, 0, 1), 2),
        "irrational corners": lambda: solids.extruded(
            faces.polygon([(0, 0, 0), (math.sqrt(2), 0, 0), (math.pi, math.e, 0), (1 / 3, math.sqrt(3), 0)]),
            Vector(1 / 7, 0, math.sqrt(5)),
            math.pi,
        ),
    }


SOLID_IDS = ["block", "cylinder", "sphere", "torus", "holed extrusion", "irrational corners"]


@needs_solids
@pytest.mark.parametrize("name", SOLID_IDS)
def test_solids_round_trip(name):
    solid = solid_cases()[name]()
    back = reloaded(solid.model)
    assert back.dart_count == solid.model.dart_count
    assert len(back.faces()) == len(solid.model.faces()) and len(back.solids()) == 1


@needs_solids
def test_extruded_on_a_loaded_model_matches_the_original():
    face = faces.polygon_with_holes(*HOLED_OUTLINE)
    (loaded,) = reloaded(face.model).faces()
    on_loaded = solids.extruded(loaded, Vector(0, 0, 1), 2.5)
    assert on_loaded.model.serialize() == solids.extruded(face, Vector(0, 0, 1), 2.5).model.serialize()
    reloaded(on_loaded.model)
    # A face of a loaded solid is refused or extruded like the original's.
    block = solids.block(1, 1, 1)
    loaded_block = reloaded(block.model)

    def outcome(target):
        try:
            return solids.extruded(target.faces()[0], Vector(0, 0, 1), 1).model.serialize()
        except ValueError as error:
            return str(error)

    assert outcome(loaded_block) == outcome(block.model)


@needs_solids
@pytest.mark.parametrize(
    "make, written, stored, message",
    [
        (lambda: faces.circle(1), '"z_dir":[0.0,0.0,1.0]}', '"z_dir":[0.0,0.0,0.0]}', "frame direction is zero"),
        (lambda: faces.circle(1), '"x_dir":[1.0,0.0,0.0]', '"x_dir":[0.0,0.0,1.0]', "frame directions are parallel"),
        (lambda: solids.block(1, 1, 1), '"z_dir":[0.0,0.0,1.0]}', '"z_dir":[0.0,0.0,-1.0]}',
         "frame directions are not right-handed"),
        (lambda: solids.block(1, 1, 1), '"y_dir":[0.0,1.0,0.0]', '"y_dir":[0.0,1.5,0.0]',
         "frame direction is not of unit length"),
        (lambda: solids.block(1, 1, 1), '"y_dir":[0.0,1.0,0.0]', '"y_dir":[0.6,0.8,0.0]',
         "frame directions are not perpendicular"),
    ],
    ids=["circle with no normal", "circle with x along the normal", "left-handed block face",
         "block face with a long axis", "block face off square"],
)
def test_a_frame_that_is_not_orthonormal_is_refused(make, written, stored, message):
    # Frames were once read as written, and a circle's plane with no normal or
    # with x along it made the extrusion of the loaded face stop with a fault.
    # The edited frame is refused at its closing brace.
    text = make().model.serialize()
    assert written in text
    edited = text.replace(written, stored, 1)
    frame_end = edited.index("}", edited.index(stored)) + 1
    assert refusal(edited) == f"{PREFIX}{message} at line 1 column {frame_end}"


@needs_solids
def test_a_profile_starting_on_a_cut_is_refused():
    # The lateral face of a cylinder owns its seam as a cut. A profile moved
    # onto the seam once loaded, and moving the solid then stopped with a
    # fault, since the copy of the solid lost the profile's registration.
    text = solids.cylinder(1.5, 2).model.serialize()
    written = '{"value":{"dart":6,"data":null},"version":1}'
    assert written in text
    stored = text.replace(written, '{"value":{"dart":5,"data":null},"version":1}')
    assert refusal(stored) == (
        f"{PREFIX}invalid model: ProfileDartOnCut {{ profile: ProfileKey(4v1), dart: Dart(5) }}"
        f" at line 1 column {len(stored)}"
    )


# ---- texts whose later queries would stop -------------------------------------


def edited_text(model, edit):
    stored = json.loads(model.serialize())
    edit(stored)
    return json.dumps(stored, separators=(",", ":"))


def set_alphas(i, values):
    def edit(stored):
        stored["topology"]["alphas"][i] = values

    return edit


def move_seed(face_slot, kind, old, new):
    def edit(stored):
        for loop in stored["faces"][face_slot]["value"]["boundary"]["Loops"]:
            if kind in loop and loop[kind]["seed"] == old:
                loop[kind]["seed"] = new
                return
        raise AssertionError("no such seed")

    return edit


@needs_solids
@pytest.mark.parametrize(
    "make, edit, refused_as",
    [
        (lambda: faces.rectangle(2, 1), set_alphas(1, [7, 2, 1, 3, 4, 6, 5, 0]),
         'UnwalkableBoundary { face: FaceKey(1v1), reason: "the boundary cycle of Face(FaceKey(1v1)) from Dart(0)'
         ' does not close" }'),
        (lambda: faces.annulus(2, 1), move_seed(1, "Inner", 2, 4), "SeedOffLoop { face: FaceKey(1v1), seed: Dart(4) }"),
        (lambda: solids.extruded(faces.annulus(2, 1), Vector(0, 0, 1), 1), move_seed(1, "Outer", 1, 2),
         "SeedOffLoop { face: FaceKey(1v1), seed: Dart(2) }"),
        (lambda: solids.torus(3, 1), set_alphas(0, [5, 4, 3, 2, 1, 0, 7, 6]),
         "CellOutsideOwner { owner: Face(FaceKey(1v1)), dimension: Zero, dart: Dart(1) }"),
        (lambda: solids.torus(3, 1), set_alphas(1, [7, 6, 5, 4, 3, 2, 1, 0]),
         "CellOutsideOwner { owner: Face(FaceKey(1v1)), dimension: Zero, dart: Dart(2) }"),
    ],
    ids=["rectangle whose walk does not close", "annulus hole seeded on the outer circle",
         "extruded annulus seeded off its bottom face", "torus with its corners swapped", "torus turned inside out"],
)
def test_a_text_on_which_a_query_would_stop_is_refused(make, edit, refused_as):
    # Each text once loaded, and face.edges(), the extrusion, the isolated copy
    # or the viewer's JSON of the loaded face then stopped with a KernelFault.
    text = edited_text(make().model, edit)
    assert refusal(text) == f"{PREFIX}invalid model: {refused_as} at line 1 column {len(text)}"


def test_a_face_from_a_profile_missing_an_edge_is_not_committed():
    # The profile loads, but a face on it would have a side without an edge:
    # such a face was once committed, and its own text did not load.
    stored = json.loads(profiles.rectangle(2, 1).model.serialize())
    stored["edges"][3] = {"value": None, "version": 2}
    (profile,) = Model.deserialize(json.dumps(stored)).profiles()
    with pytest.raises(ValueError, match="^face model edit failed$"):
        faces.from_profile(profile)


def record_end(text, marker):
    """The column of the first closing brace at or after the end of `marker`."""
    return text.index("}", text.index(marker) + len(marker) - 1) + 1


@needs_solids
@pytest.mark.parametrize(
    "make, written, stored, message",
    [
        (lambda: solids.cylinder(1, 1), ('{"Cylinder":', '"radius":1.0}'), '"radius":0.0}',
         "cylinder radius is not positive"),
        (lambda: solids.sphere(1), ('{"Sphere":', '"radius":1.0}'), '"radius":-1.0}', "sphere radius is not positive"),
        (lambda: solids.torus(3, 1), ('{"Torus":', '"minor_radius":1.0}'), '"minor_radius":3.0}',
         "torus minor radius is not below its major radius"),
        (lambda: edges.line((0, 0, 0), (1, 0, 0)), ('{"Line":', '"direction":[1.0,0.0,0.0]}'),
         '"direction":[0.0,0.0,0.0]}', "line direction is zero"),
    ],
    ids=["flat cylinder", "inside-out sphere", "torus through its axis", "line with no direction"],
)
def test_degenerate_geometry_is_refused_when_its_record_closes(make, written, stored, message):
    # A face on a radius-0 cylinder once loaded and tessellated into NaN normals
    # reported as a success.
    text = make().model.serialize()
    tag, member = written
    at = text.index(member, text.index(tag))
    edited = text[:at] + stored + text[at + len(member) :]
    # The line's record closes after its scale, the others with the radius.
    at = record_end(edited, stored) if "radius" in stored else record_end(edited, stored + ',"scale"')
    assert refusal(edited) == f"{PREFIX}{message} at line 1 column {at}"


def test_an_escaped_nul_keeps_the_whole_message():
    text = edges.line((0, 0, 0), (1, 0, 0)).model.serialize()
    edited = text.replace('"Line"', '"Lin\\u0000e"', 1)
    column = edited.index('\\u0000e"') + len('\\u0000e"')
    assert refusal(edited) == (
        f"{PREFIX}unknown variant `Lin\0e`, expected one of `Line`, `Circle`, `Ellipse`, `Helix`, `Nurbs`"
        f" at line 1 column {column}"
    )


@pytest.mark.skipif(transform is None, reason="tolm.core.modeling.transform is not built yet")
def test_a_moved_copy_of_a_frame_off_square_loads():
    # The constructors accept frames up to 1e-9 off square, and so does a
    # load; a rigid motion of such a frame once left it just beyond, and the
    # moved copy's text was refused.
    text = faces.square(1).model.serialize()
    edited = text.replace('"y_dir":[0.0,1.0,0.0]', '"y_dir":[1e-9,1.0,0.0]')
    assert edited != text
    (face,) = Model.deserialize(edited).faces()
    turn = Rigid.rotation(Axis(Point(0, 0, 0), Vector(1, 2, 3)), 0.7)
    for _ in range(5):
        face = transform.moved_face(face, turn)
        (face,) = Model.deserialize(face.model.serialize()).faces()
