"""Lists or searches a corpus of files with vorn on a dask.distributed cluster, a file a task.

    python3 dask_corpus.py search REGEX FILE...     rows whose text matches REGEX
    python3 dask_corpus.py list FOLDER FILE...      each file's listing into FOLDER/NAME.lst

    --workers N         a LocalCluster of N worker processes on this machine (default 4)
    --scheduler ADDR    the scheduler of a cluster already running (tcp://host:8786)

`search` prints FILE:OFFSET: LINE for every row found, in the order of the files and of their
rows, and the rows themselves are what the workers send back: vorn.Row values, which pickle.
`list` writes each listing where the worker runs, in constant memory (vorn.list_file), and
prints the size of each. Each worker reads its files itself, by their paths: on a cluster of
several machines the files and FOLDER must be on a file system that all of them share.

The same from Python, with a client of your own:

    from distributed import Client
    import dask_corpus
    with Client("tcp://scheduler:8786") as client:
        for path, row in dask_corpus.search(client, paths, r"^trap\\b"):
            print(path, row.offset, row.text)
"""

from __future__ import annotations

import argparse
import mmap
import os
import re
import sys
from typing import Dict, Iterable, List, Tuple

import vorn


def search_file(path: str, pattern: str) -> Tuple[str, List[vorn.Row]]:
    """The path and the rows of the file at `path` whose text matches `pattern` (re.search);
    run by a worker. The file is mapped rather than read, so a large one costs no copy.

    The rows are returned inside a pair: distributed sends a list that a task returns as one
    message part per item (about 20 µs a row here), and a list within a pair pickled whole."""
    found = re.compile(pattern).search
    with open(path, "rb") as f:
        if os.fstat(f.fileno()).st_size == 0:
            return path, []
        with mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
            # Every row is taken, so the rows let go of the mapping before it is closed.
            return path, [row for row in vorn.rows(data) if found(row.text)]


def list_file_into(path: str, folder: str) -> Tuple[str, int]:
    """Writes the listing of `path` into FOLDER/NAME.lst; run by a worker. Returns the
    listing's path and size."""
    target = os.path.join(folder, os.path.basename(path) + ".lst")
    with open(target, "wb") as out:
        vorn.list_file(path, out)
    return target, os.path.getsize(target)


def search(client, paths: Iterable[str], pattern: str) -> List[Tuple[str, vorn.Row]]:
    """(path, row) for every row found in `paths`, a task each on the client's cluster, in the
    order of the paths and of their rows."""
    paths = [os.path.abspath(p) for p in paths]
    re.compile(pattern)  # a bad pattern is said here, once, not by every task
    # pure=False: the same path may hold other bytes by the next call.
    futures = client.map(search_file, paths, pattern=pattern, pure=False)
    return [(path, row) for path, rows in client.gather(futures) for row in rows]


def list_all(client, paths: Iterable[str], folder: str) -> Dict[str, Tuple[str, int]]:
    """Lists every file of `paths` into `folder`, a task each: {path: (listing, size)}."""
    paths = [os.path.abspath(p) for p in paths]
    folder = os.path.abspath(folder)
    os.makedirs(folder, exist_ok=True)
    names = [os.path.basename(p) for p in paths]
    if len(set(names)) != len(names):
        raise ValueError("two files of the same name would have one listing")
    futures = client.map(list_file_into, paths, folder=folder, pure=False)
    return dict(zip(paths, client.gather(futures)))


def main(argv: List[str]) -> int:
    parser = argparse.ArgumentParser(prog="dask_corpus.py", description=__doc__.split("\n")[0])
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, default=4, help="local worker processes")
    where.add_argument("--scheduler", help="the address of a running cluster's scheduler")
    commands = parser.add_subparsers(dest="command", required=True)
    find = commands.add_parser("search", help="rows whose text matches a regular expression")
    find.add_argument("pattern")
    find.add_argument("files", nargs="+")
    lister = commands.add_parser("list", help="each file's listing into a folder")
    lister.add_argument("folder")
    lister.add_argument("files", nargs="+")
    args = parser.parse_args(argv)

    from distributed import Client, LocalCluster

    if args.scheduler:
        cluster = None
        client = Client(args.scheduler)
    else:
        # One thread a worker: the listing releases the GIL, but a search makes Row objects,
        # which needs it; processes are what make a search run side by side.
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        if args.command == "search":
            found = search(client, args.files, args.pattern)
            for path, row in found:
                print(f"{path}:{row.offset:#x}: {row.line}")
            print(f"{len(found)} rows in {len(args.files)} files", file=sys.stderr)
        else:
            for path, (listing, size) in list_all(client, args.files, args.folder).items():
                print(f"{listing}\t{size}")
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
