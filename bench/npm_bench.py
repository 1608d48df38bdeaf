#!/usr/bin/env python3
"""Times the npm package's command against the native vorn on the inputs that npm.sh made.

    npm_bench.py VORN PROJECT SCRATCH ROUNDS NAME=INPUT...

PROJECT is a folder with the package installed. Each round runs, on the same input and each
writing its listing to a file in SCRATCH: the native `vorn INPUT`, the installed command
`node_modules/.bin/vorn INPUT` (what npx runs) and `npx vorn INPUT` (npm's own start added).
Node's start alone (`node -e 0`) and `listFile` of the API to a file are timed beside them, and
`rows()` over the first input (every row made, its text read) after them, alternating with
iced-x86's decoder and formatter on the same bytes (installed by npm.sh in SCRATCH/npm-iced).
The first round is a warm-up; medians of wall time are reported, and of processor time (user
and system) for the two commands; every listing is checked against the native one before
timing.
"""

import filecmp
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import run  # noqa: E402


def main():
    vorn, project, scratch, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    inputs = [arg.split("=", 1) for arg in sys.argv[5:]]
    command = os.path.join(project, "node_modules", ".bin", "vorn")
    list_file = os.path.join(scratch, "npm-listfile.mjs")
    with open(list_file, "w") as f:
        f.write(
            f'import {{ listFile }} from "{project}/node_modules/vorn/index.js";\n'
            "await listFile(process.argv[2], process.stdout);\n"
        )
    rows_script = os.path.join(scratch, "npm-rows.mjs")
    with open(rows_script, "w") as f:
        f.write(
            'import { readFileSync } from "node:fs";\n'
            f'import {{ rows }} from "{project}/node_modules/vorn/index.js";\n'
            "const data = readFileSync(process.argv[2]);\n"
            "const start = performance.now();\n"
            "let n = 0;\n"
            "for (const row of await rows(data)) if (row.text.length >= 0) n++;\n"
            "const seconds = (performance.now() - start) / 1000;\n"
            "console.log(`${seconds.toFixed(3)} ${n}`);\n"
        )
    # iced-x86's decoder with its formatter over the same bytes (in the scratch folder's own
    # project: never in the package), every instruction formatted.
    iced_script = os.path.join(scratch, "npm-iced.cjs")
    with open(iced_script, "w") as f:
        f.write(
            f'const {{ Decoder, DecoderOptions, Formatter, FormatterSyntax, Instruction }} = '
            f'require("{scratch}/npm-iced/node_modules/iced-x86");\n'
            'const data = require("node:fs").readFileSync(process.argv[2]);\n'
            "const start = performance.now();\n"
            "const decoder = new Decoder(16, data, DecoderOptions.None);\n"
            "const formatter = new Formatter(FormatterSyntax.Nasm);\n"
            "const instruction = new Instruction();\n"
            "let n = 0;\n"
            "while (decoder.canDecode) {\n"
            "  decoder.decodeOut(instruction);\n"
            "  if (formatter.format(instruction).length >= 0) n++;\n"
            "}\n"
            "const seconds = (performance.now() - start) / 1000;\n"
            "console.log(`${seconds.toFixed(3)} ${n}`);\n"
        )
    os.environ["npm_config_cache"] = os.path.join(scratch, "npm-cache")
    os.environ["npm_config_update_notifier"] = "false"

    start = [run(["node", "-e", "0"], "/dev/null")[0] for _ in range(rounds + 1)][1:]
    print(f"node -e 0: {statistics.median(start):.3f} s\n")
    print("| input | native | npm command | npx vorn | listFile | command/native | npx/native "
          "| CPU native | CPU npm command |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    worst = 0
    first = None
    for name, path in inputs:
        kinds = ("native", "cmd", "npx", "api")
        outs = {k: os.path.join(scratch, f"npm-{name}-{k}.lst") for k in kinds}
        commands = [
            ("native", [vorn, path], outs["native"]),
            ("cmd", ["node", command, path], outs["cmd"]),
            ("npx", ["npx", "--prefix", project, "--no", "--", "vorn", path], outs["npx"]),
            ("api", ["node", list_file, path], outs["api"]),
        ]
        for _, argv, out in commands:
            run(argv, out)
        for key in ("cmd", "npx", "api"):
            if not filecmp.cmp(outs["native"], outs[key], shallow=False):
                sys.exit(f"bench: the {key} listing of {name} differs from the native one")
        times = {key: [] for key, _, _ in commands}
        cpu = {key: [] for key, _, _ in commands}
        for r in range(rounds + 1):
            for key, argv, out in commands:
                wall, user, system = run(argv, out)
                if r > 0:
                    times[key].append(wall)
                    cpu[key].append(user + system)
        m = {key: statistics.median(samples) for key, samples in times.items()}
        c = {key: statistics.median(samples) for key, samples in cpu.items()}
        ratio = m["cmd"] / m["native"]
        worst = max(worst, ratio)
        if first is None:
            first = (name, ratio)
        size = os.path.getsize(path) / (1 << 20)
        print(
            f"| {name} ({size:.1f} MiB) | {m['native']:.3f} | {m['cmd']:.3f} | {m['npx']:.3f} "
            f"| {m['api']:.3f} | {ratio:.2f} | {m['npx'] / m['native']:.2f} "
            f"| {c['native']:.3f} | {c['cmd']:.3f} |"
        )
        for out in outs.values():
            os.unlink(out)
    print()
    # rows() over the first input, every row made (its text read), and iced-x86 decoding and
    # formatting the same bytes, alternating, in one process each a round.
    name, path = inputs[0]
    samples = {"rows": [], "iced": []}
    for _ in range(rounds + 1):
        for key, script in (("rows", rows_script), ("iced", iced_script)):
            done = subprocess.run(["node", script, path], check=True, capture_output=True, text=True)
            samples[key].append([float(x) for x in done.stdout.split()])
    rates = {}
    for key, label in (("rows", "rows(), text read"), ("iced", "iced-x86 Decoder + Formatter")):
        seconds = statistics.median(sample[0] for sample in samples[key][1:])
        count = samples[key][-1][1]
        rates[key] = count / seconds / 1e6
        print(f"{label} on {name}: {seconds:.3f} s for {count:.0f} rows, {rates[key]:.2f} M rows/s")
    rows_ratio = rates["rows"] / rates["iced"]
    print()
    name, ratio = first
    verdict = "met " if ratio <= 1.6 else "MISSED"
    print(f"{verdict}  the command to a file within 1.6x native on {name}: {ratio:.2f}x "
          f"({worst:.2f}x at most)")
    verdict = "met " if rows_ratio >= 2 else "MISSED"
    print(f"{verdict}  rows() with text at least 2x iced-x86's rows a second: {rows_ratio:.2f}x")


if __name__ == "__main__":
    main()
