#!/usr/bin/env python3
"""python/examples/dask_corpus.py: one process against a LocalCluster of four worker processes.

    python_dask_bench.py INPUT CORPUS_FOLDER [ROUNDS]

Run by bench/python.sh. INPUT (the real code of run.sh) is cut into 32 files in CORPUS_FOLDER,
the corpus. Medians of ROUNDS after a warm-up, each on the same corpus:

- search, one process: dask_corpus.search_file on each file in turn, in this process;
- search, four workers: dask_corpus.search on the cluster (the rows found come back pickled);
- list, one process and four workers: each file's listing written into a folder
  (dask_corpus.list_file_into in turn, and dask_corpus.list_all).

The cluster's start is timed on its own and not counted in the figures.
"""

import os
import sys
import time
from pathlib import Path

top = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(top / "python" / "examples"))

import dask_corpus  # noqa: E402
from timing import median_time  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402

PATTERN = r"^trap\b"  # the software interrupts
FILES = 32
WORKERS = 4


def main():
    source, folder = Path(sys.argv[1]), Path(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    data = source.read_bytes()
    folder.mkdir(parents=True, exist_ok=True)
    piece = -(-len(data) // FILES)
    paths = []
    for i in range(FILES):
        path = folder / f"part-{i:02d}.bin"
        chunk = data[i * piece:(i + 1) * piece]
        if not path.exists() or path.read_bytes() != chunk:
            path.write_bytes(chunk)
        paths.append(str(path))
    listings_here, listings_there = folder / "listed-here", folder / "listed-there"
    listings_here.mkdir(exist_ok=True)

    def search_here():
        return [row for p in paths for row in dask_corpus.search_file(p, PATTERN)[1]]

    def list_here():
        for p in paths:
            dask_corpus.list_file_into(p, str(listings_here))

    found = len(search_here())
    search_one = median_time(search_here, rounds)
    list_one = median_time(list_here, rounds)

    start = time.perf_counter()
    with LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        started = time.perf_counter() - start
        assert len(dask_corpus.search(client, paths, PATTERN)) == found
        search_four = median_time(lambda: dask_corpus.search(client, paths, PATTERN), rounds)
        list_four = median_time(lambda: dask_corpus.list_all(client, paths, str(listings_there)),
                                rounds)

    size_mib = len(data) / (1 << 20)
    print(f"dask_corpus.py on {FILES} files of {piece / 1024:.0f} KiB ({size_mib:.1f} MiB of "
          f"{source.name}), {found} rows found; a LocalCluster of {WORKERS} processes, one thread "
          f"each, started in {started:.2f} s (not counted)")
    print()
    print("| what | one process, s | four workers, s | speed-up |")
    print("| --- | --- | --- | --- |")
    print(f"| search (rows back as `vorn.Row`) | {search_one:.3f} | {search_four:.3f} | "
          f"{search_one / search_four:.2f}x |")
    print(f"| list (each listing into a file) | {list_one:.3f} | {list_four:.3f} | "
          f"{list_one / list_four:.2f}x |")


if __name__ == "__main__":
    main()
