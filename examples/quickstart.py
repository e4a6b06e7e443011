"""A short tour of tolm.core: placements, axes, rigid motions, a helix, planes,
solids and their mass properties, a block written as viewer JSON, and a
model written as JSON text and read back.

Run it with ./scripts/demo, or with any Python that has tolm installed.
"""

import math
import os
import tempfile

from tolm.core import Axis, Frame, Helix, Model, Plane, Point, Rigid, Vector, _to_tcv_json, measurement, step_to_string
from tolm.core.modeling import booleans, faces, solids, transform
from tolm.core.tessellation import tessellate


def show(label, value):
    print(f"{label:<44} {value!r}")


# A placement frame: origin and two directions, checked and normalised.
frame = Frame(Point(10, 0, 5), Vector(0, 2, 0), Vector(0, 0, 3))
print("A frame at (10, 0, 5) with x along world y and y along world z")
show("  its z direction (x cross y)", frame.z_dir)
show("  the point at frame coordinates (1, 2, 3)", frame.point_at(Vector(1, 2, 3)))
show("  the frame coordinates of (11, 1, 5)", frame.coordinates_of(Point(11, 1, 5)))

# Frames are checked when they are made.
try:
    Frame(Point(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0))
except ValueError as error:
    show("A frame from (1, 0, 0) and (1, 1, 0) is refused:", str(error))

# An axis, and the foot of the perpendicular from a point onto it.
axis = Axis.from_points(Point(0, 0, 0), Point(0, 3, 4))
print()
show("The axis from (0, 0, 0) through (0, 3, 4) has direction", axis.direction)
show("  (5, 7, 1) projects onto it at", axis.project(Point(5, 7, 1)))

# Rigid motions: made by factories, composed, inverted and applied.
turn = Rigid.rotation(Axis(Point(0, 0, 0), Vector(0, 0, 1)), math.pi / 2)
shift = Rigid.translation(Vector(0, 0, 10))
motion = turn.compose(shift)  # turn first, then shift
print()
print("A quarter turn about z, then a shift by 10 along z")
show("  carries (1, 0, 0) to", motion.apply(Point(1, 0, 0)))
show("  carries the vector (1, 0, 0) to", motion.apply_vector(Vector(1, 0, 0)))
show("  and its inverse carries that point back to", motion.inverse().apply(motion.apply(Point(1, 0, 0))))

# The motion that carries one frame onto another.
world = Frame.xyz()
between = Rigid.between_frames(world, frame)
print()
print("The motion from the world frame onto the frame above")
show("  carries the world origin to", between.apply(Point(0, 0, 0)))
show("  and the world x direction to", between.apply_vector(Vector(1, 0, 0)))

# A helix about the z axis: radius 2, rising 5 per full turn.
helix = Helix(Axis(Point(0, 0, 0), Vector(0, 0, 1)), radius=2, pitch=5)
print()
show("A helix about the z axis", helix)
for t in [0, math.pi / 2, 2 * math.pi]:
    show(f"  its point at t = {t:.4f}", helix.point_at(t))

# Planes: made from an origin, an x direction and a normal, or taken ready-made.
plane = Plane(Point(0, 0, 1), Vector(1, 1, 0), Vector(0, 0, 2))
print()
print("The plane through (0, 0, 1) with x along (1, 1, 0) and normal along z")
show("  its y direction (normal cross x)", plane.y_dir)
show("  the point at (u, v) = (1, 2)", plane.point_at(1, 2))
show("  its normal at (u, v) = (1, 2)", plane.normal_at(1, 2))
show("The normal of the world's xz plane", Plane.xz().normal)
try:
    Plane(Point(0, 0, 0), Vector(1, 0, 0), Vector(1, 0, 1e-12))
except ValueError as error:
    show("A plane whose normal lies along its x is refused:", str(error))


def box_of(solid):
    """The box over the solid's vertex points, as (low corner, high corner)."""
    points = [v.point.as_tuple() for v in solid.vertices()]
    if not points:
        return "none (no vertex)"
    low = tuple(min(p[i] for p in points) for i in range(3))
    high = tuple(max(p[i] for p in points) for i in range(3))
    return low, high


def describe(label, solid):
    print()
    print(f"{label}: {solid.face_count} faces, {solid.edge_count} edges, {solid.vertex_count} vertices")
    for face in solid.faces():
        # A face's own normal points out of the solid; (0.5, 0.5) is a point
        # of each face's surface parameters.
        show(f"  {type(face.surface).__name__} face, outward normal", face.normal_at(0.5, 0.5))
    show("  box over its vertex points", box_of(solid))
    mesh = tessellate(solid)
    print(f"  its tessellation: {len(mesh.positions) // 3} points, {len(mesh.indices) // 3} triangles")


# Solids: a block with a corner at the origin, an L-shaped polygon extruded
# upwards, and a cylinder on the world XY plane.
block = solids.block(2, 3, 4)
describe("A 2 x 3 x 4 block", block)
ell = faces.polygon([(0, 0, 0), (2, 0, 0), (2, 1, 0), (1, 1, 0), (1, 2, 0), (0, 2, 0)])
describe("An L-shaped polygon extruded by 3 along z", solids.extruded(ell, Vector(0, 0, 1), 3))
describe("A cylinder of radius 1 and height 2", solids.cylinder(1, 2))

# Modelling functions work on copies: the moved block is a new solid on a
# model of its own, and the block above stays where it was.
moved = transform.moved_solid(block, motion)
print()
show("The block moved by the quarter turn and shift", box_of(moved))
show("  while the block itself still spans", box_of(block))
try:
    solids.extruded(ell, Vector(1, 0, 0), 3)
except ValueError as error:
    show("Extruding the L along its own plane is refused:", str(error))

# Booleans: a block drilled through by a cylinder, and a plate outline cut by
# a disc, ready to extrude. Each result is new, on a model of its own; the
# operands stay as they were.
pin = solids.cylinder(0.5, 4, Frame(Point(1, 1, -1), Vector(1, 0, 0), Vector(0, 1, 0)))
drilled = booleans.cut(solids.block(2, 2, 2), pin)
describe("A 2 x 2 x 2 block drilled by a cylinder of radius 0.5", drilled)
show("  its volume (8 - pi/2 is 6.429204)", round(measurement.solid_properties(drilled).amount, 6))
outline = booleans.cut_faces(faces.square(4), faces.circle(1, Plane(Point(2, 2, 0), Vector(1, 0, 0), Vector(0, 0, 1))))
[plate] = outline.faces()
show("A square cut by a disc: the face's loops", len(plate.loops()))

# Mass properties with unit density: each primitive solid's volume and
# centroid, and the area of the sheet that bounds it.
print()
print("Primitive solids, measured")
for label, solid in [
    ("block 1 x 2 x 3", solids.block(1, 2, 3)),
    ("cylinder of radius 1, height 2", solids.cylinder(1, 2)),
    ("sphere of radius 2", solids.sphere(2)),
    ("torus of radii 2 and 0.5", solids.torus(2, 0.5)),
]:
    volume = measurement.solid_properties(solid)
    [sheet] = solid.model.sheets()
    area = measurement.sheet_properties(sheet)
    # Rounding hides the last-digit noise of the integrals (and its -0.0).
    centroid = ", ".join(f"{round(c, 9) + 0.0:g}" for c in volume.centroid.as_tuple())
    print(f"  {label:<32} volume {volume.amount:.6f}, area {area.amount:.6f}, centroid ({centroid})")

# The block as the JSON scene a CAD viewer loads: its faces as triangles, its
# edges as line segments, its colour and bounding box.
scene = _to_tcv_json(block, name="block")
descriptor, scene_path = tempfile.mkstemp(prefix="tolm_block_", suffix=".json")
with os.fdopen(descriptor, "w", encoding="utf-8") as scene_file:
    scene_file.write(scene)
print()
print(f"The block as viewer JSON, {len(scene)} characters, written to")
print(f"  {scene_path}")

# A whole model as JSON text, read back into a model of its own.
text = block.model.serialize()
copy = Model.deserialize(text)
print()
show("The block's model as JSON, characters", len(text))
show("  read back, its faces", len(copy.faces()))
show("  and written again, the same text", copy.serialize() == text)

# STEP: the block as the text of a STEP file (write_step writes the same text
# to a file); its header names the schema other CAD systems read.
step_text = step_to_string(block, name="block")
print()
show("The block as STEP text: lines", len(step_text.splitlines()))
show("  its schema", next(line for line in step_text.splitlines() if line.startswith("FILE_SCHEMA")))
