"""Cost of the revolves of tolm.core.modeling.revolve.

A regular n-gon (radius 1, centred 3 from the z axis, in the xz plane) turned
by revolve.face through a quarter and a whole turn, and its boundary profile
by revolve.profile through a quarter turn, for n = 1,000 and 10,000 (best of
three, milliseconds, and the ratio between the sizes: one wall per edge, so
about 10 is linear). Then one lateral face of solids.extruded over a regular
10,000-gon turned about a vertical axis in its plane, against the same face
alone (its isolated() copy): the call copies the face alone, so the two should
cost about the same. Last, a strip with m square holes in a row turned by a
quarter and a whole turn, m = 100 and 1,000: one ring of walls per loop, so
about 10 is linear again.

    python bench/revolve_timing.py
"""

import math
import time

from tolm.core import Axis, Plane, Point, Vector
from tolm.core.modeling import faces, profiles, revolve, solids

RUNS = 3
SIZES = (1_000, 10_000)
Z = Axis(Point(0, 0, 0), Vector(0, 0, 1))


def ngon_xz(n):
    return [(3 + math.cos(2 * math.pi * k / n), 0.0, math.sin(2 * math.pi * k / n)) for k in range(n)]


def best_ms(call):
    best = math.inf
    for _ in range(RUNS):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best * 1e3


def report(name, make, sizes=SIZES):
    times = []
    for n in sizes:
        times.append(best_ms(make(n)))
    ratio = times[1] / times[0]
    print(f"{name:<34} n={sizes[0]}: {times[0]:9.1f} ms   n={sizes[1]}: {times[1]:9.1f} ms   x{ratio:5.1f}")


def face_case(angle):
    def make(n):
        face = faces.polygon(ngon_xz(n))
        return lambda: revolve.face(face, Z, angle)

    return make


def profile_case(n):
    profile = profiles.polygon(ngon_xz(n))
    return lambda: revolve.profile(profile, Z, math.pi / 2)


HOLES = (100, 1_000)
XZ = Plane(Point(0, 0, 0), Vector(1, 0, 0), Vector(0, -1, 0))


def holed_case(angle):
    # Unit square holes 2 apart in a strip of height 3, from 2 off the axis.
    def make(m):
        outer = [(2, 0, 0), (3 + 2 * m, 0, 0), (3 + 2 * m, 0, 3), (2, 0, 3)]
        holes = [[(3 + 2 * j, 0, 1), (3 + 2 * j, 0, 2), (4 + 2 * j, 0, 2), (4 + 2 * j, 0, 1)] for j in range(m)]
        face = faces.polygon_with_holes(outer, holes, XZ)
        return lambda: revolve.face(face, Z, angle)

    return make


def lateral_in_a_large_model():
    n = SIZES[1]
    corners = [(math.cos(2 * math.pi * k / n), math.sin(2 * math.pi * k / n), 0.0) for k in range(n)]
    prism = solids.extruded(faces.polygon(corners), Vector(0, 0, 1), 1)
    lateral = next(f for f in prism.faces() if f.surface.__class__.__name__ == "Plane" and
                   abs(f.normal_at(0, 0).as_tuple()[2]) < 0.5)
    # A vertical axis in the lateral's own plane, through a point of it.
    origin = lateral.surface.origin
    normal = lateral.surface.normal.as_tuple()
    along = Vector(-normal[1], normal[0], 0.0)
    axis = Axis(Point(origin.x + 10 * along.x, origin.y + 10 * along.y, 0.0), Vector(0, 0, 1))
    alone = lateral.isolated()
    in_model = best_ms(lambda: revolve.face(lateral, axis, math.pi / 2))
    isolated = best_ms(lambda: revolve.face(alone, axis, math.pi / 2))
    print(f"{'lateral of a 10^4-gon prism':<34} in its model: {in_model:7.2f} ms   alone: {isolated:7.2f} ms"
          f"   x{in_model / isolated:5.2f}")


def main():
    report("revolve.face, quarter turn", face_case(math.pi / 2))
    report("revolve.face, full turn", face_case(2 * math.pi))
    report("revolve.profile, quarter turn", profile_case)
    lateral_in_a_large_model()
    report("revolve.face, holes, quarter turn", holed_case(math.pi / 2), HOLES)
    report("revolve.face, holes, full turn", holed_case(2 * math.pi), HOLES)


if __name__ == "__main__":
    main()
