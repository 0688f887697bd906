# SPDX-License-Identifier: MIT
"""The README's Dask recipe on a local cluster of worker processes writes the
same files as the same function called in a plain loop."""

import shutil
from pathlib import Path

import distributed
from conftest import REPOSITORY, SAMPLES
from PIL import Image

README = REPOSITORY / "python" / "README.md"
MARKER = "<!-- dask recipe -->"
WORKERS = 3


def _recipe() -> dict:
    """The first python block after the marker, run as a module of its own.

    Not being importable, its functions travel to the workers by value, as a
    user's script's do."""
    text = README.read_text()
    block = text[text.index(MARKER) :].split("```python\n", 1)[1].split("```", 1)[0]
    namespace = {"__name__": "dask_recipe"}
    exec(compile(block, f"{README}:dask recipe", "exec"), namespace)
    return namespace


def test_recipe_on_a_local_cluster_equals_a_plain_loop(tmp_path):
    recipe = _recipe()
    pictures = tmp_path / "pictures"
    pictures.mkdir()
    for sample in SAMPLES:
        shutil.copy(sample, pictures)
    with Image.open(SAMPLES[0]) as picture:
        picture.save(pictures / "as-png.png")

    cluster = distributed.LocalCluster(
        n_workers=WORKERS, threads_per_worker=1, processes=True, host="127.0.0.1", dashboard_address=None
    )
    with cluster, distributed.Client(cluster) as client, distributed.get_task_stream(client) as tasks:
        written = recipe["convert_folder"](client, str(pictures), str(tmp_path / "cluster"))
    assert len({task["worker"] for task in tasks.data}) > 1, "the tasks did not spread over the workers"

    loop = tmp_path / "loop"
    loop.mkdir()
    for source in sorted(pictures.iterdir()):
        recipe["to_indexed_png"](str(source), str(loop / f"{source.stem}.png"))
    assert [Path(path).name for path in written] == sorted(path.name for path in loop.iterdir())
    for path in written:
        assert Path(path).read_bytes() == (loop / Path(path).name).read_bytes(), path
