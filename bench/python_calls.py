"""Cost of a call through the Python boundary of tolm.core.

Times 10^6 calls each of Point(1, 2, 3), Rigid.apply and Frame.point_at (best
of five runs) and prints nanoseconds per call, then the time to import
tolm.core in a fresh interpreter as `python -X importtime` reports it, then
one call of tessellate on a fresh sphere(1) and torus(2, 0.5) each (best of
five), in milliseconds and microseconds per 1,000 triangles, then
step_to_string of the prism over a regular 1,000- and 10,000-gon (best of five,
milliseconds and MB/s of text).

    python bench/python_calls.py
"""

import math
import re
import subprocess
import sys
import time
import timeit

import tolm.core.modeling
from tolm.core import Axis, Frame, Point, Rigid, Vector
from tolm.core.tessellation import tessellate

CALLS = 10**6
RUNS = 5

motion = Rigid.rotation(Axis(Point(1, 2, 3), Vector(1, 1, 1)), 0.5).compose(Rigid.translation(Vector(4, 5, 6)))
frame = Frame(Point(1, 2, 3), Vector(1, 1, 0), Vector(-1, 1, 1))
point = Point(1, 2, 3)
coordinates = Vector(0.5, -1, 2)

CASES = [
    ("Point(1, 2, 3)", "Point(1, 2, 3)"),
    ("Rigid.apply", "apply(point)"),
    ("Frame.point_at", "point_at(coordinates)"),
]
NAMESPACE = {
    "Point": Point,
    "apply": motion.apply,
    "point_at": frame.point_at,
    "point": point,
    "coordinates": coordinates,
}


def per_call_ns(statement):
    timer = timeit.Timer(statement, globals=NAMESPACE)
    return min(timer.repeat(repeat=RUNS, number=CALLS)) / CALLS * 1e9


def import_time_us():
    """Cumulative import time of tolm.core in microseconds: the best of five
    fresh interpreters."""
    best = math.inf
    for _ in range(RUNS):
        result = subprocess.run(
            [sys.executable, "-X", "importtime", "-c", "import tolm.core"],
            capture_output=True, text=True, check=True,
        )  # fmt: skip
        for line in result.stderr.splitlines():
            match = re.match(r"import time:\s*(\d+)\s*\|\s*(\d+)\s*\|\s*tolm\.core\s*$", line)
            if match:
                best = min(best, int(match.group(2)))
    return best


# Shapes whose tessellate call is timed: (label, solids function, arguments).
TESSELLATED = [
    ("sphere(1)", "sphere", (1.0,)),
    ("torus(2, 0.5)", "torus", (2.0, 0.5)),
]


def tessellate_ms(build, arguments):
    """One tessellate call on a freshly built shape (nothing cached in its
    model), the best of RUNS, in milliseconds; and its triangle count."""
    best = math.inf
    triangles = 0
    for _ in range(RUNS):
        shape = build(*arguments)
        start = time.perf_counter()
        mesh = tessellate(shape)
        best = min(best, (time.perf_counter() - start) * 1e3)
        triangles = len(mesh.indices) // 3
    return best, triangles


def polygon_prism(n):
    from tolm.core.modeling import faces, solids

    corners = [(math.cos(2 * math.pi * k / n), math.sin(2 * math.pi * k / n), 0.0) for k in range(n)]
    return solids.extruded(faces.polygon(corners), Vector(0, 0, 1), 1.0)


def step_text_ms(n):
    """Best of five step_to_string of the n-gon prism, in ms, and the text's length."""
    from tolm.core import step_to_string

    prism = polygon_prism(n)
    text = step_to_string(prism)
    best = min(timeit.Timer(lambda: step_to_string(prism)).repeat(repeat=RUNS, number=1))
    return best * 1e3, len(text)


def main():
    print(f"{CALLS:,} calls each, best of {RUNS} runs, {sys.implementation.name} {sys.version.split()[0]}")
    for label, statement in CASES:
        print(f"  {label:<16} {per_call_ns(statement):7.1f} ns per call")
    print(f"  import tolm.core {import_time_us():7d} us (python -X importtime, cumulative)")
    solids = getattr(tolm.core.modeling, "solids", None)
    for label, name, arguments in TESSELLATED:
        build = getattr(solids, name, None)
        if build is None:
            print(f"  tessellate({label}) skipped: tolm.core.modeling.solids.{name} is not built yet")
            continue
        ms, triangles = tessellate_ms(build, arguments)
        per_thousand = ms * 1e3 / (triangles / 1000)
        print(f"  tessellate({label}) {ms:.3f} ms, {triangles:,} triangles, {per_thousand:.1f} us per 1,000 triangles")
    for n in (1_000, 10_000):
        ms, size = step_text_ms(n)
        print(f"  step_to_string of the {n:,}-gon prism {ms:8.1f} ms, {size / ms / 1e3:6.1f} MB/s")


if __name__ == "__main__":
    main()
