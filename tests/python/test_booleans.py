"""fuse, cut and intersect of tolm.core.modeling.booleans: exact volumes, face
and void counts of the results, the refusals with their texts, the reading of
the `tools` argument, revisions, and inputs left as they were.

Every result goes through the shape check (shape_check.py)."""

import json
import math

import pytest

import boolean_cases as cases
import shape_check
from tolm.core import Frame, Model, Point, Solid, Vector
from tolm.core.modeling import booleans, faces, solids

X, Y = Vector(1, 0, 0), Vector(0, 1, 0)


def at(x, y, z):
    return Frame(Point(x, y, z), X, Y)


def block(x, y, z, corner=(0, 0, 0)):
    return solids.block(x, y, z, at(*corner))


def cylinder(radius, height, base=(0, 0, 0)):
    return solids.cylinder(radius, height, at(*base))


def sphere(radius, centre=(0, 0, 0)):
    return solids.sphere(radius, at(*centre))


def revision(model):
    return json.loads(model.serialize())["revision"]


def checked(solid):
    assert isinstance(solid, Solid)
    if shape_check.available():
        shape_check.check(solid)
    return solid


OPERATIONS = cases.OPERATIONS
TABLE = cases.TABLE
volume = cases.volume


# ---- the table: volume, face count, inner shells ------------------------------


@pytest.mark.parametrize("operation, target, tools, exact, face_count, voids", cases.table_params(slice(1, None)))
def test_a_boolean_has_the_exact_volume_faces_and_voids(operation, target, tools, exact, face_count, voids):
    result = checked(OPERATIONS[operation](cases.ours(target), cases.ours_tools(tools)))
    assert volume(result) == pytest.approx(exact, rel=1e-9)
    if face_count is not None:
        assert result.face_count == face_count
    assert len(result.inner_shells()) == voids
    assert len(result.model.solids()) == 1


@pytest.mark.parametrize("scale", [1e-6, 1e-3, 1.0, 1e4, 1e6])
def test_block_minus_cylinder_is_exact_at_every_scale(scale):
    s = scale
    result = checked(booleans.cut(block(2 * s, 2 * s, 2 * s), cylinder(0.5 * s, 4 * s, (s, s, -s))))
    assert volume(result) == pytest.approx((8 - math.pi / 2) * s**3, rel=1e-9)
    assert result.face_count == 7


def holed_plate(scale):
    """The square [0, 4]² with the square hole [1, 3]², one thick, times `scale`."""
    outer = [(0, 0, 0), (4, 0, 0), (4, 4, 0), (0, 4, 0)]
    hole = [(1, 1, 0), (1, 3, 0), (3, 3, 0), (3, 1, 0)]
    face = faces.polygon_with_holes([tuple(scale * c for c in p) for p in outer],
                                    [[tuple(scale * c for c in p) for p in hole]])
    return solids.extruded(face, Vector(0, 0, 1), scale)


# A cylinder or a block standing through the plate over a side or a corner of
# its hole: the top and bottom faces are cut from the hole's side back to it.
# Each tool with the volume it shares with the plate and its own, at size 1.
HOLED_PLATE_TOOLS = {
    "cylinder over a side": (lambda s: cylinder(0.5 * s, 3 * s, (s, 2 * s, -s)), math.pi / 8, 3 * math.pi / 4),
    "cylinder over a corner": (lambda s: cylinder(0.5 * s, 3 * s, (s, s, -s)), 3 * math.pi / 16, 3 * math.pi / 4),
    "block over a side": (lambda s: block(s, s, 3 * s, (0.5 * s, 1.5 * s, -s)), 0.5, 3.0),
}
HOLED_PLATE_FACES = {
    "cylinder over a side": {"cut": 12, "intersect": 4, "fuse": 14},
    "cylinder over a corner": {"cut": 11, "intersect": 5, "fuse": 13},
    "block over a side": {"cut": 14, "intersect": 6, "fuse": 18},
}


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("operation", ["cut", "intersect", "fuse"])
@pytest.mark.parametrize("tool", list(HOLED_PLATE_TOOLS))
def test_a_plate_with_a_square_hole_against_a_tool_over_the_hole(tool, operation, scale):
    make, overlap, tool_volume = HOLED_PLATE_TOOLS[tool]
    exact = {"cut": 12 - overlap, "intersect": overlap, "fuse": 12 + tool_volume - overlap}[operation]
    result = checked(OPERATIONS[operation](holed_plate(scale), make(scale)))
    assert volume(result) == pytest.approx(exact * scale**3, rel=1e-9)
    assert result.face_count == HOLED_PLATE_FACES[tool][operation]
    assert len(result.inner_shells()) == 0


def tilted_cylinder_in_block():
    """The part of block(2, 2, 2) about the origin inside the cylinder of radius
    0.4 on the axis (0, 0.6, 0.8) through the origin, whose ends lie outside.

    Across x the section is the square strip |0.8 y - 0.6 z| <= w, w = sqrt(0.16 - x²),
    of area 5 w while w <= 0.2 and (2.8 w - w² - 0.04) / 0.48 beyond."""
    r, b = 0.4, math.sqrt(0.12)
    root = lambda x: (x * math.sqrt(r * r - x * x) + r * r * math.asin(x / r)) / 2  # ∫0^x w
    wide = (2.8 * root(b) - (r * r * b - b**3 / 3) - 0.04 * b) / 0.48
    return 2 * (wide + 5 * (root(r) - root(b)))


# The hole runs out through two faces at each end, so each outline on the
# cylinder's wall is a ring of several section edges.
@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("operation", ["cut", "intersect"])
def test_a_tilted_cylinder_through_two_faces_at_each_end_is_exact(operation, scale):
    s = scale
    axis = solids.cylinder(0.4 * s, 4 * s, Frame(Point(0, -1.2 * s, -1.6 * s), X, Vector(0, 0.8, -0.6)))
    result = checked(OPERATIONS[operation](block(2 * s, 2 * s, 2 * s, (-s, -s, -s)), axis))
    inside = tilted_cylinder_in_block()
    assert volume(result) == pytest.approx((8 - inside if operation == "cut" else inside) * s**3, rel=1e-9)


def through_the_block(radius, axis, centre):
    """A cylinder of length 8 on `axis` (a unit vector, x = 0 or y = 0) centred at
    `centre`: its ends lie outside block(2, 2, 2) about the origin."""
    dx, dy, dz = axis
    base = Point(*(c - 4 * d for c, d in zip(centre, axis)))
    x_axis = X if dx == 0 else Y
    y_axis = Vector(0, dz, -dy) if x_axis is X else Vector(-dz, 0, dx)
    return solids.cylinder(radius, 8, Frame(base, x_axis, y_axis))


TILTED_HOLES = [
    (25, (0.5, -0.4, 0), 0.4),
    (36.87, (0, 0.3, 0), 0.6),
    (45, (0.3, 0, 0), 0.6),
    (60, (0, 0, 0), 0.6),
    (60, (0.5, -0.4, 0), 0.4),
]  # fmt: skip


# Axes tilted so that the hole leaves the block through one face or two at
# each end, off the block's centre and at radii that reach its edges. At 60
# degrees about x, off the centre, the section on the cylinder runs one turn
# of a sinusoid in (u, v), which the classification polygon once flattened to
# two segments: a piece's rays met the cylinder beside the section in neither
# of its pieces, and its classification was ambiguous after 16 directions.
@pytest.mark.parametrize("about", ["x", "y"])
@pytest.mark.parametrize("tilt, offset, radius", TILTED_HOLES)
def test_tilted_holes_keep_the_volume_identities(tilt, offset, radius, about):
    t = math.radians(tilt)
    axis = (0, math.sin(t), math.cos(t)) if about == "x" else (math.sin(t), 0, math.cos(t))
    centre = offset if about == "x" else (offset[1], offset[0], 0)
    results = {
        op: checked(OPERATIONS[op](block(2, 2, 2, (-1, -1, -1)), through_the_block(radius, axis, centre)))
        for op in ("fuse", "cut", "intersect")
    }
    fused, cut, common = (volume(results[op]) for op in ("fuse", "cut", "intersect"))
    assert cut + common == pytest.approx(8, rel=1e-9)
    assert fused + common == pytest.approx(8 + 8 * math.pi * radius**2, rel=1e-9)


# Two blocks overlapping each other across a side of block(2, 2, 1): level
# with it, standing out above and below it, and over its corner.
OVERLAPPING_TOOL_BLOCKS = {
    "level": ((0.5, 0.5, 1, (0.5, 1.8, 0)), (0.5, 0.5, 1, (0.8, 1.8, 0)),
              {"fuse": (4.24, 10), "cut": (3.84, 10), "intersect": (0.04, 6)}),
    "standing out": ((0.5, 0.5, 2, (0.5, 1.8, -0.5)), (0.5, 0.5, 2, (0.8, 1.8, -0.5)),
                     {"fuse": (4.64, 14), "cut": (3.84, 10), "intersect": (0.04, 6)}),
    "over the corner": ((0.5, 0.5, 1, (1.8, 1.8, 0)), (0.5, 0.5, 1, (1.6, 1.7, 0)),
                        {"fuse": (4.26, 14), "cut": (3.88, 8), "intersect": (0.04, 6)}),
}  # fmt: skip


# Standing out of the target, the tools' own pair meets along edges that the
# target's imprint left on both a part in 1e10 off each other: it was once
# refused at 1e-3 (edge positions compared as bare parameters) and at 1e4 (an
# edge along a face's side taken for a piece inside it).
def overlapping_block_params():
    for name in OVERLAPPING_TOOL_BLOCKS:
        for operation in ("fuse", "cut", "intersect"):
            for scale in (1e-3, 1.0, 1e4):
                yield pytest.param(name, operation, scale, id=f"{name}-{operation}-{scale}")


@pytest.mark.parametrize("name, operation, scale", list(overlapping_block_params()))
def test_two_overlapping_blocks_across_a_side(name, operation, scale):
    first, second, expected = OVERLAPPING_TOOL_BLOCKS[name]

    def scaled(x, y, z, corner):
        return block(x * scale, y * scale, z * scale, tuple(c * scale for c in corner))

    result = checked(OPERATIONS[operation](block(2 * scale, 2 * scale, scale), [scaled(*first), scaled(*second)]))
    exact, face_count = expected[operation]
    assert volume(result) == pytest.approx(exact * scale**3, rel=1e-9)
    assert result.face_count == face_count
    assert len(result.inner_shells()) == 0


# A sphere standing out of block(2, 2, 2)'s top and a pin along its axis
# through both. Each pair of the three succeeded alone while all three were
# refused, in one call or chained: the block's circle caps the sphere, and the
# pin's circles then fall on caps, which had no (u, v) extent towards their
# poles and could not be cut by a ring; with the pin first, the sphere's circle
# on the block's top went round the pin's hole without taking it.
def sphere_and_pin_volumes():
    r, R, zc = 0.2, 0.5, 2.25
    cap = math.pi / 3 * (R - (zc - 2)) ** 2 * (2 * R + (zc - 2))  # the sphere below the block's top
    ball = 4 / 3 * math.pi * R**3
    # The pin within the sphere, whole and below the block's top.
    lens = 2 * math.pi / 3 * (R**3 - (R * R - r * r) ** 1.5)
    pin_in_sphere, below_top = 2 * lens, lens - math.pi * r * r * (zc - 2)
    return {"fuse": 8 + ball - cap + math.pi * r * r * 1.5 - (pin_in_sphere - below_top),
            "cut": 8 - cap - (math.pi * r * r * 0.5 - below_top),
            "intersect": below_top}


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("chained", [False, True], ids=["one call", "chained"])
@pytest.mark.parametrize("pin_first", [False, True], ids=["sphere first", "pin first"])
@pytest.mark.parametrize("operation", ["fuse", "cut", "intersect"])
def test_a_sphere_standing_out_of_a_block_with_a_pin_through_both(operation, pin_first, chained, scale):
    s = scale
    target = block(2 * s, 2 * s, 2 * s)
    tools = [sphere(0.5 * s, (1.4 * s, 1.3 * s, 2.25 * s)), cylinder(0.2 * s, 2 * s, (1.4 * s, 1.3 * s, 1.5 * s))]
    if pin_first:
        tools.reverse()
    call = OPERATIONS[operation]
    result = checked(call(checked(call(target, tools[0])), tools[1]) if chained else call(target, tools))
    assert volume(result) == pytest.approx(sphere_and_pin_volumes()[operation] * s**3, rel=1e-9)


@pytest.mark.parametrize("scale", [1e-6, 1e-4, 1.0, 1e6])
def test_offset_blocks_keep_their_identities_at_every_scale(scale):
    s = scale
    a, b = block(2 * s, 2 * s, 2 * s), block(2 * s, 2 * s, 2 * s, (s, s, s))
    fused, cut, common = (checked(f(a, b)) for f in OPERATIONS.values())
    assert [volume(r) / s**3 for r in (fused, cut, common)] == pytest.approx([15, 7, 1], rel=1e-9)


# Pairs of the seeded random test at random tilts, at every scale.
# - Blocks: far from the origin the section points that two faces compute on
#   their own part by more than the 1e-9 the face imprinting joins ends
#   within, and every operation was once refused at 3,000 units and above;
#   blocks 1e6 across were refused while the parameter tolerance stayed 1e-10
#   whatever the model's size. Blocks 1e7 across (scale 5e6) could not be
#   built while a face's corners had to lie within 1e-9 of its plane, and were
#   then refused where a section ended on a face's corner: the face's
#   imprinting finds the corner's vertex from its point in (u, v), a unit in
#   the last place (2e-9 there) off the pcurve's end the section had landed on.
# - A block and a cylinder whose section ellipses meet the block's lines: the
#   lines' ends move onto the ellipses'. At 1e-3 the cylinder's band is 2π wide
#   in u and less than 1e-3 high, which a polygon tolerance of 1e-4 of the
#   diagonal once outgrew, leaving the section's chain unplaced.
# - Two crossing cylinders: at 1e4 their section was once traced with a
#   parameter tolerance of 1e-10 against parameters that reach 3e4, where that
#   is some thirty units in the last place, and the trace ran out of steps.
# - A sphere and a cylinder: at 1e-3 the seed search once met the patches'
#   normals, products of two lengths, with the distance tolerance alone, lost
#   their normal cones five halvings sooner than at 1 and split on to its
#   depth limit, leaving the coverage incomplete.
TILTED_BLOCKS = [
    ((2.290797296194781, 2.2641097376936337, 1.5097785367678718),
     ((-1.1883895592340181, -1.5909608217679045, -1.0828619762553995), (1, 0, 0), (0, 1, 0)),
     (2.4046920853206077, 0.8603308286060567, 1.8166156239187246),
     ((-0.9643798361398351, 0.9560676147867269, -0.045164233476204574), (0.0, -0.6836967410823098, -0.7297662408151182),
      (0.9987568406521312, 0.03637702264747756, -0.034080573262169664))),
    ((1.8542312468745328, 1.960624377224523, 1.6975782445192285),
     ((-0.7481359866033426, 1.0144820493775866, -0.8064762902554872), (0.0, -0.9775318646607876, 0.2107876978687415),
      (0.9997518307088373, 0.004695775573081806, 0.021776746453398905)),
     (1.6542014588856242, 1.656750660878307, 1.0134752932509146),
     ((-0.504684343490603, -0.8200536394029576, 1.212176452817213), (0.0, 0.44617636623983653, -0.894945054296081),
      (0.7825063344190921, 0.5572309364916923, 0.27780842321748905))),
    ((0.6005107883631324, 2.4887097277705656, 0.930527088188791),
     ((-0.7692399653737526, 0.24981125449601843, -0.15803247509487306), (-0.0, 0.3528693515635169, 0.9356726033860043),
      (0.985811985245955, -0.15705573259402106, 0.05923028452391501)),
     (2.2684507130251808, 1.330860976697685, 2.231478607565802),
     ((-1.2009775475909443, -1.1758002069662474, -0.539189361199078), (1, 0, 0), (0, 1, 0))),
]  # fmt: skip
TILTED_CYLINDER_CUT_FROM_A_BLOCK = (
    ("block", (0.9706197187872438, 2.238790874640717, 0.8261256433828845),
     ((-0.6229380318325306, -1.3189889940971158, -0.37322505501720205), (1, 0, 0), (0, 1, 0))),
    ("cylinder", (0.45173348452778245, 0.6698532761752314),
     ((0.3359562489843561, 0.347747388180324, 0.14821003095794907), (0.0, 0.9328479479847972, -0.36027032342472076),
      (0.6265889374662046, 0.28077664904325583, 0.7270149770101114))),
)  # fmt: skip
TILTED_CROSSING_CYLINDERS = (
    ("cylinder", (0.34794744262691363, 2.5222781893812254),
     ((1.3559598311468455, -0.44183698863019627, -0.37870728864608516), (-0.13993739907765868, 0.0, 0.9901603528415891),
      (-0.07983631640957668, 0.9967441266693345, -0.011283108274569069))),
    ("cylinder", (0.4311144189127761, 2.9988166937084015),
     ((-0.285015112863797, 1.5257356752597246, 0.2914339920225799), (0.0, 0.6053725884101917, -0.7959422273014195),
      (0.9053953871271603, 0.33793273033290266, 0.25702268915138354))),
)  # fmt: skip

SPHERE_AND_TILTED_CYLINDER = (
    ("sphere", (1.3711138929149944,),
     ((-0.2139748051611015, 0.41536121967519624, 0.15000827743197376), (0.0, 0.2824944898558741, -0.9592689212108716),
      (0.9968489186536373, 0.07609266336482666, 0.022408479670005026))),
    ("cylinder", (0.6002003107485514, 1.87286021235377),
     ((-0.5773642987756102, 0.8879332124088314, -0.2188606812058736), (0.0, 0.18634693810707276, -0.9824840042759571),
      (0.9149474600335886, 0.39650399155553384, 0.0752045880157181))),
)  # fmt: skip


def exact_volume(recipe):
    kind, size, _ = recipe
    if kind == "sphere":
        return 4 * math.pi / 3 * size[0] ** 3
    return math.prod(size) if kind == "block" else math.pi * size[0] ** 2 * size[1]


def tilted_pair_params():
    pairs = [(("block", a_size, a_frame), ("block", b_size, b_frame), f"blocks {k}", [1e-3, 1.0, 1e4, 1e5, 1e6, 5e6])
             for k, (a_size, a_frame, b_size, b_frame) in enumerate(TILTED_BLOCKS)]  # fmt: skip
    pairs.append((*TILTED_CYLINDER_CUT_FROM_A_BLOCK, "block and cylinder", [1e-3, 1.0, 1e4]))
    pairs.append((*TILTED_CROSSING_CYLINDERS, "crossing cylinders", [1e-3, 1.0, 1e4]))
    pairs.append((*SPHERE_AND_TILTED_CYLINDER, "sphere and cylinder", [1e-3, 1.0, 1e4]))
    return [pytest.param(a, b, s, id=f"{name}-{s:g}") for a, b, name, scales in pairs for s in scales]


@pytest.mark.parametrize("a_recipe, b_recipe, scale", tilted_pair_params())
def test_tilted_pairs_keep_their_identities_at_every_scale(a_recipe, b_recipe, scale):
    s = scale

    def scaled(recipe):
        kind, size, (origin, x, y) = recipe
        return cases.ours((kind, tuple(v * s for v in size), (tuple(c * s for c in origin), x, y)))

    a, b = scaled(a_recipe), scaled(b_recipe)
    fused, cut, common = (volume(checked(f(a, b))) / s**3 for f in OPERATIONS.values())
    va, vb = exact_volume(a_recipe), exact_volume(b_recipe)
    assert fused + common == pytest.approx(va + vb, rel=1e-9)
    assert cut + common == pytest.approx(va, rel=1e-9)
    assert 0 < common < min(va, vb)


def crossing_cylinders_fused(r_big, r_small, length):
    """The union of a cylinder of radius r_big along z and one of r_small <
    r_big along x, both of the length and centred at the origin: their
    common part is 8 ∫ √(r² − x²) √(R² − x²) dx over [0, r], taken here with
    x = r sin t and the midpoint rule, which converges fast on the smooth
    integrand."""
    n = 4000
    total = 0.0
    for i in range(n):
        t = (i + 0.5) / n * math.pi / 2
        x = r_small * math.sin(t)
        total += (r_small * math.cos(t)) ** 2 * math.sqrt(r_big**2 - x * x)
    common = 8 * total * (math.pi / 2) / n
    return math.pi * (r_big**2 + r_small**2) * length - common


@pytest.mark.parametrize("scale", [1e-3, 1.0, 100.0])
def test_crossing_cylinders_fuse_to_the_exact_volume(scale):
    s = scale
    along_z = cylinder(s, 4 * s, (0, 0, -2 * s))
    along_x = solids.cylinder(0.5 * s, 4 * s, Frame(Point(-2 * s, 0, 0), Y, Vector(0, 0, 1)))
    result = checked(booleans.fuse(along_z, along_x))
    assert volume(result) == pytest.approx(crossing_cylinders_fused(s, 0.5 * s, 4 * s), rel=1e-9)


def sphere_inside_cylinder(radius, distance):
    """The volume of the unit sphere inside a cylinder across it, of the given
    radius and whose axis lies `distance` from the sphere's centre, with
    distance + radius < 1: the height 2 √(1 − ρ²) integrated over the disc, in
    polar coordinates about the cylinder's axis (Simpson's rule along the
    radius, the periodic trapezoid rule around it, both near exact on the
    smooth integrand)."""
    n_r, n_t = 400, 256
    total = 0.0
    for j in range(n_t):
        t = 2 * math.pi * j / n_t
        ring = 0.0
        for i in range(n_r + 1):
            r = radius * i / n_r
            x, y = distance + r * math.cos(t), r * math.sin(t)
            weight = 1 if i in (0, n_r) else (4 if i % 2 else 2)
            ring += weight * 2 * math.sqrt(1 - x * x - y * y) * r
        total += ring * radius / n_r / 3
    return total * 2 * math.pi / n_t


def lens_area(r, q, d):
    """The area common to discs of radii r and q whose centres lie d apart."""
    a = r * r * math.acos((d * d + r * r - q * q) / (2 * d * r))
    b = q * q * math.acos((d * d + q * q - r * r) / (2 * d * q))
    return a + b - 0.5 * math.sqrt((-d + r + q) * (d + r - q) * (d - r + q) * (d + r + q))


# Two upright cylinders 0.3 apart whose end caps lie in the same two planes:
# their walls meet along lines from one cap's plane to the other, so every
# wall is cut from its bottom circle to its top one.
@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("other_radius", [0.3, 0.25], ids=["same radius", "other radius"])
def test_overlapping_cylinders_with_caps_in_one_plane_are_exact(other_radius, scale):
    s, h = scale, 3 * scale
    ra, rb = 0.3 * s, other_radius * s
    first = cylinder(ra, h, (0.5 * s, s, -s))
    second = cylinder(rb, h, (0.8 * s, s, -s))
    common = lens_area(ra, rb, 0.3 * s) * h
    va, vb = math.pi * ra * ra * h, math.pi * rb * rb * h
    expected = {"fuse": va + vb - common, "cut": va - common, "intersect": common}
    for operation, exact in expected.items():
        result = checked(OPERATIONS[operation](first, second))
        assert volume(result) == pytest.approx(exact, rel=1e-9), operation
        # Two wall pieces and the two caps, whichever the operation.
        assert result.face_count == 4, operation


# Cylinders cut from cap to cap by other solids' faces: a block's side plane
# 0.1 off the axis (the block as tall as the cylinder or taller), and a plate
# with two overlapping pins through it.
@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
def test_solids_cut_through_a_cylinder_from_cap_to_cap_are_exact(scale):
    s = scale
    r, h, d = 0.3 * s, 3 * s, 0.1 * s
    pin = cylinder(r, h, (0.5 * s, s, -s))
    segment = r * r * math.acos(d / r) - d * math.sqrt(r * r - d * d)
    for bottom, height, fused_faces in [(-1, 3, 8), (-2, 5, 9)]:
        side = block(2 * s, 2 * s, height * s, (0.6 * s, 0, bottom * s))
        side_volume = 4 * s * s * height * s
        for operation, exact, faces_expected in [("cut", (math.pi * r * r - segment) * h, 4),
                                                 ("intersect", segment * h, 4),
                                                 ("fuse", side_volume + (math.pi * r * r - segment) * h, fused_faces)]:
            result = checked(OPERATIONS[operation](pin, side))
            assert volume(result) == pytest.approx(exact, rel=1e-9), (height, operation)
            assert result.face_count == faces_expected, (height, operation)
    plate = block(2 * s, 2 * s, s)
    pins = [cylinder(r, h, (0.8 * s, s, -s)), cylinder(r, h, (1.1 * s, s, -s))]
    holes = (2 * math.pi * r * r - lens_area(r, r, 0.3 * s)) * s
    result = checked(booleans.cut(plate, pins))
    assert volume(result) == pytest.approx(4 * s**3 - holes, rel=1e-9)
    # The block's six faces, the hole's wall in two pieces.
    assert result.face_count == 8


# A vertical cylinder through a sphere off its axis: each section loop
# crosses the sphere's seam, near its pole or not, or runs round the pole,
# depending on where the cylinder stands; with y = 0 the cylinder's own seam
# lies in the sphere's seam.
SPHERE_HOLES = [(0.2, 0.3, 0.15), (0.2, 0.5, 0.15), (0.2, 0.6, 0.4), (0.3, 0.4, 0.3), (0.2, 0.3, 0.0)]


def sphere_hole_params():
    params = [pytest.param(*case, id=f"r{case[0]} at {case[1]}, {case[2]}") for case in SPHERE_HOLES]
    # The cylinder holds the pole off its own axis: the sphere's patch runs
    # over the pole, where its normals vanish.
    params.append(pytest.param(0.2, 0.1, 0.15, id="round the pole"))
    return params


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("radius, x, y", sphere_hole_params())
def test_a_sphere_and_an_upright_cylinder_off_its_axis_keep_the_exact_volumes(radius, x, y, scale):
    s = scale
    ball = sphere(s)
    pin = cylinder(radius * s, 3 * s, (x * s, y * s, -1.5 * s))
    fused, cut, common = (volume(checked(OPERATIONS[op](ball, pin))) / s**3 for op in ("fuse", "cut", "intersect"))
    inside = sphere_inside_cylinder(radius, math.hypot(x, y))
    ball_volume, pin_volume = 4 * math.pi / 3, math.pi * radius**2 * 3
    assert [common, cut, fused] == pytest.approx([inside, ball_volume - inside, ball_volume + pin_volume - inside],
                                                 rel=1e-9)


# A pocket cut radially into an upright cylinder round a pin hole drilled
# before it: the pocket's circle on the wall takes the hole to the wall's part
# it cuts away. By the seam at u = 0 the hole's pcurve and the circle's may lie
# a period apart (the circle across the seam, or the hole beyond it); the
# volume is the one the same cut gives far from the seam, the pair turned
# about the axis.
def radial_pin(radius, start, angle, s):
    c, n = math.cos(angle), math.sin(angle)
    return solids.cylinder(radius * s, 2 * s, Frame(Point(start * s * c, start * s * n, 0), Vector(-n, c, 0), Vector(0, 0, 1)))


def pocket_round_pin_hole(angle, hole_offset, s):
    body = cylinder(s, 2 * s, (0, 0, -s))
    drilled = checked(booleans.cut(body, radial_pin(0.05, 0.0, angle + hole_offset, s)))
    return checked(booleans.cut(drilled, radial_pin(0.3, 0.8, angle, s)))


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize(
    "angle, hole_offset",
    [
        pytest.param(0.0, 0.12, id="hole beside the seam, circle across it"),
        pytest.param(0.03, 0.12, id="circle across the seam, off its middle"),
        pytest.param(0.1, 0.0, id="concentric, circle across the seam"),
        pytest.param(0.1, 0.12, id="hole in the circle's far half"),
        pytest.param(2 * math.pi - 0.1, 0.0, id="circle across the seam from below"),
    ],
)
def test_a_pocket_round_a_pin_hole_by_the_seam_takes_the_hole(angle, hole_offset, scale):
    s = scale
    result = pocket_round_pin_hole(angle, hole_offset, s)
    far = pocket_round_pin_hole(1.0, hole_offset, s)
    assert volume(result) == pytest.approx(volume(far), rel=1e-9)
    # The wall, two caps, the pocket's wall and floor, the pin hole's wall in
    # the body and in the floor.
    assert result.face_count == far.face_count == 7


# A plane through the axis of a sphere meets it in a circle through both
# poles, which cuts the sphere into two lunes.
@pytest.mark.parametrize("radius", [1e-3, 1.0, 500.0, 2000.0, 5e5])
def test_a_sphere_cut_through_its_poles_leaves_the_exact_half(radius):
    # 5e5 is a sphere 1e6 across.
    r = radius
    slab = block(1.2 * r, 2.4 * r, 2.4 * r, (0, -1.2 * r, -1.2 * r))
    result = checked(booleans.cut(sphere(r), slab))
    assert volume(result) == pytest.approx(2 * math.pi / 3 * r**3, rel=1e-9)
    assert result.face_count == 2


@pytest.mark.parametrize("radius", [1e-3, 1.0, 500.0, 5e5])
def test_a_sphere_cut_off_its_poles_leaves_the_exact_cap(radius):
    # The plane z = 0.3 r misses the poles: the remaining part below it.
    r = radius
    slab = block(2.4 * r, 2.4 * r, 1.2 * r, (-1.2 * r, -1.2 * r, 0.3 * r))
    result = checked(booleans.cut(sphere(r), slab))
    h = 0.7 * r  # the cap above the plane has height h
    assert volume(result) == pytest.approx(4 * math.pi / 3 * r**3 - math.pi * h * h * (3 * r - h) / 3, rel=1e-9)
    assert result.face_count == 2


# ---- refusals -----------------------------------------------------------------

EMPTY = "regularized Boolean result is empty"


@pytest.mark.parametrize("operation, target, tools, text", [
    ("intersect", lambda: block(1, 1, 1), lambda: block(1, 1, 1, (1, 0, 0)), EMPTY),
    ("intersect", lambda: block(1, 1, 1), lambda: block(1, 1, 1, (5, 5, 5)), EMPTY),
    ("cut", lambda: block(1, 1, 1), lambda: block(3, 3, 3, (-1, -1, -1)), EMPTY),
    ("fuse", lambda: block(1, 1, 1), lambda: block(1, 1, 1, (5, 0, 0)),
     "regularized Boolean result has 2 disconnected solids"),
    ("cut", lambda: block(3, 1, 1), lambda: block(1, 3, 3, (1, -1, -1)),
     "regularized Boolean result has 2 disconnected solids"),
    ("fuse", lambda: block(1, 1, 1), lambda: [block(1, 1, 1, (3, 0, 0)), block(1, 1, 1, (6, 0, 0))],
     "regularized Boolean result has 3 disconnected solids"),
], ids=["touching cubes", "far apart", "cut away whole", "fuse of far apart", "slab through the middle",
        "three apart"])  # fmt: skip
def test_an_empty_or_disconnected_result_is_refused_and_the_inputs_stay(operation, target, tools, text):
    a, b = target(), tools()
    before = [m.serialize() for m in (a.model, *(t.model for t in (b if isinstance(b, list) else [b])))]
    with pytest.raises(ValueError) as raised:
        OPERATIONS[operation](a, b)
    assert str(raised.value) == text
    after = [m.serialize() for m in (a.model, *(t.model for t in (b if isinstance(b, list) else [b])))]
    assert after == before


def test_a_solid_cut_by_itself_is_empty():
    a = block(1, 1, 1)
    for tools in (a, [a], [block(1, 1, 1, (5, 0, 0)), a]):
        with pytest.raises(ValueError, match=f"^{EMPTY}$"):
            booleans.cut(a, tools)


def inside_out(solid):
    """The solid's model text with every planar face's surface turned over (z
    and y of each frame negated), so that each face looks into the solid."""
    stored = json.loads(solid.model.serialize())
    turned = 0
    for slot in stored["faces"]:
        value = slot["value"]
        if not value:
            continue
        plane = value["surface"].get("Plane")
        if plane is None:
            continue
        frame = plane["frame"]
        frame["y_dir"] = [-c for c in frame["y_dir"]]
        frame["z_dir"] = [-c for c in frame["z_dir"]]
        turned += 1
    assert turned
    (turned_solid,) = Model.deserialize(json.dumps(stored)).solids()
    return turned_solid


def test_an_operand_that_is_not_a_closed_consistent_solid_is_named():
    try:
        bad = inside_out(block(2, 2, 2))
    except (KeyError, ValueError, TypeError):
        pytest.skip("the model text does not store planar faces in the form this edit expects")
    good = block(1, 1, 1, (0.5, 0.5, 0.5))
    with pytest.raises(ValueError) as raised:
        booleans.fuse(bad, good)
    assert str(raised.value) == f"the target (solid {bad.key}) is not a closed, consistently oriented operand"
    with pytest.raises(ValueError) as raised:
        booleans.fuse(good, [good, bad])
    copied = str(raised.value)
    assert copied.startswith("tools[1] (solid ") and copied.endswith(") is not a closed, consistently oriented operand")


@pytest.mark.parametrize("target, tool", [
    (lambda: sphere(1), lambda: sphere(1, (2, 0, 0))),
    (lambda: block(2, 2, 2), lambda: cylinder(0.5, 2, (0.5, 2.5, 0))),
    (lambda: cylinder(1, 1), lambda: cylinder(1, 1, (0, 0, 1))),
    (lambda: block(1, 1, 1), lambda: block(1, 1, 1, (1, 1, 1))),
], ids=["spheres touching at a point", "cylinder tangent to a block face", "stacked cylinders of one radius",
        "cubes touching at a corner"])  # fmt: skip
def test_tangent_and_coincident_operands_give_a_solid_or_a_boolean_text(target, tool):
    a, b = target(), tool()
    before = (a.model.serialize(), b.model.serialize())
    for name, operation in OPERATIONS.items():
        try:
            result = checked(operation(a, b))
        except ValueError as error:
            assert cases.is_boolean_text(str(error)), (name, str(error))
        else:
            assert volume(result) > 0, name
    assert (a.model.serialize(), b.model.serialize()) == before


# A whole torus (a face with no boundary of its own) cut by a ring kept the
# bare loops standing for its missing boundary, and a second tool's contacts
# then read them: a KernelFault, where the pair alone was refused.
_TORUS = ("torus", (1.4812, 0.4937), ((0, 0, 0), (0.11554, 0, -0.9933), (0.40267, 0.91415, 0.04684)))
_RING = ("revolved", (((0.5, 0), (0.7927, 0), (0.6811, 1.0612), (0.5, 1.0612)), 2 * math.pi),
         ((-0.3786, -0.1861, 0.0584), (0, 0.13689, -0.99059), (0.70054, 0.7069, 0.09769)))
_HOLED_PRISM = ("prism", (1.9952, 1.8893, (0.6651, 0.3082, 0.6575, 0.3362), 0.8272), (-0.4295, -1.5926, -0.3921))


def _square_frame(recipe, scale, motion):
    """The recipe scaled about the world's origin and moved, its frame's
    directions (given to a few digits) made unit and square first."""
    kind, sizes, placement = recipe
    origin, x_dir, y_dir = cases.frame_of(placement)
    x_dir = cases.unit(x_dir)
    y_dir = cases.unit([b - a * sum(p * q for p, q in zip(x_dir, y_dir)) for a, b in zip(x_dir, y_dir)])
    origin = motion.apply(Point(*(scale * c for c in origin)))
    x_dir, y_dir = motion.apply_vector(Vector(*x_dir)), motion.apply_vector(Vector(*y_dir))
    if kind == "revolved":
        sizes = (tuple((scale * r, scale * h) for r, h in sizes[0]), sizes[1])
    elif kind == "prism":
        sizes = (scale * sizes[0], scale * sizes[1], tuple(scale * v for v in sizes[2]), scale * sizes[3])
    else:
        sizes = tuple(scale * v for v in sizes)
    return (kind, sizes, (origin.as_tuple(), x_dir.as_tuple(), y_dir.as_tuple()))


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("motion", ["in place", "moved"])
@pytest.mark.parametrize("recipes", [
    [_TORUS, _RING],
    [_TORUS, _RING, _HOLED_PRISM],
    [_RING, _TORUS, _HOLED_PRISM],
], ids=["torus and ring", "torus, ring and holed prism", "ring, torus and holed prism"])  # fmt: skip
def test_a_whole_torus_cut_among_tools_gives_the_peers_solid_or_a_boolean_text(recipes, motion, scale):
    import boolean_peer as peer
    import peer_solids

    rigid = peer_solids.MOTIONS[motion]
    made = [cases.ours(_square_frame(r, scale, rigid)) for r in recipes]
    unit = [_square_frame(r, 1.0, peer_solids.MOTIONS["in place"]) for r in recipes]
    for name, operation in OPERATIONS.items():
        try:
            result = checked(operation(made[0], made[1] if len(made) == 2 else made[1:]))
        except ValueError as error:
            assert cases.is_boolean_text(str(error)), (name, str(error))
            continue
        expected = peer.boolean(name, unit[0], unit[1:])
        outcome = ("solid", volume(result) / scale**3)
        assert peer.verdict(outcome, expected, peer.floor(unit)) == "agree", (name, outcome, expected)


# A sphere fused with a bar grazing it and a cylinder through it, in either
# order. With the bar first, the sphere's face is left with the bar's hole
# alone; its box held that hole only, the sphere's section with the cylinder
# was never imprinted and the result held both whole, their common part
# counted twice (5.7583 where the peer has 5.6667).
_GRAZED_SPHERE = ("sphere", (0.52032,), ((-0.50574, 0.2, 0), (0, -1, 0), (0.87997, 0, 0.47502)))
_BAR = ("block", (0.3, 2.44643, 0.3), ((-1.22322, -0.38831, 0.38506), (0, 0, 1), (1, 0, 0)))
_THROUGH = ("cylinder", (0.99143, 1.64561), ((0.70106, 0, -0.34358), (1, 0, 0), (0, 1, 0)))


@pytest.mark.parametrize("scale", [1e-3, 1.0, 1e4])
@pytest.mark.parametrize("motion", ["in place", "moved"])
@pytest.mark.parametrize("tools", [[_THROUGH, _BAR], [_BAR, _THROUGH]], ids=["cylinder first", "bar first"])
def test_a_sphere_with_a_grazing_bar_and_a_cylinder_fuses_to_the_peers_volume(tools, motion, scale):
    import boolean_peer as peer
    import peer_solids

    rigid = peer_solids.MOTIONS[motion]
    target = cases.ours(_square_frame(_GRAZED_SPHERE, scale, rigid))
    result = checked(booleans.fuse(target, [cases.ours(_square_frame(t, scale, rigid)) for t in tools]))
    unit = [_square_frame(r, 1.0, peer_solids.MOTIONS["in place"]) for r in [_GRAZED_SPHERE, *tools]]
    expected = peer.boolean("fuse", unit[0], unit[1:])
    assert peer.verdict(("solid", volume(result) / scale**3), expected, peer.floor(unit)) == "agree"


# ---- the tools argument -------------------------------------------------------


def tools_text(one, many):
    return (
        "argument 'tools': failed to extract enum Tools ('One | Many')\n"
        f"- variant One (One): TypeError: failed to extract field Tools::One.0, caused by TypeError: {one}\n"
        f"- variant Many (Many): TypeError: failed to extract field Tools::Many.0, caused by TypeError: {many}"
    )


def test_fuse_with_a_number_for_tools_gives_the_whole_combined_text():
    a = block(1, 1, 1)
    with pytest.raises(TypeError) as raised:
        booleans.fuse(a, 5)
    assert str(raised.value) == (
        "argument 'tools': failed to extract enum Tools ('One | Many')\n"
        "- variant One (One): TypeError: failed to extract field Tools::One.0, caused by TypeError:"
        " 'int' object cannot be converted to 'Solid'\n"
        "- variant Many (Many): TypeError: failed to extract field Tools::Many.0, caused by TypeError:"
        " 'int' object cannot be converted to 'Sequence'"
    )
    # The combined error, without the prefix, is the cause.
    assert isinstance(raised.value.__cause__, TypeError)
    assert "argument 'tools': " + str(raised.value.__cause__) == str(raised.value)


class Boom(Exception):
    pass


class FailingIteration:
    def __len__(self):
        return 1

    def __getitem__(self, index):
        raise Boom("no items today")


@pytest.mark.parametrize("tools, one, many", [
    (lambda a: "abc", "'str' object cannot be converted to 'Solid'", "a str cannot be taken as a sequence of Solid"),
    (lambda a: [a, 5], "'list' object cannot be converted to 'Solid'", "'int' object cannot be converted to 'Solid'"),
    (lambda a: (a, None), "'tuple' object cannot be converted to 'Solid'",
     "'NoneType' object cannot be converted to 'Solid'"),
    (lambda a: {a: 1}, "'dict' object cannot be converted to 'Solid'",
     "'dict' object cannot be converted to 'Sequence'"),
    (lambda a: iter([a]), "'list_iterator' object cannot be converted to 'Solid'",
     "'list_iterator' object cannot be converted to 'Sequence'"),
    (lambda a: a.model, "'Model' object cannot be converted to 'Solid'",
     "'Model' object cannot be converted to 'Sequence'"),
    (lambda a: [a.faces()[0]], "'list' object cannot be converted to 'Solid'",
     "'Face' object cannot be converted to 'Solid'"),
], ids=["str", "list with a number", "tuple with None", "dict", "iterator", "model", "list of a face"])  # fmt: skip
def test_tools_of_the_wrong_type_give_the_combined_text(tools, one, many):
    a = block(1, 1, 1)
    with pytest.raises(TypeError) as raised:
        booleans.cut(a, tools(a))
    assert str(raised.value) == tools_text(one, many)


def test_a_failing_iteration_is_the_many_line_with_its_own_exception():
    a = block(1, 1, 1)
    with pytest.raises(TypeError) as raised:
        booleans.intersect(a, FailingIteration())
    assert str(raised.value).endswith(
        "- variant Many (Many): TypeError: failed to extract field Tools::Many.0, caused by Boom: no items today"
    )


def test_wrong_target_and_arguments_give_the_binding_texts():
    a = block(1, 1, 1)
    with pytest.raises(TypeError, match=r"^argument 'target': 'int' object cannot be converted to 'Solid'$"):
        booleans.fuse(5, a)
    with pytest.raises(TypeError, match=r"^fuse\(\) missing 1 required positional argument: 'tools'$"):
        booleans.fuse(a)
    # The target is converted first: a wrong target hides a wrong tools.
    with pytest.raises(TypeError, match=r"^argument 'target'"):
        booleans.cut(5, 5)


class LyingLength:
    """A sequence whose length is not what it gives: its items come from
    __getitem__ until IndexError."""

    def __init__(self, items, length):
        self.items, self.length = items, length

    def __len__(self):
        if isinstance(self.length, Exception):
            raise self.length
        return self.length

    def __getitem__(self, index):
        return self.items[index]


@pytest.mark.parametrize("length", [2**62, 2**63 - 1, 0, 1, RuntimeError("no length"), OverflowError("too long")],
                         ids=["2^62", "largest", "zero", "one", "raises", "overflows"])  # fmt: skip
def test_a_length_that_lies_or_raises_acts_as_the_list_of_the_items(length):
    a = block(2, 2, 2)
    b, c = block(2, 2, 2, (1, 1, 1)), block(1, 1, 1, (-0.5, 0.5, 0.5))
    expected = checked(booleans.cut(a, [b, c]))
    result = checked(booleans.cut(a, LyingLength([b, c], length)))
    assert volume(result) == pytest.approx(volume(expected), rel=1e-12)
    assert result.face_count == expected.face_count


def test_a_solid_a_list_and_a_tuple_give_one_result():
    a, b = block(2, 2, 2), cylinder(0.5, 4, (1, 1, -1))
    results = [checked(booleans.cut(a, tools)) for tools in (b, [b], (b,))]
    assert len({r.model.serialize() for r in results}) == 1
    keyword = checked(booleans.cut(target=a, tools=b))
    assert keyword.model.serialize() == results[0].model.serialize()


def test_functions_are_registered_with_their_signatures():
    assert booleans.__name__ == "booleans"
    assert booleans.__all__[:3] == ["fuse", "cut", "intersect"]
    for name, function in OPERATIONS.items():
        assert function.__module__ == "booleans"
        assert function.__text_signature__ == "(target, tools)"
        assert function.__doc__ is None
        assert getattr(booleans, name) is function


# ---- revisions, keys and the models of the inputs ------------------------------


def test_a_single_operand_keeps_the_target_key_one_revision_on():
    a = block(1, 1, 1)
    for name, operation in OPERATIONS.items():
        for tools in ([], a, [a, a]):
            if name == "cut" and tools != []:
                continue
            result = checked(operation(a, tools))
            assert result.key == a.key
            assert revision(result.model) == revision(a.model) + 1
            assert result.model != a.model and result != a
            assert volume(result) == pytest.approx(1, rel=1e-12)


def test_a_real_boolean_is_two_revisions_on():
    a = block(2, 2, 2)
    result = checked(booleans.fuse(a, block(2, 2, 2, (1, 1, 1))))
    assert revision(result.model) == revision(a.model) + 2


def test_a_foreign_tool_given_twice_is_copied_once():
    # Imported once, the repeated tool leaves the working model exactly as a
    # single one does; copied once per position, the copies would be distinct
    # operands lying on each other.
    a, b = block(2, 2, 2), block(2, 2, 2, (1, 1, 1))
    once = checked(booleans.cut(a, b))
    twice = checked(booleans.cut(a, [b, b, b]))
    assert twice.model.serialize() == once.model.serialize()
    assert twice.key == once.key


def test_the_inputs_stay_as_they_were_after_every_call():
    a, b, c = block(2, 2, 2), block(2, 2, 2, (1, 1, 1)), cylinder(0.3, 4, (0.5, 0.5, -1))
    texts = [m.serialize() for m in (a.model, b.model, c.model)]
    for operation in OPERATIONS.values():
        if operation is booleans.intersect:
            # c lies off b: nothing is common to all three.
            with pytest.raises(ValueError, match=f"^{EMPTY}$"):
                operation(a, [b, c])
        else:
            checked(operation(a, [b, c]))
        with pytest.raises(TypeError):
            operation(a, [b, 5])
    assert [m.serialize() for m in (a.model, b.model, c.model)] == texts
    # The objects still work.
    assert volume(a) == pytest.approx(8)
