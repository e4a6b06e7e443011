"""Cost of topology queries through the Python boundary of tolm.core, on small
models and a large one: one line edge, a triangle, and the closed polygon
profile of 10^4 points. Each query (an edge's measure among them) runs on an
edge, vertex or dart of the model's middle, after a first query has built the
model's dart index (timed apart, once per model). A query costs what it reads,
so the polygon's figures should stay within 1.5 times the small models'; a
vertex of the line meets one edge and one of the polygons two, so the triangle
is the like-for-like comparison of the walks around a vertex. Frame.point_at
is the boundary's own cost.

The faces part compares a square face with the face of a 10^4-gon: the
surface, the face's own normal (its first call, which fills the realisation
cache, timed apart), the outer loop, the hash, and face.edges() per edge; a
call that reads a fixed part of the face should stay within 1.5 times the
square's. split_boundary_edge on the 10^4-gon copies the face's model once,
so it is set beside faces.polygon of the same size (within 1.5 times).

The solids part times solids.extruded of a 1,000-gon and compares the prism of
a 10^4-gon with a block: face.edges() of one lateral, solid.faces(),
face_count and shell.faces() per face (within 1.5 times the block's), and
solids.extruded of one lateral beside that of a lone square (it copies the
lateral alone: within 2 times). moved_solid copies and moves the whole
solid, so it is timed on the prisms of a 10^3-gon and a 10^4-gon (about 10
times apart).

    python bench/python_topology.py
"""

import math
import sys
import time
import timeit

from tolm.core import Frame, Point, Rigid, Vector, measurement
from tolm.core.modeling import edges, faces, profiles, solids, transform

CALLS = 20_000
RUNS = 5
POINTS = 10**4


def polygon_points(n):
    return [(math.cos(2 * math.pi * k / n), math.sin(2 * math.pi * k / n), 0.0) for k in range(n)]


def first_query_us(model, dart):
    start = time.perf_counter()
    model.edge(dart)
    return (time.perf_counter() - start) * 1e6


def cases(edge):
    vertex = edge.start
    model = edge.model
    dart = edge.dart_id
    other = model.edge(dart)
    return [
        ("edge.length", lambda: edge.length),
        ("edge.start", lambda: edge.start),
        ("edge.vertices()", lambda: edge.vertices()),
        ("vertex.edges()", lambda: vertex.edges()),
        ("hash(edge)", lambda: hash(edge)),
        ("edge == other", lambda: edge == other),
        ("model.edge(d)", lambda: model.edge(dart)),
        ("model.incident_cells", lambda: model.incident_cells(dart, 0, 1)),
        ("edges.split(edge)", lambda: edges.split(edge, 0.5)),
        ("edge_properties(edge)", lambda: measurement.edge_properties(edge)),
    ]


def per_call_ns(function, calls=CALLS):
    return min(timeit.repeat(function, repeat=RUNS, number=calls)) / calls * 1e9


def main():
    frame = Frame(Point(1, 2, 3), Vector(1, 1, 0), Vector(-1, 1, 1))
    coordinates = Vector(0.5, -1, 2)
    print(f"{CALLS:,} calls each, best of {RUNS} runs, {sys.implementation.name} {sys.version.split()[0]}")
    print(f"  {'Frame.point_at':<22} {per_call_ns(lambda: frame.point_at(coordinates)):9.1f} ns per call")

    line = edges.line((0, 0, 0), (1, 0, 0))
    triangle = profiles.polygon(polygon_points(3))
    build_start = time.perf_counter()
    polygon = profiles.polygon(polygon_points(POINTS))
    build_ms = (time.perf_counter() - build_start) * 1e3
    print(f"  profiles.polygon of {POINTS:,} points: {build_ms:.1f} ms")
    # Segment k of a polygon holds darts 2k and 2k + 1.
    middle_dart = 2 * (POINTS // 2)
    print(f"  first query: line {first_query_us(line.model, 0):.1f} us, "
          f"triangle {first_query_us(triangle.model, 2):.1f} us, "
          f"polygon {first_query_us(polygon.model, middle_dart):.1f} us")  # fmt: skip
    small = [line, triangle.model.edge(2)]
    middle = polygon.model.edge(middle_dart)

    print(f"  {'query':<22} {'line':>9} {'triangle':>9} {'polygon':>9} {'/line':>6} {'/triangle':>9}")
    rows = zip(cases(small[0]), cases(small[1]), cases(middle), strict=True)
    for (label, one), (_, three), (_, many) in rows:
        a, b, c = per_call_ns(one), per_call_ns(three), per_call_ns(many)
        print(f"  {label:<22} {a:9.1f} {b:9.1f} {c:9.1f} {c / a:6.2f} {c / b:9.2f}")


def face_cases(face):
    edge_count = len(face.edges())
    return [
        ("face.surface", lambda: face.surface, 1),
        ("face.normal_at", lambda: face.normal_at(0.1, 0.1), 1),
        ("face.outer_loop", lambda: face.outer_loop, 1),
        ("hash(face)", lambda: hash(face), 1),
        ("face.edges() per edge", lambda: face.edges(), edge_count),
    ]


def best_ms(function, runs=RUNS):
    return min(timeit.repeat(function, repeat=runs, number=1)) * 1e3


def faces_main():
    square = faces.square(1)
    points = polygon_points(POINTS)
    build_ms = best_ms(lambda: faces.polygon(points))
    polygon = faces.polygon(points)
    first = []
    for face in (square, polygon):
        start = time.perf_counter()
        face.normal_at(0.1, 0.1)
        first.append((time.perf_counter() - start) * 1e6)
    print(f"  faces.polygon of {POINTS:,} points: {build_ms:.1f} ms")
    print(f"  first normal_at: square {first[0]:.1f} us, polygon {first[1]:.1f} us")
    print(f"  {'face query':<22} {'square':>9} {'polygon':>9} {'/square':>8}")
    calls = CALLS // 10
    for (label, small, small_n), (_, large, large_n) in zip(face_cases(square), face_cases(polygon), strict=True):
        a = per_call_ns(small, calls) / small_n
        b = per_call_ns(large, calls // 10 if large_n > 1 else calls) / large_n
        print(f"  {label:<22} {a:9.1f} {b:9.1f} {b / a:8.2f}")
    side = polygon.edges()[POINTS // 2]
    split_ms = best_ms(lambda: faces.split_boundary_edge(polygon, side, 0.5))
    print(f"  split_boundary_edge on the {POINTS:,}-gon: {split_ms:.1f} ms, {split_ms / build_ms:.2f} x faces.polygon")


def prism(n):
    return solids.extruded(faces.polygon(polygon_points(n)), Vector(0, 0, 1), 1)


def solid_cases(solid):
    count = solid.face_count
    lateral = solid.faces()[count // 2]
    shell = solid.outer_shell
    return [
        ("lateral.edges()", lambda: lateral.edges(), 1),
        ("solid.faces() per face", lambda: solid.faces(), count),
        ("face_count per face", lambda: solid.face_count, count),
        ("shell.faces() per face", lambda: shell.faces(), count),
    ]


def solids_main():
    thousand = polygon_points(10**3)
    thousand_gon = faces.polygon(thousand)
    extrude_ms = best_ms(lambda: solids.extruded(thousand_gon, Vector(0, 0, 1), 1))
    print(f"  solids.extruded of a 1,000-gon: {extrude_ms:.1f} ms")
    block = solids.block(1, 2, 3)
    large = prism(POINTS)
    print(f"  {'solid query':<24} {'block':>9} {'prism':>9} {'/block':>8}")
    calls = CALLS // 10
    for (label, small, small_n), (_, big, big_n) in zip(solid_cases(block), solid_cases(large), strict=True):
        a = per_call_ns(small, calls) / small_n
        b = per_call_ns(big, max(calls // 1000, 3) if big_n > 1 else calls) / big_n
        print(f"  {label:<24} {a:9.1f} {b:9.1f} {b / a:8.2f}")
    square = faces.square(1)
    lateral = large.faces()[large.face_count // 2]
    outward = Vector(*lateral.normal_at(0.5, 0.5).as_tuple())
    lone_us = best_ms(lambda: solids.extruded(square, Vector(0, 0, 1), 1), RUNS * 20) * 1e3
    lateral_us = best_ms(lambda: solids.extruded(lateral, outward, 1), RUNS * 20) * 1e3
    print(f"  extruded of one lateral {lateral_us:.1f} us, of a lone square {lone_us:.1f} us, "
          f"{lateral_us / lone_us:.2f} x")  # fmt: skip
    shift = Rigid.translation(Vector(1, 2, 3))
    moved = []
    for n in (10**3, POINTS):
        solid = prism(n)
        moved.append(best_ms(lambda: transform.moved_solid(solid, shift)))
    print(f"  moved_solid of the {10**3:,}-gon prism {moved[0]:.1f} ms, of the {POINTS:,}-gon prism "
          f"{moved[1]:.1f} ms, {moved[1] / moved[0]:.2f} x")  # fmt: skip


if __name__ == "__main__":
    main()
    faces_main()
    solids_main()
