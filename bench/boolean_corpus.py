"""Our solid Booleans over a corpus of random pairs: blocks, cylinders and
spheres of random sizes, placements and axes, drawn as the random test draws
them (tests/python/boolean_cases.py), from a fixed seed. Every pair is fused,
cut and intersected; the table counts, per operation, the solids and each
refusal's text (numbers and keys folded into {}), any other exception (there
should be none: a KernelFault is a fault), the pairs where all three gave a
solid and of those the ones that break vol(fuse) + vol(intersect) = vol(a) +
vol(b) or vol(cut) + vol(intersect) = vol(a) by more than 1e-6 relative, and
the time: in all, per call, and the slowest call.

    python bench/boolean_corpus.py [--cases 2000] [--seed 20261216]
"""

import argparse
import collections
import os
import pathlib
import random
import re
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))

import boolean_cases as cases  # noqa: E402

FOLDS = [
    (re.compile(r"\b(Face|Edge|Vertex|Solid|Sheet|Profile)Key\(\w+\)"), r"\1Key({})"),
    (re.compile(r"IntersectionSpanId\(\d+\)"), "IntersectionSpanId({})"),
    (re.compile(r"\[[^\]]*\]"), "[{}]"),
    (re.compile(r"(?<![\w\[])-?\d+(\.\d+)?(e-?\d+)?"), "{}"),
]


def folded(text):
    for pattern, replacement in FOLDS:
        text = pattern.sub(replacement, text)
    return text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cases", type=int, default=2000, help="random pairs (default 2000)")
    parser.add_argument("--seed", type=int, default=20261216)
    options = parser.parse_args()

    rng = random.Random(options.seed)
    counts = {name: collections.Counter() for name in cases.OPERATIONS}
    complete = 0
    broken = []
    total, slowest, calls = 0.0, (0.0, None), 0
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    for index in range(options.cases):
        a_spec = cases.random_primitive(rng, (0, 0, 0))
        b_spec = cases.random_primitive(rng, (0, 0, 0))
        a, b = cases.ours(a_spec), cases.ours(b_spec)
        volumes = {}
        for name, operation in cases.OPERATIONS.items():
            start = time.perf_counter()
            try:
                result = operation(a, b)
                outcome = "solid"
            except ValueError as error:
                outcome = ("refused: " if cases.is_boolean_text(str(error)) else "UNKNOWN TEXT: ") + folded(str(error))
                result = None
            except BaseException as error:  # a KernelFault derives from BaseException
                outcome = f"EXCEPTION {type(error).__name__}: {folded(str(error))}"
                result = None
            spent = time.perf_counter() - start
            total, calls = total + spent, calls + 1
            if spent > slowest[0]:
                slowest = (spent, f"pair {index} {name} {a_spec[0]}/{b_spec[0]}")
            counts[name][outcome] += 1
            if result is not None:
                volumes[name] = cases.volume(result)
        if len(volumes) == 3:
            complete += 1
            va, vb = cases.volume(a), cases.volume(b)
            fuse_off = (volumes["fuse"] + volumes["intersect"] - va - vb) / (va + vb)
            cut_off = (volumes["cut"] + volumes["intersect"] - va) / va
            if abs(fuse_off) > 1e-6 or abs(cut_off) > 1e-6:
                broken.append((index, a_spec, b_spec, fuse_off, cut_off))

    for name, counter in counts.items():
        print(f"{name}:")
        for outcome, n in counter.most_common():
            print(f"  {n:6d}  {outcome}")
    print(f"pairs with three solids: {complete}; of those breaking a volume identity: {len(broken)}")
    for index, a_spec, b_spec, fuse_off, cut_off in broken:
        print(f"  pair {index}: fuse identity off by {fuse_off:.3g}, cut identity by {cut_off:.3g}: {a_spec} {b_spec}")
    print(f"time: {total:.2f} s in all, {1e3 * total / max(calls, 1):.2f} ms per call,"
          f" slowest {1e3 * slowest[0]:.1f} ms ({slowest[1]})")  # fmt: skip
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
