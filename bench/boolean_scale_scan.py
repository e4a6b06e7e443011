"""The random test's pairs (tests/python/test_boolean_random.py: its seed, 200
pairs) scaled by each of the given factors about the origin: every pair is
fused, cut and intersected at every scale, and the pairs whose outcome at a
scale differs from its outcome at scale 1 are listed. An outcome is, per
operation, a solid or the refusal's text (numbers and keys folded into {}),
and whether the volume identities hold to 1e-6 where all three gave a solid:
solids behave alike at every size, so a difference is a tolerance that does
not scale.

    python bench/boolean_scale_scan.py [--scales 1e-3 1 1e4] [--pairs 200] [--only 25 97]

With --jobs N the scales run in N processes at once.
"""

import argparse
import multiprocessing
import os
import pathlib
import random
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import boolean_cases as cases  # noqa: E402
from boolean_corpus import folded  # noqa: E402

SEED = 20261216


def random_pairs(count):
    rng = random.Random(SEED)
    return [(cases.random_primitive(rng, (0, 0, 0)), cases.random_primitive(rng, (0, 0, 0))) for _ in range(count)]


def scaled(recipe, s):
    kind, sizes, placement = recipe
    origin, x, y = cases.frame_of(placement)
    return (kind, tuple(v * s for v in sizes), (tuple(c * s for c in origin), x, y))


def outcome(a_recipe, b_recipe, s):
    """(per-operation outcome texts, identities) of the pair at scale s."""
    a, b = cases.ours(scaled(a_recipe, s)), cases.ours(scaled(b_recipe, s))
    texts, volumes = [], {}
    for name, operation in cases.OPERATIONS.items():
        try:
            volumes[name] = cases.volume(operation(a, b))
            texts.append("solid")
        except ValueError as error:
            texts.append(("refused: " if cases.is_boolean_text(str(error)) else "UNKNOWN TEXT: ") + folded(str(error)))
        except BaseException as error:  # a KernelFault derives from BaseException
            texts.append(f"EXCEPTION {type(error).__name__}: {folded(str(error))}")
    identities = None
    if len(volumes) == 3:
        va, vb = cases.volume(a), cases.volume(b)
        identities = (abs(volumes["fuse"] + volumes["intersect"] - va - vb) <= 1e-6 * (va + vb)
                      and abs(volumes["cut"] + volumes["intersect"] - va) <= 1e-6 * va)  # fmt: skip
    return tuple(texts), identities


def scan(args):
    s, indices, count = args
    pairs = random_pairs(count)
    start = time.perf_counter()
    found = {k: outcome(*pairs[k], s) for k in indices}
    return s, found, time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scales", type=float, nargs="+", default=[1e-3, 1.0, 1e4])
    parser.add_argument("--pairs", type=int, default=200)
    parser.add_argument("--only", type=int, nargs="*", help="these pair indices alone")
    parser.add_argument("--jobs", type=int, default=1)
    options = parser.parse_args()
    scales = sorted(set(options.scales) | {1.0})
    indices = options.only if options.only else list(range(options.pairs))
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    work = [(s, indices, options.pairs) for s in scales]
    if options.jobs > 1:
        with multiprocessing.Pool(min(options.jobs, len(work))) as pool:
            results = pool.map(scan, work)
    else:
        results = [scan(w) for w in work]
    by_scale = {s: found for s, found, _ in results}
    for s, _, spent in results:
        print(f"scale {s:g}: {spent:.1f} s")
    pairs = random_pairs(options.pairs)
    for s in scales:
        if s == 1.0:
            continue
        differing = [k for k in indices if by_scale[s][k] != by_scale[1.0][k]]
        print(f"scale {s:g}: {len(differing)} of {len(indices)} pairs differ from scale 1")
        for k in differing:
            print(f"  pair {k} ({pairs[k][0][0]}, {pairs[k][1][0]}):")
            print(f"    at 1:    {by_scale[1.0][k]}")
            print(f"    at {s:g}: {by_scale[s][k]}")
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
