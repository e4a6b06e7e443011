"""STEP output on the Python side: where the text of an export goes (a path as
given, created or truncated, or a new default file in the temporary directory)
and the exceptions of STEP errors. The probe's `write_step_text` does what
`write_step` does once a solid's text is built."""

import os
import pathlib
import stat
import subprocess
import sys

import pytest


def default_name(number):
    return f"tolm_{os.getpid()}_{number}.step"


def number_of(path):
    return int(pathlib.Path(path).name.removesuffix(".step").rsplit("_", 1)[1])


@pytest.fixture
def temporary_directory(tmp_path, monkeypatch):
    """The directory default files go to while the test runs."""
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    return tmp_path


def test_a_given_path_is_returned_as_given(probe, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert probe.write_step_text("first, longer text", "out.step") == "out.step"
    # Written relative to the current directory, and truncated on a rewrite.
    assert probe.write_step_text("second", path="out.step") == "out.step"
    assert (tmp_path / "out.step").read_text() == "second"
    assert probe.write_step_text("third", pathlib.Path("sub.step")) == "sub.step"
    assert (tmp_path / "sub.step").read_text() == "third"


def test_an_unwritable_path_raises_os_error_with_one_argument(probe, tmp_path):
    path = tmp_path / "missing" / "out.step"
    with pytest.raises(OSError) as raised:
        probe.write_step_text("x", path)
    assert type(raised.value) is OSError
    assert raised.value.args == (f"{path}: No such file or directory (os error 2)",)
    assert str(raised.value) == f"{path}: No such file or directory (os error 2)"


def test_default_files_are_new_private_and_numbered(probe, temporary_directory):
    first = probe.write_step_text("one")
    second = probe.write_step_text("two", None)
    n = number_of(first)
    assert first == str(temporary_directory / default_name(n))
    assert second == str(temporary_directory / default_name(n + 1))
    assert pathlib.Path(first).read_text() == "one"
    assert pathlib.Path(second).read_text() == "two"
    assert stat.S_IMODE(os.stat(first).st_mode) == 0o600


def test_a_planted_link_is_left_alone(probe, temporary_directory):
    n = number_of(probe.write_step_text("learn the counter"))
    victim = temporary_directory / "victim"
    victim.write_text("precious")
    (temporary_directory / default_name(n + 1)).symlink_to(victim)
    (temporary_directory / default_name(n + 2)).symlink_to(temporary_directory / "nowhere")
    written = probe.write_step_text("new")
    assert written == str(temporary_directory / default_name(n + 3))
    assert victim.read_text() == "precious"
    assert not (temporary_directory / "nowhere").exists()
    assert pathlib.Path(written).read_text() == "new"


def test_no_temporary_directory_raises_os_error(probe, tmp_path, monkeypatch):
    missing = tmp_path / "gone"
    monkeypatch.setenv("TMPDIR", str(missing))
    with pytest.raises(OSError) as raised:
        probe.write_step_text("x")
    assert type(raised.value) is OSError
    assert raised.value.args == (f"{missing}: No such file or directory (os error 2)",)


def test_default_files_count_from_zero_in_a_fresh_process(probe, temporary_directory):
    script = (
        "import importlib.util, sys\n"
        "spec = importlib.util.spec_from_file_location('tolm_probe', sys.argv[1])\n"
        "probe = importlib.util.module_from_spec(spec)\n"
        "spec.loader.exec_module(probe)\n"
        "print(probe.write_step_text('a'))\n"
        "print(probe.write_step_text('b'))\n"
        "import os; print(os.getpid())\n"
    )
    run = subprocess.run([sys.executable, "-c", script, probe.__file__], capture_output=True, text=True, check=True)
    first, second, pid = run.stdout.split()
    assert first == str(temporary_directory / f"tolm_{pid}_0.step")
    assert second == str(temporary_directory / f"tolm_{pid}_1.step")


def test_step_errors_raise_their_whole_text(probe):
    with pytest.raises(ValueError) as raised:
        probe.step_error("geometry")
    assert type(raised.value) is ValueError
    assert str(raised.value) == "STEP geometry: surface kind `Ruled` has no STEP entity in this build"
    # A file error keeps the path's bytes, as os.fsdecode gives them.
    with pytest.raises(OSError) as raised:
        probe.step_error(b"/nowhere/\xff.step")
    assert type(raised.value) is OSError
    assert raised.value.args == (os.fsdecode(b"/nowhere/\xff.step") + ": No such file or directory (os error 2)",)
