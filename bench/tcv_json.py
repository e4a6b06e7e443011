"""Cost of tolm.core._to_tcv_json, each case at two sizes: the sphere of
radius 1 at the display sample counts, and one edge and one face of prisms
extruded from polygons of 100 and 10,000 corners. In the same run, for each
text, json.dumps(json.loads(text), separators=(",", ":")) is timed as a
baseline: the writer should beat it in throughput (MB of text per second).

A shape's text costs what the shape holds: once the model's lookup caches
exist an edge is read in place and a face is copied alone before it is
meshed, so the large prism's edge and face should cost about what the small
one's do. The line "model copy" gives what the large model still adds to its
face call (the difference to the small prism's like face); before the face was
copied alone, the whole model's copy took 99.7 % of that call.

    python bench/tcv_json.py
"""

import json
import math
import timeit

import tolm.core
from tolm.core import Vector, _to_tcv_json
from tolm.core.modeling import faces

RUNS = 5


def best_seconds(function, number):
    return min(timeit.repeat(function, repeat=RUNS, number=number)) / number


def calls_for(function):
    """Enough calls for about 0.2 s per run."""
    once = best_seconds(function, 1)
    return max(1, min(100_000, int(0.2 / max(once, 1e-9))))


def polygon(n):
    return [(math.cos(2 * math.pi * k / n), math.sin(2 * math.pi * k / n), 0.0) for k in range(n)]


def prism(n):
    modeling = tolm.core.modeling
    if hasattr(modeling, "sweep") and hasattr(modeling.sweep, "extrude_face"):
        return modeling.sweep.extrude_face(faces.polygon(polygon(n)), Vector(0, 0, 1)), "prism"
    if hasattr(modeling, "solids") and hasattr(modeling.solids, "extruded"):
        return modeling.solids.extruded(faces.polygon(polygon(n)), Vector(0, 0, 1), 1.0), "prism"
    # Without extrusion: the polygon face itself, as large a model in edges.
    return faces.polygon(polygon(n)), "polygon face"


def sphere():
    modeling = tolm.core.modeling
    if hasattr(modeling, "solids") and hasattr(modeling.solids, "sphere"):
        return modeling.solids.sphere(1)
    return None


def measure(label, shape):
    text = _to_tcv_json(shape)
    writer = best_seconds(lambda: _to_tcv_json(shape), calls_for(lambda: _to_tcv_json(shape)))

    def round_trip():
        return json.dumps(json.loads(text), separators=(",", ":"))

    assert round_trip() == text, f"{label}: the text does not survive a json round trip unchanged"
    baseline = best_seconds(round_trip, calls_for(round_trip))
    megabytes = len(text) / 1e6
    print(
        f"{label:<40} {len(text):>10} bytes {writer * 1e6:>10.1f} us {megabytes / writer:>8.1f} MB/s"
        f"   json round trip {baseline * 1e6:>10.1f} us {megabytes / baseline:>8.1f} MB/s"
        f"   ratio {baseline / writer:>6.2f}"
    )
    return writer


def main():
    print(f"{'case':<40} {'text':>16} {'_to_tcv_json':>24}   baseline (and baseline time / writer time)")
    ball = sphere()
    if ball is None:
        print("sphere(1): tolm.core.modeling.solids is not built yet")
    else:
        measure("sphere(1), whole solid", ball)
    face_seconds = {}
    for n in (100, 10_000):
        shape, kind = prism(n)
        edge = shape.edges()[0]
        face = shape.faces()[-1] if hasattr(shape, "faces") else shape
        measure(f"{kind} of {n}: one edge", edge)
        face_seconds[n] = measure(f"{kind} of {n}: one face", face)
    # The side faces of both prisms are alike (one rectangle, two triangles):
    # what the large one costs beyond the small one comes from its model.
    large, small = face_seconds[10_000], face_seconds[100]
    copy = max(large - small, 0.0)
    print(f"model copy: about {copy * 1e6:.0f} us of the {large * 1e6:.0f} us of the large model's face"
          f" ({100 * copy / large:.1f} %)")


if __name__ == "__main__":
    main()
