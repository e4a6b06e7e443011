"""Speed of the model JSON from Python: Model.serialize and Model.deserialize
of the prism over a 10,000-gon (10,002 faces) and over a 1,000-gon (1,002
faces), in MB of text per second, beside the interpreter's json.loads and
json.dumps (compact separators) of the same text in the same run. Both
directions should keep at least 200 MB/s, and the two sizes the same rate:
the cost is linear in the text.

    python bench/model_json.py
"""

import json
import math
import time

from tolm.core import Model, Vector
from tolm.core import modeling
from tolm.core.modeling import faces

RUNS = 5
SIDES = (1_000, 10_000)


def prism_model(sides):
    points = [(math.cos(2 * math.pi * k / sides), math.sin(2 * math.pi * k / sides), 0.0) for k in range(sides)]
    face = faces.polygon(points)
    # The same extrusion, by a displacement or by a direction and a distance.
    if hasattr(modeling, "sweep") and hasattr(modeling.sweep, "extrude_face"):
        return modeling.sweep.extrude_face(face, Vector(0, 0, 1)).model
    return modeling.solids.extruded(face, Vector(0, 0, 1), 1.0).model


def best_seconds(function, runs=RUNS):
    best = math.inf
    for _ in range(runs):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    print(f"best of {RUNS}; MB/s of the model text (1 MB = 10^6 bytes)")
    header = f"{'faces':>7} {'text MB':>8} {'serialize':>10} {'deserialize':>12} {'json.dumps':>11} {'json.loads':>11}"
    print(header + f" {'ser/dumps':>10} {'deser/loads':>12}")
    for sides in SIDES:
        model = prism_model(sides)
        text = model.serialize()
        assert Model.deserialize(text).serialize() == text
        megabytes = len(text.encode()) / 1e6
        tree = json.loads(text)
        rates = {
            "serialize": megabytes / best_seconds(model.serialize),
            "deserialize": megabytes / best_seconds(lambda: Model.deserialize(text)),
            "dumps": megabytes / best_seconds(lambda: json.dumps(tree, separators=(",", ":"))),
            "loads": megabytes / best_seconds(lambda: json.loads(text)),
        }
        print(
            f"{len(model.faces()):>7} {megabytes:>8.2f} {rates['serialize']:>10.0f} {rates['deserialize']:>12.0f}"
            f" {rates['dumps']:>11.0f} {rates['loads']:>11.0f}"
            f" {rates['serialize'] / rates['dumps']:>10.2f} {rates['deserialize'] / rates['loads']:>12.2f}"
        )


if __name__ == "__main__":
    main()
