"""Our planar face Booleans side by side with a peer kernel's.

Each row runs our face Boolean and the peer's planar Boolean (the
OpenCASCADE kernel through its Python wheel, package OCP, installed by the
`interop` extra) on the same faces, interleaved in one process: run i of
ours, then run i of the peer's, so that load on the machine falls on both
alike. Each run times a batch of calls; the table gives the median time per
call of each side, the ratio ours / peer and both result areas.

Rows, each at two sizes (10 and 100 tools):
- fuse_faces of square(2) with a row of small squares straddling its top
  side, each half inside it; the peer's fuse is followed by its merge of
  coplanar faces, which our fuse does itself;
- cut_faces of a 10 × 10 square by a grid of discs of radius 0.2.

After the rows, the growth of each side from 10 to 100 tools (target: at
most 12 for ours), and a line "RATIO name value" per row.

    python bench/face_boolean_bench.py [--runs 9] [--row fuse] [--row cut]

Without the peer installed only our side is timed.
"""

import argparse
import os
import statistics
import sys

# The timing and peer helpers of the other comparisons; bench/ is this script's folder.
from boolean_bench import peer_compound
from python_vs_peer import batch_size, text_of_time, timed_run

from tolm.core import Plane, Point, Vector
from tolm.core.measurement import face_properties
from tolm.core.modeling import booleans, faces

try:
    from OCP.BRepAlgoAPI import BRepAlgoAPI_Cut, BRepAlgoAPI_Fuse
    from OCP.BRepBuilderAPI import (BRepBuilderAPI_MakeEdge, BRepBuilderAPI_MakeFace, BRepBuilderAPI_MakePolygon,
                                    BRepBuilderAPI_MakeWire)  # fmt: skip
    from OCP.BRepGProp import BRepGProp
    from OCP.GProp import GProp_GProps
    from OCP.ShapeUpgrade import ShapeUpgrade_UnifySameDomain
    from OCP.gp import gp_Ax2, gp_Circ, gp_Dir, gp_Pnt

    HAVE_PEER = True
except ImportError:
    HAVE_PEER = False

TARGET_GROWTH = 12.0


def at(x, y):
    return Plane(Point(x, y, 0), Vector(1, 0, 0), Vector(0, 0, 1))


def our_area(result):
    return sum(face_properties(f).amount for f in result.faces())


def peer_square(x, y, side):
    polygon = BRepBuilderAPI_MakePolygon(gp_Pnt(x, y, 0), gp_Pnt(x + side, y, 0), gp_Pnt(x + side, y + side, 0),
                                         gp_Pnt(x, y + side, 0), True)  # fmt: skip
    return BRepBuilderAPI_MakeFace(polygon.Wire(), True).Face()


def peer_disc(x, y, radius):
    edge = BRepBuilderAPI_MakeEdge(gp_Circ(gp_Ax2(gp_Pnt(x, y, 0), gp_Dir(0, 0, 1)), radius)).Edge()
    return BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(edge).Wire(), True).Face()


def peer_area(shape):
    props = GProp_GProps()
    BRepGProp.SurfaceProperties_s(shape, props)
    return props.Mass()


class Row:
    """`ours` and `peer` are calls of no argument; the areas of one result
    each come from `our_area` and `peer_area`."""

    def __init__(self, group, tools, name, ours, peer):
        self.group, self.tools, self.name, self.ours, self.peer = group, tools, name, ours, peer


def fuse_row(n):
    """square(2) and n squares of side d/2 along its top side, d = 2/n apart."""
    d = 2.0 / n
    corners = [(k * d + 0.25 * d, 2 - 0.25 * d) for k in range(n)]
    target = faces.square(2.0)
    tools = [faces.square(0.5 * d, at(x, y)) for x, y in corners]
    peer = None
    if HAVE_PEER:
        peer_target = peer_square(0, 0, 2)
        peer_tools = peer_compound([peer_square(x, y, 0.5 * d) for x, y in corners])

        def peer():
            fused = BRepAlgoAPI_Fuse(peer_target, peer_tools).Shape()
            unify = ShapeUpgrade_UnifySameDomain(fused, True, True, False)
            unify.Build()
            return unify.Shape()

    return Row("fuse", n, f"fuse_faces square(2), {n} squares", lambda: booleans.fuse_faces(target, tools), peer)


def cut_row(n):
    """square(10) less a grid of n discs of radius 0.2 (5 × 2 or 10 × 10)."""
    columns = 5 if n == 10 else 10
    rows = n // columns
    centres = [((i + 0.5) * 10 / columns, (j + 0.5) * 10 / rows) for i in range(columns) for j in range(rows)]
    target = faces.square(10.0)
    tools = [faces.circle(0.2, at(x, y)) for x, y in centres]
    peer = None
    if HAVE_PEER:
        peer_target = peer_square(0, 0, 10)
        peer_tools = peer_compound([peer_disc(x, y, 0.2) for x, y in centres])

        def peer():
            return BRepAlgoAPI_Cut(peer_target, peer_tools).Shape()

    return Row("cut", n, f"cut_faces square(10), {n} discs", lambda: booleans.cut_faces(target, tools), peer)


ROWS = {"fuse": fuse_row, "cut": cut_row}


def time_row(row, runs):
    with_peer = row.peer is not None
    ours_calls = batch_size(row.ours)
    peer_calls = batch_size(row.peer) if with_peer else 0
    ours, peer = [], []
    for _ in range(runs):
        ours.append(timed_run(row.ours, ours_calls))
        if with_peer:
            peer.append(timed_run(row.peer, peer_calls))
    areas = (our_area(row.ours()), peer_area(row.peer()) if with_peer else None)
    return statistics.median(ours), (statistics.median(peer) if with_peer else None), areas


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=9, help="interleaved runs per row (default 9)")
    parser.add_argument("--row", action="append", choices=sorted(ROWS), help="row groups to run (default all)")
    options = parser.parse_args()
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}; peer {'present' if HAVE_PEER else 'absent'}")
    print(f"{'row':<40} {'ours':>10} {'peer':>10} {'ratio':>8} {'our area':>14} {'peer area':>14}")
    medians = {}
    for group in options.row or list(ROWS):
        for n in (10, 100):
            row = ROWS[group](n)
            ours, peer, (our_a, peer_a) = time_row(row, options.runs)
            medians[(group, n)] = (ours, peer)
            ratio = ours / peer if peer else None
            ratio_text = f"{ratio:.1f}x" if ratio is not None else "-"
            peer_text = f"{peer_a:>14.10g}" if peer_a is not None else f"{'-':>14}"
            print(f"{row.name:<40} {text_of_time(ours):>10} {text_of_time(peer):>10} {ratio_text:>8} "
                  f"{our_a:>14.10g} {peer_text}")  # fmt: skip
            if ratio is not None:
                print(f"RATIO {row.name} {ratio:.3f}")
            sys.stdout.flush()
    for group in options.row or list(ROWS):
        ours10, peer10 = medians[(group, 10)]
        ours100, peer100 = medians[(group, 100)]
        growth = ours100 / ours10
        peer_growth = f"{peer100 / peer10:.1f}x" if peer10 else "-"
        verdict = "within" if growth <= TARGET_GROWTH else "above"
        print(f"GROWTH {group} 10 -> 100 tools: ours {growth:.1f}x ({verdict} the target {TARGET_GROWTH:g}x), "
              f"peer {peer_growth}")  # fmt: skip
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
