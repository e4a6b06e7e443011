"""The calls a user times first, side by side with a peer kernel.

Each case runs our call and the peer's equivalent (the OpenCASCADE kernel
through its Python wheel, package OCP, installed by the `interop` extra)
interleaved in one process: run i of ours, then run i of the peer's, so that
load on the machine falls on both alike. Each run times a batch of calls; the
table gives the median time per call of each side, the ratio ours / peer and,
for the volumes, each side's relative error against the closed form.

    python bench/python_vs_peer.py [--runs 9] [--case block] [--case volume] [--clock cpu]

On a loaded machine `--clock cpu` times each batch by the process's CPU time
(user and system, page faults included) instead of the wall clock, so that
time spent waiting for a core falls on neither side.

Without the peer installed only our side is timed.
"""

import argparse
import math
import os
import resource
import statistics
import sys
import tempfile
import time

import tolm.core.modeling
from tolm.core import Model, Vector, measurement
from tolm.core.modeling import faces, solids

try:
    from OCP.BRep import BRep_Builder
    from OCP.BRepBuilderAPI import BRepBuilderAPI_MakeFace, BRepBuilderAPI_MakePolygon
    from OCP.BRepGProp import BRepGProp
    from OCP.BRepPrimAPI import (
        BRepPrimAPI_MakeBox,
        BRepPrimAPI_MakeCylinder,
        BRepPrimAPI_MakePrism,
        BRepPrimAPI_MakeSphere,
        BRepPrimAPI_MakeTorus,
    )
    from OCP.BRepTools import BRepTools
    from OCP.GProp import GProp_GProps
    from OCP.gp import gp_Pnt, gp_Vec
    from OCP.TopoDS import TopoDS_Shape

    HAVE_PEER = True
except ImportError:
    HAVE_PEER = False

# Relative accuracy both sides are held to when measuring volumes.
VOLUME_ACCURACY = 1e-10


def polygon_points(n):
    return [(math.cos(2 * math.pi * i / n), math.sin(2 * math.pi * i / n), 0.0) for i in range(n)]


def polygon_area(n):
    return 0.5 * n * math.sin(2 * math.pi / n)


def our_prism(n):
    return solids.extruded(faces.polygon(polygon_points(n)), Vector(0, 0, 1), 1.0)


def peer_polygon_face(n):
    wire = BRepBuilderAPI_MakePolygon()
    for x, y, z in polygon_points(n):
        wire.Add(gp_Pnt(x, y, z))
    wire.Close()
    return BRepBuilderAPI_MakeFace(wire.Wire(), True).Face()


def peer_prism(n):
    return BRepPrimAPI_MakePrism(peer_polygon_face(n), gp_Vec(0, 0, 1)).Shape()


def our_volume(solid):
    return measurement.solid_properties(solid).amount


def peer_volume_plain(shape):
    props = GProp_GProps()
    BRepGProp.VolumeProperties_s(shape, props)
    return props.Mass()


def peer_volume_adaptive(shape):
    props = GProp_GProps()
    BRepGProp.VolumeProperties_s(shape, props, VOLUME_ACCURACY)
    return props.Mass()


def peer_volume(shape, exact):
    """The peer's fastest volume call that reaches VOLUME_ACCURACY: its plain
    Gauss rule where that is already exact enough, else its adaptive one."""
    if relative_error(peer_volume_plain(shape), exact) <= VOLUME_ACCURACY:
        return lambda: peer_volume_plain(shape)
    return lambda: peer_volume_adaptive(shape)


class Case:
    """One row: `ours` and `peer` are calls of no argument; `exact` (if any) is
    the value both should return, and their results are compared with it.
    `detail` (if any) is called after the row's runs and its text printed
    below the row."""

    def __init__(self, name, ours, peer, exact=None, detail=None):
        self.name, self.ours, self.peer, self.exact, self.detail = name, ours, peer, exact, detail


def construction_cases():
    yield Case("solids.block(1, 2, 3)", lambda: solids.block(1.0, 2.0, 3.0),
               lambda: BRepPrimAPI_MakeBox(1.0, 2.0, 3.0).Shape())  # fmt: skip
    yield Case("solids.cylinder(1, 2)", lambda: solids.cylinder(1.0, 2.0),
               lambda: BRepPrimAPI_MakeCylinder(1.0, 2.0).Shape())  # fmt: skip
    for n in (1000, 10000):
        face = faces.polygon(polygon_points(n))
        peer_face = peer_polygon_face(n) if HAVE_PEER else None
        yield Case(f"solids.extruded, ready {n}-gon face",
                   lambda face=face: solids.extruded(face, Vector(0, 0, 1), 1.0),
                   lambda peer_face=peer_face: BRepPrimAPI_MakePrism(peer_face, gp_Vec(0, 0, 1)).Shape())  # fmt: skip


def volume_cases():
    sphere = solids.sphere(1.0)
    torus = solids.torus(2.0, 0.5)
    prism = our_prism(1000)
    peer_sphere = BRepPrimAPI_MakeSphere(1.0).Shape() if HAVE_PEER else None
    peer_torus = BRepPrimAPI_MakeTorus(2.0, 0.5).Shape() if HAVE_PEER else None
    peer_1000 = peer_prism(1000) if HAVE_PEER else None
    shapes = [
        ("volume of sphere(1)", sphere, peer_sphere, 4.0 / 3.0 * math.pi),
        ("volume of torus(2, 0.5)", torus, peer_torus, 2.0 * math.pi**2 * 2.0 * 0.25),
        ("volume of a 1000-gon prism", prism, peer_1000, polygon_area(1000)),
    ]
    for name, ours, peer, exact in shapes:
        yield Case(name, lambda ours=ours: our_volume(ours), peer_volume(peer, exact) if HAVE_PEER else None, exact)


def json_cases(folder):
    """Reading the 10,000-gon prism (10,002 faces): our model JSON against the
    peer's own text format, each from a file, as a user would."""
    n = 10000
    ours_path = os.path.join(folder, "prism.json")
    with open(ours_path, "w", encoding="utf-8") as out:
        out.write(our_prism(n).model.serialize())

    def read_ours():
        with open(ours_path, encoding="utf-8") as text:
            return Model.deserialize(text.read())

    peer_path = os.path.join(folder, "prism.brep")
    if HAVE_PEER:
        BRepTools.Write_s(peer_prism(n), peer_path)

    def read_peer():
        shape = TopoDS_Shape()
        BRepTools.Read_s(shape, peer_path, BRep_Builder())
        return shape

    def split_of_ours(runs=5):
        """Where our row's time goes, in runs made as the row's: Python's read
        of the text, our call, and dropping the model, each with the page
        faults it took. The text read's cost swings with the C library: when it
        has given the read's two 24 MB buffers (the bytes, then the string)
        back to the system after a run, the next run faults in every page of
        them again."""
        parts = [[], [], []]

        def faults():
            return resource.getrusage(resource.RUSAGE_SELF).ru_minflt

        for _ in range(runs):
            marks = [(time.perf_counter(), faults())]
            with open(ours_path, encoding="utf-8") as text:
                read = text.read()
            marks.append((time.perf_counter(), faults()))
            model = Model.deserialize(read)
            del read
            marks.append((time.perf_counter(), faults()))
            del model
            marks.append((time.perf_counter(), faults()))
            for k in range(3):
                parts[k].append((marks[k + 1][0] - marks[k][0], marks[k + 1][1] - marks[k][1]))
        names = ("Python's text read", "Model.deserialize", "dropping the model")
        return "  of ours: " + "; ".join(
            f"{name} {text_of_time(statistics.median(t for t, _ in part))} "
            f"({statistics.median(f for _, f in part):.0f} page faults)"
            for name, part in zip(names, parts))  # fmt: skip

    sizes = f"{os.path.getsize(ours_path) / 1e6:.1f} MB"
    if HAVE_PEER:
        sizes += f" vs {os.path.getsize(peer_path) / 1e6:.1f} MB"
    yield Case(f"model JSON read, 10002-face prism ({sizes})", read_ours, read_peer, detail=split_of_ours)


GROUPS = {"construction": construction_cases, "volume": volume_cases, "json": json_cases}


# The clock every run is timed by: the wall clock, or with --clock cpu the
# process's CPU time.
clock = time.perf_counter


def batch_size(call):
    """Calls per timed run: enough for about 50 ms, at least one."""
    start = clock()
    call()
    once = max(clock() - start, 1e-7)
    return max(1, min(100000, int(0.05 / once)))


def timed_run(call, calls):
    start = clock()
    for _ in range(calls):
        call()
    return (clock() - start) / calls


def relative_error(value, exact):
    return abs(value - exact) / abs(exact)


def time_case(case, runs):
    """Medians per call in seconds (ours, peer or None), and the relative errors."""
    with_peer = HAVE_PEER and case.peer is not None
    ours_calls = batch_size(case.ours)
    peer_calls = batch_size(case.peer) if with_peer else 0
    ours, peer = [], []
    for _ in range(runs):
        ours.append(timed_run(case.ours, ours_calls))
        if with_peer:
            peer.append(timed_run(case.peer, peer_calls))
    errors = None
    if case.exact is not None:
        errors = (relative_error(case.ours(), case.exact),
                  relative_error(case.peer(), case.exact) if with_peer else None)  # fmt: skip
    return statistics.median(ours), (statistics.median(peer) if with_peer else None), errors


def text_of_time(seconds):
    if seconds is None:
        return "-"
    if seconds < 1e-3:
        return f"{seconds * 1e6:.1f} us"
    return f"{seconds * 1e3:.2f} ms"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=9, help="interleaved runs per case (default 9)")
    parser.add_argument("--case", action="append", choices=sorted(GROUPS), help="groups to run (default all)")
    parser.add_argument("--clock", choices=("wall", "cpu"), default="wall",
                        help="time by the wall clock (default) or by the process's CPU time")  # fmt: skip
    options = parser.parse_args()
    global clock
    clock = time.process_time if options.clock == "cpu" else time.perf_counter

    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}; peer {'present' if HAVE_PEER else 'absent'}; "
          f"{options.clock} clock")  # fmt: skip
    print(f"{'case':<58} {'ours':>10} {'peer':>10} {'ratio':>7} {'our error':>10} {'peer error':>10}")
    with tempfile.TemporaryDirectory() as folder:
        for group in options.case or list(GROUPS):
            cases = GROUPS[group](folder) if group == "json" else GROUPS[group]()
            for case in cases:
                ours, peer, errors = time_case(case, options.runs)
                ratio = f"{ours / peer:.2f}x" if peer else "-"
                error_text = ""
                if errors:
                    error_text = f" {errors[0]:>10.1e} {errors[1]:>10.1e}" if errors[1] is not None else f" {errors[0]:>10.1e}"
                print(f"{case.name:<58} {text_of_time(ours):>10} {text_of_time(peer):>10} {ratio:>7}{error_text}")
                if case.detail:
                    print(case.detail())
                sys.stdout.flush()
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
