"""Our solid Booleans side by side with a peer kernel's.

Each row runs our fuse, cut or intersect and the peer's equivalent (the
OpenCASCADE kernel through its Python wheel, package OCP, installed by the
`interop` extra) on operands already built, interleaved in one process: run i
of ours, then run i of the peer's, so that load on the machine falls on both
alike. The table gives the median time per call of each side, the ratio ours /
peer and both volumes; a line "RATIO name value" per row follows, and the
growth of the one-call pin cut from 10 to 100 pins.

Rows, each at two sizes:
  - block(2, 2, 2) minus cylinder(0.5, 4) through it, as stated and scaled by 100;
  - a 10 x ceil(n/10) x 1 plate cut by n pins (r 0.2, h 3, on a unit grid) in
    one call, n = 10, 50 and 100, and the 50 as 50 chained calls;
  - the fuse of crossing cylinders of radius 1 and 0.5, as stated and scaled by 100;
  - block(4, 4, 4) minus sphere(1) inside it, as stated and scaled by 100;
  - sphere(1) with a cube of side 1.6 about its centre, turned off the axes:
    the cube's six faces cut six small circles off the sphere (intersect),
    and the same cube moved along its x by 0.9 (cut);
  - ten random blocks (sides in [1, 2], corners in [0, 1]^3, seed 0) fused
    in one call;
  - the plate cut by 100 and by 800 pins in one call, and the growth of the
    time per pin from 100 to 800.

A row our kernel refuses prints the refusal's text in place of our time.

    python bench/boolean_bench.py [--runs 9] [--row pins]

Without the peer installed only our side is timed.
"""

import argparse
import math
import os
import random
import statistics
import sys

# The timing and peer helpers of the other comparisons; bench/ is this script's folder.
from python_vs_peer import batch_size, our_volume, text_of_time, timed_run
from python_vs_peer import peer_volume_plain as peer_volume

from tolm.core import Frame, Point, Vector
from tolm.core.modeling import booleans, solids

try:
    from OCP.BRep import BRep_Builder
    from OCP.BRepAlgoAPI import BRepAlgoAPI_Common, BRepAlgoAPI_Cut, BRepAlgoAPI_Fuse
    from OCP.BRepPrimAPI import BRepPrimAPI_MakeBox, BRepPrimAPI_MakeCylinder, BRepPrimAPI_MakeSphere
    from OCP.gp import gp_Ax2, gp_Dir, gp_Pnt
    from OCP.OCP.collections import List_TopoDS_Shape as ShapeList
    from OCP.TopoDS import TopoDS_Compound

    HAVE_PEER = True
except ImportError:
    HAVE_PEER = False

X, Y, Z = (1, 0, 0), (0, 1, 0), (0, 0, 1)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


class Primitive:
    """One operand, built alike on both sides: kind, sizes, origin and the x
    and y directions of its frame."""

    def __init__(self, kind, sizes, origin, x=X, y=Y):
        self.kind, self.sizes, self.origin, self.x, self.y = kind, sizes, origin, x, y

    def ours(self):
        frame = Frame(Point(*self.origin), Vector(*self.x), Vector(*self.y))
        return getattr(solids, self.kind)(*self.sizes, frame)

    def peer(self):
        frame = gp_Ax2(gp_Pnt(*self.origin), gp_Dir(*cross(self.x, self.y)), gp_Dir(*self.x))
        make = {"block": BRepPrimAPI_MakeBox, "cylinder": BRepPrimAPI_MakeCylinder, "sphere": BRepPrimAPI_MakeSphere}
        return make[self.kind](frame, *self.sizes).Shape()


def scaled(s, kind, sizes, origin, x=X, y=Y):
    return Primitive(kind, tuple(v * s for v in sizes), tuple(v * s for v in origin), x, y)


OURS = {"fuse": booleans.fuse, "cut": booleans.cut, "intersect": booleans.intersect}
PEER = {"fuse": BRepAlgoAPI_Fuse, "cut": BRepAlgoAPI_Cut, "intersect": BRepAlgoAPI_Common} if HAVE_PEER else {}


def peer_compound(shapes):
    compound = TopoDS_Compound()
    builder = BRep_Builder()
    builder.MakeCompound(compound)
    for shape in shapes:
        builder.Add(compound, shape)
    return compound


class Row:
    """`ours` and `peer` are calls of no argument returning the result."""

    def __init__(self, name, ours, peer):
        self.name, self.ours, self.peer = name, ours, peer


def one_call(name, operation, target, tools):
    """Our call with all tools at once; the peer's with its tools as one compound."""
    a = target.ours()
    b = [t.ours() for t in tools] if len(tools) > 1 else tools[0].ours()
    ours = lambda: OURS[operation](a, b)
    peer = None
    if HAVE_PEER:
        pa = target.peer()
        pb = peer_compound([t.peer() for t in tools]) if len(tools) > 1 else tools[0].peer()
        peer = lambda: PEER[operation](pa, pb).Shape()
    return Row(name, ours, peer)


def chained(name, operation, target, tools):
    """One call per tool, each on the last result, on both sides."""
    a = target.ours()
    b = [t.ours() for t in tools]

    def ours():
        result = a
        for tool in b:
            result = OURS[operation](result, tool)
        return result

    peer = None
    if HAVE_PEER:
        pa = target.peer()
        pb = [t.peer() for t in tools]

        def peer():
            result = pa
            for tool in pb:
                result = PEER[operation](result, tool).Shape()
            return result

    return Row(name, ours, peer)


def pins(n):
    return [Primitive("cylinder", (0.2, 3), (i % 10 + 0.5, i // 10 + 0.5, -1)) for i in range(n)]


def plate(n):
    return Primitive("block", (10, math.ceil(n / 10), 1), (0, 0, 0))


def block_cylinder_rows():
    for s in (1, 100):
        yield one_call(f"block - cylinder, x{s}", "cut", scaled(s, "block", (2, 2, 2), (0, 0, 0)),
                       [scaled(s, "cylinder", (0.5, 4), (1, 1, -1))])  # fmt: skip


def pin_rows():
    for n in (10, 50, 100):
        yield one_call(f"plate - {n} pins, one call", "cut", plate(n), pins(n))
    yield chained("plate - 50 pins, 50 chained calls", "cut", plate(50), pins(50))


def crossing_rows():
    for s in (1, 100):
        along_z = scaled(s, "cylinder", (1, 4), (0, 0, -2))
        along_x = scaled(s, "cylinder", (0.5, 4), (-2, 0, 0), x=Y, y=Z)
        yield one_call(f"crossing cylinders fused, x{s}", "fuse", along_z, [along_x])


def void_rows():
    for s in (1, 100):
        yield one_call(f"block - sphere inside, x{s}", "cut", scaled(s, "block", (4, 4, 4), (0, 0, 0)),
                       [scaled(s, "sphere", (1,), (2, 2, 2))])  # fmt: skip


def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def turned_cube(shift):
    """A cube of side 1.6 on axes turned off the world's, its centre at the
    origin moved by `shift` along its own x."""
    x = unit((1, 1, 0.3))
    z = unit(cross(x, unit((-1, 1, 0.5))))
    y = cross(z, x)
    corner = tuple((shift - 0.8) * x[i] - 0.8 * (y[i] + z[i]) for i in range(3))
    return Primitive("block", (1.6, 1.6, 1.6), corner, x, y)


def turned_block_rows():
    sphere = Primitive("sphere", (1,), (0, 0, 0))
    yield one_call("sphere & turned cube", "intersect", sphere, [turned_cube(0.0)])
    yield one_call("sphere - turned cube", "cut", sphere, [turned_cube(0.9)])


def random_blocks(seed, count=10):
    """As the box fuse tests draw them: sides first, then the corner."""
    rng = random.Random(seed)
    blocks = []
    for _ in range(count):
        sizes = tuple(rng.uniform(1, 2) for _ in range(3))
        blocks.append(Primitive("block", sizes, tuple(rng.uniform(0, 1) for _ in range(3))))
    return blocks


def box_rows():
    """The peer's tools go in as a list, not as one compound: the blocks
    overlap, and a compound of overlapping solids is no valid operand."""
    blocks = random_blocks(0)
    target, tools = blocks[0].ours(), [b.ours() for b in blocks[1:]]
    ours = lambda: booleans.fuse(target, tools)
    peer = None
    if HAVE_PEER:
        pa, pb = blocks[0].peer(), [b.peer() for b in blocks[1:]]

        def peer():
            fuse = BRepAlgoAPI_Fuse()
            arguments, listed = ShapeList(), ShapeList()
            arguments.Append(pa)
            for tool in pb:
                listed.Append(tool)
            fuse.SetArguments(arguments)
            fuse.SetTools(listed)
            fuse.Build()
            return fuse.Shape()

    yield Row("10 random boxes fused, one call", ours, peer)


def many_pin_rows():
    for n in (100, 800):
        yield one_call(f"plate - {n} pins, one call", "cut", plate(n), pins(n))


ROWS = {"cylinder": block_cylinder_rows, "pins": pin_rows, "crossing": crossing_rows, "void": void_rows,
        "turned": turned_block_rows, "boxes": box_rows, "many-pins": many_pin_rows}


def time_row(row, runs):
    """(our median or our refusal's text, the peer's median or None, our volume, the peer's)."""
    try:
        ours_result = row.ours()
    except ValueError as error:
        ours_result = str(error)
    with_peer = HAVE_PEER and row.peer is not None
    ours_calls = batch_size(row.ours) if not isinstance(ours_result, str) else 0
    peer_calls = batch_size(row.peer) if with_peer else 0
    ours, peer = [], []
    for _ in range(runs):
        if ours_calls:
            ours.append(timed_run(row.ours, ours_calls))
        if with_peer:
            peer.append(timed_run(row.peer, peer_calls))
    our_time = statistics.median(ours) if ours else ours_result
    our_vol = our_volume(ours_result) if ours_calls else None
    peer_time = statistics.median(peer) if with_peer else None
    peer_vol = peer_volume(row.peer()) if with_peer else None
    return our_time, peer_time, our_vol, peer_vol


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=9, help="interleaved runs per row (default 9)")
    parser.add_argument("--row", action="append", choices=sorted(ROWS), help="row groups to run (default all)")
    options = parser.parse_args()

    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}; peer {'present' if HAVE_PEER else 'absent'}")
    print(f"{'row':<40} {'ours':>10} {'peer':>10} {'ratio':>7} {'our volume':>16} {'peer volume':>16}")
    ratios, pin_times = [], {}
    for group in options.row or list(ROWS):
        for row in ROWS[group]():
            ours, peer, our_vol, peer_vol = time_row(row, options.runs)
            if isinstance(ours, str):
                print(f"{row.name:<40} {'refused':>10} {text_of_time(peer):>10} {'-':>7}   ours: {ours}")
                continue
            ratio = ours / peer if peer else None
            ratios.append((row.name, ratio))
            if row.name.endswith("pins, one call"):
                pin_times[int(row.name.split()[2])] = ours
            vols = f"{our_vol:>16.10g} {peer_vol:>16.10g}" if peer_vol is not None else f"{our_vol:>16.10g}"
            ratio_text = f"{ratio:.2f}x" if ratio else "-"
            print(f"{row.name:<40} {text_of_time(ours):>10} {text_of_time(peer):>10} {ratio_text:>7} {vols}")
            sys.stdout.flush()
    for name, ratio in ratios:
        if ratio is not None:
            print(f"RATIO {name} {ratio:.3f}")
    if 10 in pin_times and 100 in pin_times:
        print(f"GROWTH 100 pins / 10 pins {pin_times[100] / pin_times[10]:.2f}")
    if 100 in pin_times and 800 in pin_times:
        print(f"GROWTH per pin, 800 pins / 100 pins {pin_times[800] / 800 / (pin_times[100] / 100):.2f}")
    print(f"load average {' '.join(f'{x:.2f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
