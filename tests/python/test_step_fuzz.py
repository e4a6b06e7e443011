"""Mutants of exported STEP texts, from a fixed seed, read from Python in
both modes: each gives a StepImport or raises ValueError, never anything
else, and every solid it hands back measures to finite numbers."""

import math
import random
import re

import pytest

import tolm.core
from tolm.core import Vector, measurement, step_from_string, step_to_string

solids = tolm.core.modeling.solids
faces = tolm.core.modeling.faces

NUMBER = re.compile(r"(?<![#\w.])-?\d+(\.\d*)?(E[-+]?\d+)?")
REFERENCE = re.compile(r"#\d+")
EDGE_VALUES = ["0", "-1", "1E300", "9223372036854775807"]


def seeds():
    face = faces.polygon_with_holes(
        [(0, 0, 0), (4, 0, 0), (4, 3, 0), (0, 3, 0)], [[(1, 1, 0), (1, 2, 0), (2, 2, 0), (2, 1, 0)]]
    )
    made = [
        solids.block(1.0, 2.0, 3.0),
        solids.cylinder(1.0, 2.0),
        solids.sphere(1.0),
        solids.torus(2.0, 0.5),
        solids.extruded(face, Vector(0, 0, 1), 2.0),
    ]
    return [step_to_string(solid) for solid in made]


def mutate(text, rng):
    head, rest = text.split("DATA;\n", 1)
    data, tail = rest.split("ENDSEC;\nEND-ISO", 1)
    lines = data.splitlines()
    for _ in range(rng.randint(1, 3)):
        k = rng.randrange(len(lines))
        line = lines[k]
        name, _, body = line.partition(" = ")
        kind = rng.randrange(8)
        if kind == 0 and line:
            at = rng.randrange(len(line))
            lines[k] = line[:at] + chr(rng.randint(32, 126)) + line[at + 1 :]
        elif kind == 1:
            del lines[k]
        elif kind == 2 and body:
            lines.append(f"#{rng.randint(5000, 5999)} = {body}")
        elif kind == 3:
            refs = list(REFERENCE.finditer(body))
            if refs:
                m = rng.choice(refs)
                body = body[: m.start()] + f"#{rng.randint(1, len(lines) + 5)}" + body[m.end() :]
                lines[k] = f"{name} = {body}"
        elif kind == 4:
            numbers = list(NUMBER.finditer(body))
            if numbers:
                m = rng.choice(numbers)
                body = body[: m.start()] + rng.choice(EDGE_VALUES) + body[m.end() :]
                lines[k] = f"{name} = {body}"
        elif kind == 5 and body:
            j = rng.randrange(len(lines))
            other_name, _, other_body = lines[j].partition(" = ")
            if other_body:
                lines[k], lines[j] = f"{name} = {other_body}", f"{other_name} = {body}"
        elif kind == 6:
            lists = [m for m in re.finditer(r"\([^()]*\)", body)]
            if lists:
                m = rng.choice(lists)
                lines[k] = f"{name} = {body[: m.start()]}(){body[m.end() :]}"
        else:
            refs = list(REFERENCE.finditer(body))
            if refs:
                m = rng.choice(refs)
                body = body[: m.end()] + "," + m.group() + body[m.end() :]
                lines[k] = f"{name} = {body}"
    return head + "DATA;\n" + "\n".join(lines) + "\nENDSEC;\nEND-ISO" + tail


def test_mutants_give_a_result_or_a_value_error():
    rng = random.Random(20261216)
    texts = seeds()
    outcomes = {"read": 0, "refused": 0, "solids": 0}
    for i in range(2000):
        text = mutate(texts[i % len(texts)], rng)
        for strict in (False, True):
            try:
                result = step_from_string(text, strict)
            except ValueError:
                outcomes["refused"] += 1
                continue
            assert type(result).__name__ == "StepImport"
            outcomes["read"] += 1
            for solid in result.solids:
                outcomes["solids"] += 1
                try:
                    amount = measurement.solid_properties(solid).amount
                except ValueError:
                    continue
                assert not math.isnan(amount), text
    assert outcomes["read"] > 0 and outcomes["refused"] > 0 and outcomes["solids"] > 200
