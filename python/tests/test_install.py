"""The package installs into a virtual environment with Debian's setuptools
alone, and works from there."""

import shutil
import subprocess

from conftest import SOURCE_DIR


def test_pip_installs_into_a_venv_without_any_package_index(tmp_path):
    # A copy, so that the build's leftovers stay out of the source tree.
    source = tmp_path / "src"
    shutil.copytree(SOURCE_DIR / "python", source,
                    ignore=shutil.ignore_patterns("tests", "__pycache__", "*.egg-info", "build"))
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, timeout=300)
    python = venv / "bin" / "python"
    done = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index", str(source)],
        capture_output=True, text=True, timeout=300,
    )
    assert done.returncode == 0, done.stdout + done.stderr
    where = subprocess.run(
        [str(python), "-c", "import tralvik, sys; print(tralvik.__file__); "
         "print(tralvik.Client().program)"],
        cwd=tmp_path, capture_output=True, text=True, check=True, timeout=60,
    ).stdout.split()
    assert where[0].startswith(str(venv)), where
    assert int(where[1]) == 0x20000095
    helped = subprocess.run([str(python), "-m", "tralvik", "plot", "--help"], cwd=tmp_path,
                            capture_output=True, text=True, timeout=60)
    assert helped.returncode == 0 and "--truth" in helped.stdout
