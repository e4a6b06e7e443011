"""The installed extension: one abi3 module exporting only its init function,
the self-contained wheel the scripts build, and plain pip installs that share
the scripts' compiled objects."""

import json
import os
import pathlib
import re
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


@pytest.fixture(scope="module")
def plain_install(tmp_path_factory):
    """A fresh venv of the other interpreter with a plain (isolated) `pip install`
    of the source tree in it, and the build tree that install used."""
    if OTHER_PYTHON is None:
        pytest.skip("needs a second CPython 3.12 or later")
    venv = tmp_path_factory.mktemp("plain") / "venv"
    subprocess.run([OTHER_PYTHON, "-m", "venv", str(venv)], check=True)
    python = venv / "bin" / "python"
    environment = dict(os.environ, CMAKE_GENERATOR="Ninja")
    subprocess.run([str(python), "-m", "pip", "install", "-q", str(ROOT)], check=True, env=environment)
    tag = subprocess.run(
        [str(python), "-c", "import sys; print(sys.implementation.cache_tag)"],
        capture_output=True, text=True, check=True,
    ).stdout.strip()
    return python, ROOT / "build" / f"wheel-{tag}"


def test_a_plain_pip_install_from_another_interpreter_builds_and_imports(plain_install, tmp_path):
    python, _ = plain_install
    imported = subprocess.run(
        [str(python), "-c", "import tolm.core; print(tolm.core.Point(1, 2, 3))"],
        capture_output=True, text=True, check=True, cwd=tmp_path,
    )
    assert imported.stdout.strip() == "Point(1, 2, 3)"


RELEASE_TREE = (
    pathlib.Path(os.environ["TOLM_PROBE_DIR"]).resolve().parents[2]
    if os.environ.get("TOLM_PROBE_DIR")
    else ROOT / "build" / "release"
)


def _kernel_compiles(tree):
    """Each kernel object of a tree with its compile command as the compiler
    cache hashes it: from the compiler on, paths under the source root taken
    relative to the tree (the cache's base-directory rewrite)."""
    compdb = subprocess.run(["ninja", "-C", str(tree), "-t", "compdb"], capture_output=True, text=True, check=True)
    root = re.escape(str(ROOT))
    commands = {}
    for entry in json.loads(compdb.stdout):
        if "/tolm_kernel.dir/" not in "/" + entry["output"]:
            continue
        words = entry["command"].split()
        launcher_end = next(i for i, word in enumerate(words) if os.path.basename(word) == "ccache")
        command = " ".join(words[launcher_end + 1:])
        commands[entry["output"]] = re.sub(
            root + r"(/[^\s=]*)?", lambda m: os.path.relpath(m.group(0), entry["directory"]), command
        )
    return commands


@pytest.mark.skipif(shutil.which("ccache") is None, reason="no compiler cache to share")
def test_a_plain_pip_install_compiles_the_kernel_as_the_scripts_tree_does(plain_install):
    # A fresh clone's run builds the release tree, then the packaging test's
    # plain install; the second must hit the cache for every kernel object, so
    # the two trees must call the compiler by one name, with the same flags and
    # the same paths relative to the tree.
    _, wheel_tree = plain_install
    if not (RELEASE_TREE / "build.ninja").exists():
        pytest.skip(f"no release tree at {RELEASE_TREE}")
    release, plain = _kernel_compiles(RELEASE_TREE), _kernel_compiles(wheel_tree)
    assert release and sorted(plain) == sorted(release)
    differing = [(name, release[name], plain[name]) for name in release if plain[name] != release[name]]
    assert not differing, "first of {} differing: {}".format(len(differing), differing[0])


WHEEL_DIR = pathlib.Path(os.environ.get("TOLM_WHEEL_DIR") or ROOT / "build" / "dist")


def test_the_scripts_wheel_runs_in_a_fresh_venv_on_the_libraries_it_carries(tmp_path):
    wheels = sorted(WHEEL_DIR.glob("tolm-*.whl"))
    if not wheels:
        if os.environ.get("TOLM_WHEEL_DIR"):
            raise AssertionError(f"TOLM_WHEEL_DIR is set but {WHEEL_DIR} holds no wheel")
        pytest.skip(f"no wheel in {WHEEL_DIR} (scripts/test builds it)")
    [wheel] = wheels
    assert "manylinux" in wheel.name, wheel.name
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True)
    python = venv / "bin" / "python"
    subprocess.run(
        [sys.executable, "-m", "pip", "--python", str(python), "install", "-q", "--no-deps", "--no-index", str(wheel)],
        check=True,
    )
    # What the loader actually mapped once the module is imported: every Abseil
    # library must be the wheel's own copy, none the system's.
    script = (
        "import tolm.core\n"
        "print(tolm.core.Point(1, 2, 3))\n"
        "for line in open('/proc/self/maps'):\n"
        "    if 'libabsl' in line: print(line.split()[-1])\n"
    )
    environment = {key: value for key, value in os.environ.items() if not key.startswith(("LD_", "PYTHON"))}
    ran = subprocess.run([str(python), "-c", script], capture_output=True, text=True, check=True, cwd=tmp_path,
                         env=environment)
    first, *mapped = ran.stdout.splitlines()
    assert first == "Point(1, 2, 3)"
    outside = sorted({path for path in mapped if not path.startswith(str(venv))})
    assert not outside, f"Abseil libraries loaded from outside the venv: {outside}"
