"""The Solid, Shell and Sheet classes over solids built by
tolm.core.modeling.solids: shells, faces, edges and vertices with their counts
and darts, copies on models of their own, equality across the two sheet
classes, and the printed forms."""

import pytest

from tolm.core import Edge, Face, Rigid, Shell, Sheet, Solid, Vector, Vertex
from tolm.core.modeling import profiles, solids, sweep, transform

SOLIDS = {
    "block": lambda: solids.block(1, 2, 3),
    "cylinder": lambda: solids.cylinder(1, 2),
    "sphere": lambda: solids.sphere(1),
    "torus": lambda: solids.torus(3, 1),
}


def keys(objects):
    return [o.key for o in objects]


def test_members_carry_their_signatures_and_docstrings():
    for cls in (Solid, Sheet):
        assert cls.isolated.__doc__ == "This entity, copied into a model holding nothing else."
        assert cls.isolated.__text_signature__ == "($self)"
    for name in ("shells", "inner_shells", "faces", "edges", "vertices"):
        assert getattr(Solid, name).__text_signature__ == "($self)" and getattr(Solid, name).__doc__ is None
    for name in ("faces", "edges", "vertices", "reversed"):
        assert getattr(Shell, name).__text_signature__ == "($self)" and getattr(Shell, name).__doc__ is None
    assert Sheet.darts.__text_signature__ == "($self)"
    assert not hasattr(Solid, "reversed")
    for name in ("darts", "isolated", "is_closed"):
        assert not hasattr(Shell, name)


@pytest.mark.parametrize("name", SOLIDS)
def test_lists_and_counts_agree(name):
    solid = SOLIDS[name]()
    assert solid.inner_shells() == []
    assert solid.shells() == [solid.outer_shell]
    assert type(solid.outer_shell) is Shell
    assert solid.outer_shell.dart_id == solid.dart_id
    faces, edges, vertices = solid.faces(), solid.edges(), solid.vertices()
    assert (len(faces), len(edges), len(vertices)) == (solid.face_count, solid.edge_count, solid.vertex_count)
    assert [type(f) for f in faces] == [Face] * len(faces)
    assert [type(e) for e in edges] == [Edge] * len(edges)
    assert [type(v) for v in vertices] == [Vertex] * len(vertices)
    # Each entity once.
    for items in (faces, edges, vertices):
        assert len(set(keys(items))) == len(items)
    shell = solid.outer_shell
    assert keys(shell.faces()) == keys(faces)
    assert keys(shell.edges()) == keys(edges)
    assert keys(shell.vertices()) == keys(vertices)


def test_a_block_lists_shared_edges_once_at_their_first_face():
    block = solids.block(1, 2, 3)
    seen = {}
    for face in block.faces():
        for edge in face.edges():
            seen.setdefault(edge.key, edge.dart_id)
    assert [(e.key, e.dart_id) for e in block.edges()] == list(seen.items())
    assert len(seen) == 12


def test_a_solid_seen_from_another_dart_lists_the_same_keys():
    block = solids.block(1, 2, 3)
    other = block.model.solid(5)
    assert other == block and other.dart_id == 5
    for walk in ("shells", "faces", "edges", "vertices"):
        assert keys(getattr(other, walk)()) == keys(getattr(block, walk)())


def test_faces_are_seen_from_the_shell_s_side():
    block = solids.block(1, 2, 3)
    bottom = block.faces()[0]
    # The bottom cap is built facing up and turned over by the shell: its
    # object carries the partner of its reference dart.
    assert bottom.dart_id == 1 and bottom.reversed().dart_id == 0
    assert bottom.normal_at(0.5, 0.5).as_tuple()[2] == -1


def test_representations_and_orderings():
    block = solids.block(1, 2, 3)
    assert repr(block) == "Solid(key=SolidKey(1v1))"
    shell = block.outer_shell
    assert repr(shell) == f"Shell(key=SheetKey(1v1), dart_id=Some({shell.dart_id}))"
    assert repr(shell.reversed()) == f"Shell(key=SheetKey(1v1), dart_id=Some({shell.reversed().dart_id}))"
    (sheet,) = block.model.sheets()
    assert repr(sheet).startswith("<tolm.Sheet object at ")
    cases = [
        (block, block, "solid ordering is not defined; use == or !="),
        (block.outer_shell, block.outer_shell, "shell ordering is not defined; use == or !="),
        (sheet, sheet, "sheet ordering is not defined; use == or !="),
    ]
    for a, b, message in cases:
        with pytest.raises(ValueError, match=f"^{message}$"):
            a < b
    with pytest.raises(TypeError):
        block.outer_shell < 1


def test_shell_and_sheet_of_one_key_are_unequal_but_hash_alike():
    block = solids.block(1, 2, 3)
    shell = block.outer_shell
    (sheet,) = block.model.sheets()
    assert shell.key == sheet.key == "SheetKey(1v1)"
    assert (shell == sheet) is False and (shell != sheet) is True
    assert hash(shell) == hash(sheet)


@pytest.mark.parametrize("get", [lambda s: s.outer_shell, lambda s: s.model.sheets()[0]])
def test_reversed_takes_the_partner_dart_and_back(get):
    x = get(solids.block(1, 2, 3))
    flipped = x.reversed()
    assert type(flipped) is type(x) and flipped == x
    assert flipped.dart_id == x.model.alpha(0, x.dart_id)
    assert flipped.reversed().dart_id == x.dart_id


def test_sheet_darts_and_closure():
    block = solids.block(1, 2, 3)
    (sheet,) = block.model.sheets()
    darts = sheet.darts()
    assert darts[0] == sheet.dart_id and len(darts) == len(set(darts)) == 48
    assert sheet.is_closed is True
    assert keys(sheet.faces()) == keys(block.faces())


@pytest.mark.parametrize("name", SOLIDS)
def test_isolated_copies_live_on_models_of_their_own(name):
    solid = SOLIDS[name]()
    copy = solid.isolated()
    assert type(copy) is Solid and copy != solid and copy.model != solid.model
    assert (copy.face_count, copy.edge_count, copy.vertex_count) == (
        solid.face_count, solid.edge_count, solid.vertex_count)
    assert copy.model.solids() == [copy]
    (sheet,) = solid.model.sheets()
    sheet_copy = sheet.isolated()
    assert type(sheet_copy) is Sheet and sheet_copy != sheet
    assert len(sheet_copy.faces()) == solid.face_count
    # The sources answer as before.
    assert sorted(keys(solid.faces())) == sorted(keys(solid.model.faces()))


def test_an_open_sheet_of_two_walls():
    sheet = sweep.extrude_profile(profiles.polyline([(0, 0, 0), (1, 0, 0), (1, 1, 0)]), Vector(0, 0, 1))
    assert type(sheet) is Sheet and sheet.is_closed is False
    assert sheet.darts()[0] == sheet.dart_id
    # Two bottom, two top and three rising edges: the one the walls share once.
    assert (len(sheet.faces()), len(sheet.edges()), len(sheet.vertices())) == (2, 7, 6)
    copy = sheet.isolated()
    assert copy.is_closed is False and copy != sheet and copy.model.sheets() == [copy]
    moved = transform.moved_sheet(sheet, Rigid.translation(Vector(0, 0, 1)))
    assert sorted(v.point.as_tuple()[2] for v in moved.vertices()) == [1, 1, 1, 2, 2, 2]
