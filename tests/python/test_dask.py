"""python/examples/dask_corpus.py on a LocalCluster of worker processes: the rows that come back
from the workers are the rows of this process's own listing, and the listings that the workers
write are the command's."""

from __future__ import annotations

import importlib.util
import os
import re
import subprocess
import sys

import pytest

import vorn

distributed = pytest.importorskip("distributed", reason="Debian: python3-distributed")

PATTERN = r"^(trap|bsr|b[a-z]{2}\b)"  # software interrupts, calls and conditional branches
WORKERS = 4


@pytest.fixture(scope="module")
def example(source):
    path = source / "python" / "examples" / "dask_corpus.py"
    found = importlib.util.spec_from_file_location("dask_corpus", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            yield client


@pytest.fixture(scope="module")
def corpus(inputs):
    names = ["sample", "empty", "branches", "random-large"]
    names += [name for name in inputs.names if name.startswith("random-")][:12]
    return [str(inputs.paths[name]) for name in dict.fromkeys(names)]


def rows_found_here(paths):
    found = []
    for path in paths:
        data = open(path, "rb").read()
        found += [(os.path.abspath(path), row) for row in vorn.rows(data)
                  if re.search(PATTERN, row.text)]
    return found


def test_search_gives_the_rows_of_the_listing_from_other_processes(example, client, corpus):
    pids = set(client.run(os.getpid).values())
    assert len(pids) == WORKERS and os.getpid() not in pids

    class Executed(distributed.WorkerPlugin):
        """Notes in each worker the keys of the tasks that it ran: noted before the result
        leaves the worker, so all are there once the results are here."""

        name = "vorn-executed"

        def setup(self, worker):
            self.keys = []

        def transition(self, key, start, finish, **kwargs):
            if start == "executing" and finish == "memory":
                self.keys.append(key)

    client.register_worker_plugin(Executed())
    found = example.search(client, corpus, PATTERN)
    executed = client.run(lambda dask_worker: [
        k for k in dask_worker.plugins["vorn-executed"].keys if k.startswith("search_file")])
    want = rows_found_here(corpus)
    assert len(want) > 1000
    # Rows made in the workers, pickled to here: equal values, of the package's own type.
    assert found == want
    assert all(type(row) is vorn.Row for _, row in found)
    # Each file was a task, and the tasks were shared out among the workers.
    assert sum(len(keys) for keys in executed.values()) == len(corpus)
    assert sum(1 for keys in executed.values() if keys) > 1, executed


def test_a_bad_pattern_is_said_once_before_any_task(example, client, corpus):
    with pytest.raises(re.error):
        example.search(client, corpus, "(unclosed")


def test_list_writes_the_commands_listings(example, client, corpus, work, vorn_command):
    folder = work / "dask-listings"
    written = example.list_all(client, corpus, str(folder))
    assert list(written) == [os.path.abspath(p) for p in corpus]
    for path, (listing, size) in written.items():
        native = subprocess.run([vorn_command, path], stdout=subprocess.PIPE, check=True).stdout
        assert open(listing, "rb").read() == native, path
        assert size == len(native)


def test_the_command_line_searches_on_a_cluster_of_its_own(source, corpus):
    run = subprocess.run([sys.executable, str(source / "python" / "examples" / "dask_corpus.py"),
                          "--workers", "2", "search", PATTERN, *corpus[:4]],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True,
                         timeout=120)
    want = [f"{path}:{row.offset:#x}: {row.line}" for path, row in rows_found_here(corpus[:4])]
    assert run.stdout.splitlines() == want
    assert f"{len(want)} rows in 4 files" in run.stderr
