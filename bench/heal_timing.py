"""Cost of tolm.core.modeling.heal.solid.

The cases of bench/healing_bench.cpp through Python: a prism over a regular
n-gon with every side cut at its middle (n = 100 and 1,000: n edges and 2n
vertices go, in two iterations), and a unit square prism with one side cut
into m pieces (m = 100 and 1,000: m - 1 edges whose walls merge into one
growing face, then 2(m - 1) vertices). heal.solid first copies the solid into
a model of its own, so that copy (the solid's isolated(), which copies and
commits the same way) is timed apart and taken off the call's time: what is
left is the healing and its commit. Best of three, milliseconds, microseconds
per removal, and the ratio between the sizes.

    python bench/heal_timing.py
"""

import math
import time

from tolm.core import Vector
from tolm.core.modeling import faces, heal, solids

RUNS = 3
SIZES = (100, 1_000)


def cut_polygon_prism(n):
    corners = []
    for k in range(n):
        a, b = 2 * math.pi * k / n, 2 * math.pi * (k + 1) / n
        p, q = (math.cos(a), math.sin(a), 0.0), (math.cos(b), math.sin(b), 0.0)
        corners += [p, ((p[0] + q[0]) / 2, (p[1] + q[1]) / 2, 0.0)]
    return solids.extruded(faces.polygon(corners), Vector(0, 0, 1), 1)


def cut_side_prism(m):
    corners = [(k / m, 0.0, 0.0) for k in range(m)] + [(1.0, 0.0, 0.0), (1.0, 1.0, 0.0), (0.0, 1.0, 0.0)]
    return solids.extruded(faces.polygon(corners), Vector(0, 0, 1), 1)


def best_ms(call):
    best = math.inf
    for _ in range(RUNS):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best * 1e3


def report(name, make):
    rows = []
    for n in SIZES:
        solid = make(n)
        removals = heal.solid(solid).report.changes
        call = best_ms(lambda: heal.solid(solid))
        copy = best_ms(solid.isolated)
        rows.append((n, call, copy, removals))
    for n, call, copy, removals in rows:
        per = 1e3 * (call - copy) / removals
        print(f"{name:<26} n={n:>5}: heal.solid {call:8.1f} ms, copy {copy:7.1f} ms, {per:8.1f} us per removal ({removals})")
    per = [1e3 * (call - copy) / removals for _, call, copy, removals in rows]
    print(f"{name:<26} per removal x{per[1] / per[0]:.2f} from n={SIZES[0]} to n={SIZES[1]}")


if __name__ == "__main__":
    report("cut n-gon prism", cut_polygon_prism)
    report("square prism, cut side", cut_side_prism)
