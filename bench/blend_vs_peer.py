"""Our fillets and chamfers side by side with a peer kernel's.

Each row runs our blend and the peer's equivalent (the OpenCASCADE kernel
through its Python wheel, package OCP, installed by the `interop` extra) on a
solid already built, interleaved in one process: run i of ours, then run i of
the peer's, so that load on the machine falls on both alike. Each run times a
batch of calls; the table gives the median time per call of each side, the
ratio ours / peer and both volumes, and a line "RATIO name value" per row.

Rows: block(10, 8, 6) with all 12 edges filleted (r = 1) and chamfered
(d = 1); cylinder(5, 10) with its top rim filleted (r = 1); the block's corner
at the origin chamfered (d = 1), for which the peer, which has no vertex
chamfer, cuts the block by the half-space through the same three points.
Every row runs at two sizes: as stated, and with the solid and the amount
scaled by 10 (the cost should not change).

The volumes agree for the fillets and the corner cut; our 12-edge chamfer is
larger by d^3/12 at each of the 8 corners, where three chamfers meet in an
apex and the peer closes them with a triangle.

The solid checks that end every blend (validate_blended_solids) are not
reachable from Python; when the C++ benchmarks are built, their time for the
blended block, alone and beside 10,000 other faces, is printed apart from
bench/blend_driver_bench, as are its copy of the model and its whole blends.

    python bench/blend_vs_peer.py [--runs 25] [--row edges] [--row rim]

Without the peer installed only our side is timed.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import time

from tolm.core import measurement
from tolm.core.modeling import blend, solids
from tolm.core.modeling.blend import BlendTarget

try:
    from OCP.BRepAlgoAPI import BRepAlgoAPI_Cut
    from OCP.BRepBuilderAPI import BRepBuilderAPI_MakeFace
    from OCP.BRepFilletAPI import BRepFilletAPI_MakeChamfer, BRepFilletAPI_MakeFillet
    from OCP.BRepGProp import BRepGProp
    from OCP.BRepPrimAPI import BRepPrimAPI_MakeBox, BRepPrimAPI_MakeCylinder, BRepPrimAPI_MakeHalfSpace
    from OCP.GProp import GProp_GProps
    from OCP.TopAbs import TopAbs_EDGE
    from OCP.TopExp import TopExp_Explorer
    from OCP.TopoDS import TopoDS
    from OCP.gp import gp_Dir, gp_Pln, gp_Pnt

    HAVE_PEER = True
except ImportError:
    HAVE_PEER = False


def our_volume(solid):
    return measurement.solid_properties(solid).amount


def peer_volume(shape):
    props = GProp_GProps()
    BRepGProp.VolumeProperties_s(shape, props)
    return props.Mass()


def peer_edges(shape):
    found = []
    explorer = TopExp_Explorer(shape, TopAbs_EDGE)
    while explorer.More():
        edge = TopoDS.Edge(explorer.Current())
        if not any(edge.IsSame(e) for e in found):
            found.append(edge)
        explorer.Next()
    return found


def target_of(items, add):
    target = BlendTarget()
    for item in items:
        getattr(target, add)(item)
    return target


class Row:
    """`ours` and `peer` are calls of no argument returning a solid; `volumes`
    gives (ours, peer) of one result each."""

    def __init__(self, name, ours, peer, our_measure, peer_measure):
        self.name, self.ours, self.peer = name, ours, peer
        self.our_measure, self.peer_measure = our_measure, peer_measure


def block_rows(s):
    solid = solids.block(10 * s, 8 * s, 6 * s)
    every = target_of(solid.edges(), "add_edge")
    corner = next(v for v in solid.vertices() if v.point.as_tuple() == (0.0, 0.0, 0.0))
    corner_target = target_of([corner], "add_vertex")
    box = BRepPrimAPI_MakeBox(10 * s, 8 * s, 6 * s).Shape() if HAVE_PEER else None

    def peer_fillet():
        maker = BRepFilletAPI_MakeFillet(box)
        for edge in peer_edges(box):
            maker.Add(1.0 * s, edge)
        return maker.Shape()

    def peer_chamfer():
        maker = BRepFilletAPI_MakeChamfer(box)
        for edge in peer_edges(box):
            maker.Add(1.0 * s, edge)
        return maker.Shape()

    def peer_corner():
        plane = gp_Pln(gp_Pnt(1.0 * s, 0, 0), gp_Dir(1, 1, 1))
        half = BRepPrimAPI_MakeHalfSpace(BRepBuilderAPI_MakeFace(plane).Face(), gp_Pnt(0, 0, 0)).Solid()
        return BRepAlgoAPI_Cut(box, half).Shape()

    size = f"block({10 * s:g}, {8 * s:g}, {6 * s:g})"
    yield Row(f"{size}, 12 edges filleted, r = {s:g}", lambda: blend.filleted_solid(solid, every, 1.0 * s),
              peer_fillet, our_volume, peer_volume)  # fmt: skip
    yield Row(f"{size}, 12 edges chamfered, d = {s:g}", lambda: blend.chamfered_solid(solid, every, 1.0 * s),
              peer_chamfer, our_volume, peer_volume)  # fmt: skip
    yield Row(f"{size}, corner chamfered, d = {s:g}", lambda: blend.chamfered_solid(solid, corner_target, 1.0 * s),
              peer_corner, our_volume, peer_volume)  # fmt: skip


def cylinder_rows(s):
    cylinder = solids.cylinder(5 * s, 10 * s)
    rim = next(e for e in cylinder.edges() if abs(e.curve.point_at(0).as_tuple()[2] - 10 * s) < 1e-9 * s)
    target = target_of([rim], "add_edge")
    shape = BRepPrimAPI_MakeCylinder(5 * s, 10 * s).Shape() if HAVE_PEER else None

    def peer_fillet():
        maker = BRepFilletAPI_MakeFillet(shape)
        for edge in peer_edges(shape):
            if is_top_rim(edge, 10 * s):
                maker.Add(1.0 * s, edge)
        return maker.Shape()

    yield Row(f"cylinder({5 * s:g}, {10 * s:g}), top rim filleted, r = {s:g}",
              lambda: blend.filleted_solid(cylinder, target, 1.0 * s), peer_fillet, our_volume, peer_volume)  # fmt: skip


def is_top_rim(edge, height):
    from OCP.BRepAdaptor import BRepAdaptor_Curve
    from OCP.GeomAbs import GeomAbs_Circle

    curve = BRepAdaptor_Curve(edge)
    return curve.GetType() == GeomAbs_Circle and abs(curve.Value(curve.FirstParameter()).Z() - height) < 1e-9 * height


ROWS = {"edges": block_rows, "rim": cylinder_rows}


def batch_size(call):
    """Calls per timed run: enough for about 50 ms, at least one."""
    start = time.perf_counter()
    call()
    once = max(time.perf_counter() - start, 1e-7)
    return max(1, min(10000, int(0.05 / once)))


def timed_run(call, calls):
    start = time.perf_counter()
    for _ in range(calls):
        call()
    return (time.perf_counter() - start) / calls


def time_row(row, runs):
    with_peer = HAVE_PEER and row.peer is not None
    ours_calls = batch_size(row.ours)
    peer_calls = batch_size(row.peer) if with_peer else 0
    ours, peer = [], []
    for _ in range(runs):
        ours.append(timed_run(row.ours, ours_calls))
        if with_peer:
            peer.append(timed_run(row.peer, peer_calls))
    volumes = (row.our_measure(row.ours()), row.peer_measure(row.peer()) if with_peer else None)
    return statistics.median(ours), (statistics.median(peer) if with_peer else None), volumes


def text_of_time(seconds):
    if seconds is None:
        return "-"
    if seconds < 1e-3:
        return f"{seconds * 1e6:.1f} us"
    return f"{seconds * 1e3:.2f} ms"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=25, help="interleaved runs per row (default 25)")
    parser.add_argument("--row", action="append", choices=sorted(ROWS), help="row groups to run (default all)")
    options = parser.parse_args()
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}; peer {'present' if HAVE_PEER else 'absent'}")
    print(f"{'row':<52} {'ours':>10} {'peer':>10} {'ratio':>7} {'our volume':>16} {'peer volume':>16}")
    for group in options.row or list(ROWS):
        for scale in (1, 10):
            for row in ROWS[group](scale):
                ours, peer, (our_v, peer_v) = time_row(row, options.runs)
                ratio = ours / peer if peer else None
                peer_text = f"{peer_v:>16.10g}" if peer_v is not None else f"{'-':>16}"
                ratio_text = f"{ratio:.2f}x" if ratio is not None else "-"
                print(f"{row.name:<52} {text_of_time(ours):>10} {text_of_time(peer):>10} {ratio_text:>7} "
                      f"{our_v:>16.10g} {peer_text}")  # fmt: skip
                if ratio is not None:
                    print(f"RATIO {row.name} {ratio:.3f}")
                sys.stdout.flush()
    print_driver_bench()
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


DRIVER_BENCH = pathlib.Path(__file__).resolve().parents[1] / "build" / "release" / "bench" / "blend_driver_bench"


def print_driver_bench():
    """The C++ driver bench's rows, the solid checks among them."""
    if not DRIVER_BENCH.exists():
        print(f"({DRIVER_BENCH} is not built: the solid checks are not timed apart)")
        return
    done = subprocess.run([str(DRIVER_BENCH), "--benchmark_min_time=0.2"], capture_output=True, text=True)
    for line in done.stdout.splitlines():
        if line.startswith("BM_"):
            print(line)


if __name__ == "__main__":
    main()
