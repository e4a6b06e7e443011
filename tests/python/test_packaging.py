"""The installed extension: one abi3 module exporting only its init function."""

import pathlib
import shutil
import subprocess

import pytest

import tolm.core


def test_extension_is_a_stable_abi_module_inside_the_package():
    path = pathlib.Path(tolm.core.__file__)
    assert path.name == "core.abi3.so"
    assert path.parent.name == "tolm"


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm is not installed")
def test_only_the_init_function_is_exported():
    out = subprocess.run(
        ["nm", "-D", "--defined-only", tolm.core.__file__], capture_output=True, text=True, check=True
    ).stdout
    assert [line.split()[-1] for line in out.splitlines() if line.strip()] == ["PyInit_core"]
