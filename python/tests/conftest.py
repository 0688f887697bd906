# SPDX-License-Identifier: MIT
"""The sample pictures and what the classic programs make of them."""

from __future__ import annotations

import functools
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

REPOSITORY = Path(__file__).resolve().parents[2]
SAMPLES = sorted((REPOSITORY / "samples").glob("*.bmp"))
# Where tintsort-oct and tintsort-neu were built; the README's build directory by default.
PROGRAMS = Path(os.environ.get("TINTSORT_PROGRAMS", REPOSITORY / "build"))
PROGRAM_LABELS = {"oct": "OctQuant", "neu": "NeuQuant"}


def sample_pixels(path: Path) -> np.ndarray:
    with Image.open(path) as picture:
        return np.asarray(picture.convert("RGB"))


@functools.lru_cache(maxsize=None)
def program_output(method: str, sample: Path, workdir: Path) -> tuple[np.ndarray, np.ndarray]:
    """The colour table and the mapped picture `tintsort-<method>` writes for a sample."""
    program = PROGRAMS / f"tintsort-{method}"
    if not program.exists():
        pytest.fail(f"{program} not found: build the programs or set TINTSORT_PROGRAMS")
    label = PROGRAM_LABELS[method]
    run = workdir / f"{method}-{sample.stem}"
    run.mkdir()
    subprocess.run([str(program), str(sample)], cwd=run, check=True, capture_output=True)
    table = np.fromfile(run / f"!{label}!.act", np.uint8).reshape(256, 3)
    return table, sample_pixels(run / f"!{label}!.bmp")


@pytest.fixture(scope="session")
def programs(tmp_path_factory):
    """program_output(method, sample) for this session's scratch directory."""
    workdir = tmp_path_factory.mktemp("programs")
    return lambda method, sample: program_output(method, sample, workdir)


@pytest.fixture(scope="session")
def astronaut() -> np.ndarray:
    return sample_pixels(REPOSITORY / "samples" / "astronaut.bmp")
