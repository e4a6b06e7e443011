"""The installed extension: one abi3 module exporting only its init function."""

import os
import pathlib
import shutil
import subprocess
import sys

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


ROOT = pathlib.Path(__file__).resolve().parents[2]


def _other_interpreter():
    """A CPython of 3.12 or later other than the running one's version, or None."""
    candidates = [shutil.which(f"python3.{minor}") for minor in range(12, 20)]
    pyenv_versions = pathlib.Path.home() / ".pyenv" / "versions"
    if pyenv_versions.is_dir():
        candidates += sorted(str(p) for p in pyenv_versions.glob("3.1[2-9]*/bin/python3.1[2-9]"))
    for candidate in filter(None, candidates):
        probe = subprocess.run(
            [candidate, "-c", "import sys; print(*sys.version_info[:2])"], capture_output=True, text=True
        )
        if probe.returncode != 0:
            continue  # a pyenv shim of a version that is not selected
        major, minor = map(int, probe.stdout.split())
        if (major, minor) >= (3, 12) and (major, minor) != sys.version_info[:2]:
            return candidate
    return None


OTHER_PYTHON = _other_interpreter()


def _include_and_prefix(python):
    out = subprocess.run(
        [python, "-c", "import sys, sysconfig; print(sysconfig.get_paths()['include']); print(sys.base_prefix)"],
        capture_output=True, text=True, check=True,
    ).stdout.split("\n")
    return out[0], out[1]


def _configure(tree, python, *extra):
    return subprocess.run(
        ["cmake", "-S", str(ROOT), "-B", str(tree), "-G", "Ninja", "-DTOLM_TESTS=OFF", "-DTOLM_BENCH=OFF",
         "-DTOLM_PYTHON=ON", f"-DPython_EXECUTABLE={python}", *extra],
        capture_output=True, text=True,
    )


needs_other_python = pytest.mark.skipif(OTHER_PYTHON is None, reason="needs a second CPython 3.12 or later")


@needs_other_python
def test_a_tree_configured_for_another_interpreter_reconfigures_for_this_one(tmp_path):
    # The wheel build names every interpreter entry (include directory, root);
    # a later configure that names only the executable, as scripts/test does,
    # must not keep the other interpreter's entries.
    include, prefix = _include_and_prefix(OTHER_PYTHON)
    first = _configure(tmp_path, OTHER_PYTHON, f"-DPython_INCLUDE_DIR={include}", f"-DPython_ROOT_DIR={prefix}")
    assert first.returncode == 0, first.stdout + first.stderr
    second = _configure(tmp_path, sys.executable)
    assert second.returncode == 0, second.stdout + second.stderr
    version = "{}.{}".format(*sys.version_info[:2])
    assert f'found suitable version "{version}' in second.stdout


@needs_other_python
def test_a_plain_pip_install_from_another_interpreter_builds_and_imports(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([OTHER_PYTHON, "-m", "venv", str(venv)], check=True)
    python = venv / "bin" / "python"
    environment = dict(os.environ, CMAKE_GENERATOR="Ninja")
    subprocess.run([str(python), "-m", "pip", "install", "-q", str(ROOT)], check=True, env=environment)
    imported = subprocess.run(
        [str(python), "-c", "import tolm.core; print(tolm.core.Point(1, 2, 3))"],
        capture_output=True, text=True, check=True, cwd=tmp_path,
    )
    assert imported.stdout.strip() == "Point(1, 2, 3)"
