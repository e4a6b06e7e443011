"""STEP import, side by side with a peer reader.

The same files (the exports of block, cylinder, sphere and torus, the prisms
over regular 1,000- and 10,000-gons, and a unit sphere cut into n × n faces
by meridians and parallels, n = 10 and 100) are read by `read_step` and by
the peer (OCP's STEPControl_Reader: ReadFile, then TransferRoots), run i of
ours then run i of the peer's, in one process, so that load on the machine
falls on both alike. The table gives the median time of each side and the
ratio ours / peer, which should stay at most 0.5 on every file.

    python bench/step_import_peer.py [--runs 5] [--case prism_1000]
"""

import argparse
import math
import os
import statistics
import sys
import tempfile
import time

import tolm.core
from tolm.core import Vector
from tolm.core.modeling import faces, solids

try:
    from OCP.IFSelect import IFSelect_RetDone
    from OCP.STEPControl import STEPControl_Reader

    HAVE_PEER = True
except ImportError:
    HAVE_PEER = False


def prism(n):
    corners = [(math.cos(2 * math.pi * k / n), math.sin(2 * math.pi * k / n), 0.0) for k in range(n)]
    return solids.extruded(faces.polygon(corners), Vector(0, 0, 1), 1.0)


def cut_sphere(n):
    """The STEP text of a unit sphere cut by n meridians and n - 1 parallels."""
    lines = []

    def add(record):
        lines.append(f"#{len(lines) + 1} = {record};")
        return len(lines)

    def num(v):
        text = repr(float(v))
        return text if "." in text or "e" in text else text + "."

    origin = add("CARTESIAN_POINT('',(0.,0.,0.))")
    z = add("DIRECTION('',(0.,0.,1.))")
    x = add("DIRECTION('',(1.,0.,0.))")
    frame = add(f"AXIS2_PLACEMENT_3D('',#{origin},#{z},#{x})")
    sphere = add(f"SPHERICAL_SURFACE('',#{frame},1.)")
    us = [2 * math.pi * i / n for i in range(n)]
    vs = [-math.pi / 2 + math.pi * j / n for j in range(n + 1)]

    def vertex(u, v):
        p = add(f"CARTESIAN_POINT('',({num(math.cos(v) * math.cos(u))},{num(math.cos(v) * math.sin(u))},{num(math.sin(v))}))")
        return add(f"VERTEX_POINT('',#{p})")

    south, north = vertex(0, -math.pi / 2), vertex(0, math.pi / 2)
    vert = [[south] + [vertex(us[i], vs[j]) for j in range(1, n)] + [north] for i in range(n)]
    meridian = []
    for i in range(n):
        u = us[i]
        axis = add(f"DIRECTION('',({num(math.sin(u))},{num(-math.cos(u))},0.))")
        ref = add(f"DIRECTION('',({num(math.cos(u))},{num(math.sin(u))},0.))")
        place = add(f"AXIS2_PLACEMENT_3D('',#{origin},#{axis},#{ref})")
        circle = add(f"CIRCLE('',#{place},1.)")
        meridian.append([add(f"EDGE_CURVE('',#{vert[i][j]},#{vert[i][j + 1]},#{circle},.T.)") for j in range(n)])
    parallel = [[None] * (n + 1) for _ in range(n)]
    for j in range(1, n):
        centre = add(f"CARTESIAN_POINT('',(0.,0.,{num(math.sin(vs[j]))}))")
        place = add(f"AXIS2_PLACEMENT_3D('',#{centre},#{z},#{x})")
        circle = add(f"CIRCLE('',#{place},{num(math.cos(vs[j]))})")
        for i in range(n):
            parallel[i][j] = add(f"EDGE_CURVE('',#{vert[i][j]},#{vert[(i + 1) % n][j]},#{circle},.T.)")
    face_ids = []
    for i in range(n):
        for j in range(n):
            uses = []
            if j > 0:
                uses.append(add(f"ORIENTED_EDGE('',*,*,#{parallel[i][j]},.T.)"))
            uses.append(add(f"ORIENTED_EDGE('',*,*,#{meridian[(i + 1) % n][j]},.T.)"))
            if j + 1 < n:
                uses.append(add(f"ORIENTED_EDGE('',*,*,#{parallel[i][j + 1]},.F.)"))
            uses.append(add(f"ORIENTED_EDGE('',*,*,#{meridian[i][j]},.F.)"))
            loop = add("EDGE_LOOP('',(" + ",".join(f"#{u}" for u in uses) + "))")
            bound = add(f"FACE_OUTER_BOUND('',#{loop},.T.)")
            face_ids.append(add(f"ADVANCED_FACE('',(#{bound}),#{sphere},.T.)"))
    shell = add("CLOSED_SHELL('',(" + ",".join(f"#{f}" for f in face_ids) + "))")
    add(f"MANIFOLD_SOLID_BREP('',#{shell})")
    header = (
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
        "FILE_SCHEMA(('AUTOMOTIVE_DESIGN { 1 0 10303 214 1 1 1 1 }'));\nENDSEC;\nDATA;\n"
    )
    return header + "\n".join(lines) + "\nENDSEC;\nEND-ISO-10303-21;\n"


CASES = {
    "block": lambda: tolm.core.step_to_string(solids.block(1.0, 2.0, 3.0)),
    "cylinder": lambda: tolm.core.step_to_string(solids.cylinder(1.0, 2.0)),
    "sphere": lambda: tolm.core.step_to_string(solids.sphere(1.0)),
    "torus": lambda: tolm.core.step_to_string(solids.torus(2.0, 0.5)),
    "prism_1000": lambda: tolm.core.step_to_string(prism(1000)),
    "prism_10000": lambda: tolm.core.step_to_string(prism(10000)),
    "cut_sphere_10": lambda: cut_sphere(10),
    "cut_sphere_100": lambda: cut_sphere(100),
}


def ours(path):
    start = time.perf_counter()
    result = tolm.core.read_step(path, True)
    elapsed = time.perf_counter() - start
    assert len(result) == 1
    return elapsed


def peer(path):
    start = time.perf_counter()
    reader = STEPControl_Reader()
    assert reader.ReadFile(path) == IFSelect_RetDone
    reader.TransferRoots()
    elapsed = time.perf_counter() - start
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--case", action="append", choices=sorted(CASES))
    args = parser.parse_args()
    names = args.case or list(CASES)
    directory = tempfile.mkdtemp(prefix="tolm_step_import_")
    print(f"{'file':16} {'ours':>12} {'peer':>12} {'ratio':>7}")
    worst = 0.0
    for name in names:
        path = os.path.join(directory, name + ".step")
        with open(path, "w") as f:
            f.write(CASES[name]())
        mine, theirs = [], []
        for _ in range(args.runs):
            mine.append(ours(path))
            if HAVE_PEER:
                theirs.append(peer(path))
        a = statistics.median(mine)
        if theirs:
            b = statistics.median(theirs)
            worst = max(worst, a / b)
            print(f"{name:16} {a * 1e3:10.3f}ms {b * 1e3:10.3f}ms {a / b:7.3f}")
        else:
            print(f"{name:16} {a * 1e3:10.3f}ms")
    if HAVE_PEER:
        print(f"worst ratio {worst:.3f} (bound 0.5)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
