"""Our solid Booleans beside the peer kernel's over a reproducible corpus of
contact kinds (tests/python/boolean_cases.py: coplanar faces, shared edges, an
edge on a face, touching at a point or along a line, equal operands, inner
tangency, near tangency at gaps of 1e-3, 1e-5 and 1e-7 of the size, general
crossings and one to three tools) over blocks, cylinders, spheres, tori,
prisms with a hole and revolved faces. Every case is fused, cut and
intersected on both sides (the peer: the OpenCASCADE kernel of the `interop`
extra, its volume by the adaptive rule at 1e-9).

A case agrees when we give a solid of the peer's volume (1e-6 relative) and
the peer one solid, when we refuse a result of N disconnected solids and the
peer gives N, or when both give nothing (tests/python/boolean_peer.py). Per
contact kind the table gives the operations the peer completes, how many
agree, how many we refuse (the leading refusal texts, numbers and keys folded
into {}), the KernelFaults (and solids given as success that cannot be
measured) and the solids whose volume or solid count differs from the
peer's (the worst first, with how well our own three volumes keep the volume
identities), the time each side spent (building its operands included), the median
time per operation of each side (over the kind and by operand kinds), and the slowest refusal
beside the peer's time, then the shares over all kinds. Two volumes are one
within 1e-6 relative or 1e-12 of the operands' volumes; a solid of the peer's
volume that the peer counts as several or none at a near-tangent gap within
ten times its confusion distance (1e-7) is counted apart ("peer blind", as is
a sliver no thicker than such a gap where the peer gives nothing), and
so is a one-tool case whose solids differ from the peer's where ours keep
fuse + intersect = a + b and cut + intersect = a (fuse - cut = b where we
refuse the intersection) to 1e-9 of a + b and the peer's own volumes, of
however many solids, break them by more than 1e-6 of a + b, or by as much as
its volumes differ from ours, or, at such a near-tangent gap, whose cut
takes more from the target than a dip of the gap holds (the gap's share of
a + b) where ours takes no more ("peer inconsistent"): there the peer's
results contradict one another or the gap. A result we refuse as N disconnected solids where the
peer gives one solid that its own checker (BRepCheck_Analyzer) rejects is
counted apart too ("peer invalid").

    python bench/boolean_corpus.py [--per-kind 100] [--seed 20261225] [--kind touching]
"""

import argparse
import collections
import os
import pathlib
import re
import statistics
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))

import boolean_cases as cases  # noqa: E402
import boolean_peer as peer  # noqa: E402

FOLDS = [
    (re.compile(r"\b(Face|Edge|Vertex|Solid|Sheet|Profile)Key\(\w+\)"), r"\1Key({})"),
    (re.compile(r"IntersectionSpanId\(\d+\)"), "IntersectionSpanId({})"),
    (re.compile(r"\[[^\]]*\]"), "[{}]"),
    (re.compile(r"(?<![\w\[])-?\d+(\.\d+)?(e-?\d+)?"), "{}"),
]
TEXTS_SHOWN = 4  # leading refusal texts per kind
WRONG_SHOWN = 5  # wrong results per kind, the worst first


def median_ratio(pairs):
    """Our median time per operation over the peer's, with both medians."""
    ours, theirs = statistics.median(p[0] for p in pairs), statistics.median(p[1] for p in pairs)
    return f"{ours / max(theirs, 1e-12):.2f}x ({1e3 * ours:.2f} / {1e3 * theirs:.2f} ms)"


def folded(text):
    for pattern, replacement in FOLDS:
        text = pattern.sub(replacement, text)
    return text


def off_by(outcome, peer_result):
    """How far a wrong solid is from the peer's: its relative volume error, or
    infinity where the peer's solid count is not one."""
    solids, peer_volume = peer_result
    if solids != 1:
        return float("inf")
    return abs(outcome[1] - peer_volume) / max(abs(peer_volume), 1e-300)


def identity_error(volumes, va, vb, common=True):
    """How far three volumes of a one-tool case are from fuse + intersect =
    a + b and cut + intersect = a; without `common`, how far the fuse and the
    cut are from fuse - cut = b, which the two give where the intersection is
    refused (slivers apart). None unless the volumes it reads are there."""
    if not common:
        if volumes.get("fuse") is None or volumes.get("cut") is None:
            return None
        return abs(volumes["fuse"] - volumes["cut"] - vb)
    if any(volumes.get(name) is None for name in cases.OPERATIONS):
        return None
    return max(abs(volumes["fuse"] + volumes["intersect"] - va - vb), abs(volumes["cut"] + volumes["intersect"] - va))


def identities(volumes, target, tools):
    """How well our three volumes keep the identities, relative to a + b: a
    wrong result that keeps both is likely right where the peer is not."""
    if len(tools) != 1:
        return "our identities not measurable"
    va, vb = cases.volume(cases.ours(target)), cases.volume(cases.ours(tools[0]))
    off = identity_error(volumes, va, vb, volumes.get("intersect") is not None)
    return "our identities not measurable" if off is None else f"our identities hold to {off / (va + vb):.2g}"


def peer_inconsistent(volumes, peer_volumes, target, tools, differences, gap=None):
    """Whether the peer's own three volumes of a one-tool case contradict one
    another where ours do not: ours keep the identities to 1e-9 of a + b, and
    the peer's (on its own operand volumes) break them by more than 1e-6 of
    a + b or by at least as much as its volumes differ from ours. At a gap
    within ten times the peer's confusion distance, a dip of the gap holds at
    most the gap's share of the operands: a peer's cut that takes more than
    that from the target, where ours takes no more, contradicts the gap."""
    if len(tools) != 1:
        return False
    va, vb = cases.volume(cases.ours(target)), cases.volume(cases.ours(tools[0]))
    if gap is not None and abs(gap) <= 10 * peer.PEER_CONFUSION and "cut" in volumes and "cut" in peer_volumes:
        bound = abs(gap) * (va + vb)
        peer_target = peer.volume(peer.shape(target))
        if abs(volumes["cut"] - va) <= bound < abs(peer_volumes["cut"] - peer_target):
            return True
    # Where we refuse the intersection, the fuse and the cut alone are held
    # to the tool's volume, on both sides.
    common = volumes.get("intersect") is not None
    ours_off = identity_error(volumes, va, vb, common)
    peer_off = identity_error(peer_volumes, peer.volume(peer.shape(target)), peer.volume(peer.shape(tools[0])), common)
    if ours_off is None or peer_off is None or ours_off > 1e-9 * (va + vb):
        return False
    return peer_off > 1e-6 * (va + vb) or peer_off >= max(differences)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--per-kind", type=int, default=100, help="cases per contact kind (default 100)")
    parser.add_argument("--seed", type=int, default=cases.CORPUS_SEED)
    parser.add_argument("--kind", action="append", choices=cases.CONTACT_KINDS, help="only this kind (repeatable)")
    options = parser.parse_args()
    kinds = tuple(options.kind or cases.CONTACT_KINDS)

    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
    totals = collections.Counter()
    ours_time = peer_time = 0.0
    for kind in kinds:
        counts = collections.Counter()
        texts = collections.Counter()
        faults, wrong, blind, inconsistent, invalid = [], [], [], [], []
        kind_time = [0.0, 0.0]
        # (ours, peer) seconds of each operation, by operand kinds.
        times = collections.defaultdict(list)
        slowest_refusal = (0.0, 0.0, "")
        for _, index, target, tools, note, gap in cases.corpus(options.per_kind, options.seed, (kind,)):
            try:
                for recipe in [target, *tools]:
                    cases.ours(recipe)
            except ValueError as error:
                # A fault of the operand's builder, not of the Booleans.
                counts["operand refused"] += 1
                print(f"  case {index}: operand {recipe} refused: {error}")
                continue
            volumes, peer_volumes, case_wrong = {}, {}, []
            least = peer.floor([target, *tools])
            for name in cases.OPERATIONS:
                start = time.perf_counter()
                peer_result = peer.boolean(name, target, tools)
                middle = time.perf_counter()
                outcome, _ = peer.ours(name, target, tools)
                spent, peer_spent = time.perf_counter() - middle, middle - start
                kind_time[0] += spent
                kind_time[1] += peer_spent
                times[f"{target[0]}/{'+'.join(t[0] for t in tools)}"].append((spent, peer_spent))
                if outcome[0] == "solid":
                    volumes[name] = outcome[1]
                if peer_result is None:
                    counts["peer failed"] += 1
                    continue
                # The volume of all the peer's solids: the identities hold
                # for a result of several as for one.
                peer_volumes[name] = peer_result[1]
                counts["completed"] += 1
                verdict = peer.verdict(outcome, peer_result, least, gap)
                counts[verdict] += 1
                label = f"{index} {name} {target[0]}/{'+'.join(t[0] for t in tools)}" + (f" ({note})" if note else "")
                if verdict == "refused" and peer.DISCONNECTED.fullmatch(outcome[1]) and peer_result[0] == 1 \
                        and not peer.result_is_valid(name, target, tools):
                    # The peer joins what we find apart into one solid its own
                    # checker rejects.
                    counts["refused"] -= 1
                    counts["peer invalid"] += 1
                    invalid.append(label)
                elif verdict == "refused":
                    texts[folded(outcome[1])] += 1
                    slowest_refusal = max(slowest_refusal, (spent / max(peer_spent, 1e-9), spent, label))
                elif verdict == "fault":
                    faults.append((label, outcome[1], target, tools))
                elif verdict == "peer blind":
                    blind.append(label)
                elif verdict == "wrong":
                    case_wrong.append([off_by(outcome, peer_result), label, outcome[1], peer_result, target, tools])
            contradicted = case_wrong and peer_inconsistent(
                volumes, peer_volumes, target, tools, [abs(e[2] - e[3][1]) for e in case_wrong], gap)
            for entry in case_wrong:
                entry.append(identities(volumes, target, tools))
                if contradicted:
                    counts["wrong"] -= 1
                    counts["peer inconsistent"] += 1
                    inconsistent.append(tuple(entry))
                else:
                    wrong.append(tuple(entry))
        totals.update(counts)
        done = counts["completed"]
        share = 100 * counts["agree"] / done if done else 100.0
        print(f"\n{kind}: peer completed {done} (failed {counts['peer failed']}), agree {counts['agree']}"
              f" ({share:.1f}%), refused {counts['refused']}, KernelFault or unmeasurable result {counts['fault']},"
              f" wrong behind success {counts['wrong']}, cases whose operands we refuse {counts['operand refused']},"
              f" solids the peer cannot tell at gaps near its confusion distance {counts['peer blind']},"
              f" solids the peer's own identities contradict {counts['peer inconsistent']},"
              f" disconnected results the peer joins into a solid its checker rejects {counts['peer invalid']}")  # fmt: skip
        ours_time, peer_time = ours_time + kind_time[0], peer_time + kind_time[1]
        print(f"  time: ours {kind_time[0]:.2f} s, peer {kind_time[1]:.2f} s; the slowest refusal against the peer's"
              f" time for that operation: {slowest_refusal[0]:.1f} times ({1e3 * slowest_refusal[1]:.1f} ms, case"
              f" {slowest_refusal[2]})")  # fmt: skip
        every = [pair for pairs in times.values() for pair in pairs]
        if every:
            print(f"  median time per operation: {median_ratio(every)}; by operands: " + ", ".join(
                f"{name} {median_ratio(pairs)}" for name, pairs in sorted(times.items())))
        for label in blind:
            print(f"  peer blind: {label}")
        for label in invalid:
            print(f"  peer invalid: {label}: we refuse it as disconnected, the peer's one solid fails its own check")
        for off, label, ours_volume, (solids, peer_volume), target, tools, held in inconsistent:
            print(f"  peer inconsistent: {label}: ours {ours_volume!r}, peer {peer_volume!r} (off {off:.3g}); {held},"
                  f" the peer's own fuse, cut and intersect do not")  # fmt: skip
        for text, n in texts.most_common(TEXTS_SHOWN):
            print(f"  {n:5d} refused: {text}")
        for label, text, target, tools in faults:
            print(f"  KernelFault or unmeasurable case {label}: {text}\n      target {target}\n      tools {tools}")
        for off, label, ours_volume, (solids, peer_volume), target, tools, held in sorted(wrong, reverse=True)[:WRONG_SHOWN]:
            print(f"  wrong case {label}: ours {ours_volume!r}, peer {solids} solid(s) of {peer_volume!r}"
                  f" (off {off:.3g}); {held}\n      target {target}\n      tools {tools}")  # fmt: skip

    done = totals["completed"]
    print(f"\nall kinds: peer completed {done}, agree {totals['agree']} ({100 * totals['agree'] / max(done, 1):.1f}%),"
          f" refused {totals['refused']}, KernelFault or unmeasurable result {totals['fault']}, wrong behind success {totals['wrong']},"
          f" peer blind {totals['peer blind']}, peer inconsistent {totals['peer inconsistent']},"
          f" peer invalid {totals['peer invalid']}")  # fmt: skip
    print(f"time: ours {ours_time:.2f} s, peer {peer_time:.2f} s")
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
