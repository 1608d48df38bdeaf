#!/usr/bin/env python3
"""Times vorn against ndisasm, objdump and a dd copy on the inputs that run.sh prepared.

    bench.py VORN SCRATCH ROUNDS NAME=INPUT... [--rss16 FILE] [--rss256 FILE]

Every command runs as a child whose wall time is taken around spawn and wait4, and whose
user and system time come from the rusage that wait4 returns. Peak resident memory is taken
by GNU time.
Each round runs the commands in turn on the same input, so a slow spell of the machine falls
on all of them; the first round is a warm-up and is not counted. Medians are reported.
"""

import os
import statistics
import sys
import time

DEVNULL = "/dev/null"


def run(argv, stdout_path):
    """Runs argv with stdout sent to stdout_path; returns (wall s, user s, sys s)."""
    if stdout_path != DEVNULL:
        try:
            os.unlink(stdout_path)  # freeing the last run's pages is not part of the timing
        except FileNotFoundError:
            pass
    fd = os.open(stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        actions = [(os.POSIX_SPAWN_DUP2, fd, 1)]
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.close(fd)
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"bench: {' '.join(argv)} exited with {code}")
    return wall, usage.ru_utime, usage.ru_stime


def timed_rounds(commands, rounds):
    """commands: list of (label, argv, stdout_path). Returns {label: [(wall, user, sys)]}."""
    results = {label: [] for label, _, _ in commands}
    for r in range(rounds + 1):
        for label, argv, out in commands:
            sample = run(argv, out)
            if r > 0:
                results[label].append(sample)
    return results


def median(samples, field=0):
    return statistics.median(s[field] for s in samples)


def count_lines(path):
    lines = 0
    with open(path, "rb") as f:
        while block := f.read(1 << 20):
            lines += block.count(b"\n")
    return lines


def main():
    args = sys.argv[1:]
    rss_inputs = {}
    for flag in ("--rss16", "--rss256"):
        if flag in args:
            i = args.index(flag)
            rss_inputs[flag[2:]] = args[i + 1]
            del args[i : i + 2]
    vorn, scratch, rounds = args[0], args[1], int(args[2])
    inputs = [a.split("=", 1) for a in args[3:]]

    summary = {}
    for name, path in inputs:
        size = os.path.getsize(path)
        base = os.path.join(scratch, name)
        listing = base + ".vorn.lst"
        to_file = timed_rounds(
            [
                ("vorn", [vorn, path], listing),
                ("ndisasm", ["ndisasm", "-b16", path], base + ".ndisasm.lst"),
                ("objdump", ["objdump", "-D", "-b", "binary", "-m", "i8086", path],
                 base + ".objdump.lst"),
                ("dd", ["dd", "if=" + listing, "bs=64K", "status=none"], base + ".dd.lst"),
            ],
            rounds,
        )
        lines = count_lines(listing)
        listing_size = os.path.getsize(listing)
        to_null = timed_rounds(
            [
                ("vorn", [vorn, path], DEVNULL),
                ("ndisasm", ["ndisasm", "-b16", path], DEVNULL),
            ],
            rounds,
        )
        if not os.environ.get("KEEP_LISTINGS"):
            for suffix in (".vorn.lst", ".ndisasm.lst", ".objdump.lst", ".dd.lst"):
                os.unlink(base + suffix)

        t = {label: median(s) for label, s in to_file.items()}
        n = {label: median(s) for label, s in to_null.items()}
        figures = {
            "mbps": size / t["vorn"] / 1e6,
            "nd": t["ndisasm"] / t["vorn"],
            "od": t["objdump"] / t["vorn"],
            "dd": t["vorn"] / t["dd"],
            "null": n["ndisasm"] / n["vorn"],
        }
        summary[name] = figures
        vorn_cpu, dd_cpu = to_file["vorn"], to_file["dd"]
        print(f"== {name}: {size} bytes in, {listing_size} bytes and {lines} lines out"
              f" (median of {rounds} runs after a warm-up)")
        print("  to a file:  " + "  ".join(f"{k} {v:.3f} s" for k, v in t.items()))
        print(f"  vorn user {median(vorn_cpu, 1):.3f} s, sys {median(vorn_cpu, 2):.3f} s;"
              f" dd user {median(dd_cpu, 1):.3f} s, sys {median(dd_cpu, 2):.3f} s")
        print("  to /dev/null:  " + "  ".join(f"{k} {v:.3f} s" for k, v in n.items()))
        print(f"  vorn throughput: {figures['mbps']:.1f} MB/s of input,"
              f" {lines / t['vorn'] / 1e6:.2f} M lines/s")
        print(f"  ndisasm/vorn {figures['nd']:.1f}x   objdump/vorn {figures['od']:.1f}x"
              f"   vorn/dd {figures['dd']:.2f}x   ndisasm/vorn to /dev/null {figures['null']:.1f}x")
        print(flush=True)

    checks = []
    if "real" in summary:
        real = summary["real"]
        checks += [
            ("real code, to a file: ndisasm/vorn >= 15", real["nd"] >= 15, f"{real['nd']:.1f}x"),
            ("real code, to a file: objdump/vorn >= 25", real["od"] >= 25, f"{real['od']:.1f}x"),
            ("real code, to a file: vorn/dd <= 4.5", real["dd"] <= 4.5, f"{real['dd']:.2f}x"),
            ("real code, to /dev/null: ndisasm/vorn >= 20", real["null"] >= 20,
             f"{real['null']:.1f}x"),
        ]
        if "random" in summary:
            ratio = summary["random"]["mbps"] / real["mbps"]
            checks.append(("random/real throughput >= 0.5", ratio >= 0.5, f"{ratio:.2f}"))
    # GNU time forks from a small process: a child of this one would count Python's pages.
    report = os.path.join(scratch, "rss.txt")
    peaks = {}
    for label, path in rss_inputs.items():
        peak = 0
        for _ in range(3):
            run(["/usr/bin/time", "-f", "%M", "-o", report, vorn, path], DEVNULL)
            with open(report) as f:
                peak = max(peak, int(f.read().split()[-1]))
        print(f"vorn peak RSS on the {os.path.getsize(path) / (1 << 20):.0f} MiB input:"
              f" {peak} KiB ({peak / 1024:.2f} MiB)")
        peaks[label] = peak
    if peaks:
        top = max(peaks.values())
        checks.append(("peak RSS <= 4 MiB", top <= 4096, f"{top} KiB"))
    if "rss16" in peaks and "rss256" in peaks:
        # Resident size differs by a few pages from run to run; what must not happen is growth.
        small, large = peaks["rss16"], peaks["rss256"]
        checks.append(("peak RSS does not grow from 16 to 256 MiB (within 5%)",
                       large <= small * 1.05, f"{small} / {large} KiB"))
    print()
    for what, ok, figure in checks:
        print(f"{'met ' if ok else 'MISSED'}  {what}: {figure}")


if __name__ == "__main__":
    main()
