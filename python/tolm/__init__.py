"""tolm: a boundary-representation solid-modelling kernel.

The kernel is the extension module ``tolm.core``: points, vectors, frames and
rigid motions, curves and surfaces, solids and the operations on them.
"""
