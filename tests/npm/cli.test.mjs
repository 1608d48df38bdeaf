// `npx vorn` against the native vorn, byte for byte, with standard output a file or a pipe:
// every case of tests/cases, the sample, random files; the usage and open errors, failing
// reads and writes, and a reader that stops early.
import assert from "node:assert/strict";
import { readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import {
  caseInputs,
  codeLikeBytes,
  eachLimited,
  env,
  installedVorn,
  npmEnv,
  npxVorn,
  project,
  randomBytes,
  run,
  scratchDir,
  writeInputs,
} from "./support.mjs";

function same(ours, native, what) {
  assert.equal(ours.status, native.status, `${what}: exit status`);
  assert.equal(ours.signal, native.signal, `${what}: signal`);
  assert.equal(ours.stderr.toString("latin1"), native.stderr.toString("latin1"), `${what}: stderr`);
  if (!ours.stdout.equals(native.stdout))
    assert.fail(
      `${what}: standard output differs (${ours.stdout.length} bytes, ${native.stdout.length})`,
    );
}

// npx vorn ARGS against vorn ARGS.
async function compare(args, what) {
  const [got, native] = await Promise.all([npxVorn(args), run(env.vorn, args)]);
  same(got, native, what);
  return native;
}

test("every case of tests/cases", async () => {
  const inputs = caseInputs();
  const paths = writeInputs(scratchDir("cli-cases"), inputs);
  await eachLimited(paths, (path, i) => compare([path], inputs[i].name));
});

test("the sample, empty and one-byte files, random files, one past the position wrap", async () => {
  const dir = scratchDir("cli-files");
  const files = [
    ["empty", Buffer.alloc(0)],
    ["one byte", Buffer.from([0x90])],
    ["a prefix the file ends inside", Buffer.from([0x66, 0x26])],
    ["random, 64 KiB and 3", randomBytes(65539, 7)],
    ["code-like, 300 KiB", codeLikeBytes(300 * 1024 + 5, 11)],
    ["random, 2 MiB", randomBytes(2 << 20, 19)],
  ].map(([what, bytes], i) => {
    const path = join(dir, `${i}.bin`);
    writeFileSync(path, bytes);
    return [what, path];
  });
  files.push(["samples/hello.com", env.sample]);
  await eachLimited(files, ([what, path]) => compare([path], what));
});

test("usage and open errors: statuses and messages", async () => {
  const dir = scratchDir("cli-errors");
  const file = join(dir, "a.com");
  writeFileSync(file, Buffer.from([0x90]));
  const cases = [
    [[], "no argument"],
    [[file, file], "two arguments"],
    [[file, "", "x"], "three arguments"],
    [[""], "an empty name"],
    [[join(dir, "missing.com")], "a missing file"],
    [[dir], "a directory"],
    [[join(dir, "a.com", "b")], "below a file"],
    [[join(dir, "ctl\x1b[31m\x07.com")], "a missing name with control characters"],
    [[join(dir, "c1\u009b2J\u0085.com")], "a missing name with C1 controls, given as it is"],
    [["--help"], "an option, taken as a name"],
  ];
  for (const [args, what] of cases) {
    const native = await compare(args, what);
    assert.equal(native.status, 255, what);
  }
});

test("a name that is no UTF-8 is opened and written by its bytes", async () => {
  const dir = scratchDir("cli-names");
  const name = Buffer.concat([Buffer.from(dir + "/"), Buffer.from([0xff, 0x41, 0xc3, 0x2e])]);
  writeFileSync(name, Buffer.from([0xcd, 0x21]));
  // The shell passes the name's bytes on; printf makes them from escapes.
  const script = (command) => `${command} "$(printf '${dir}/\\377A\\303.')"`;
  const missing = (command) => `${command} "$(printf '${dir}/\\377B\\303.')"`;
  for (const form of [script, missing]) {
    const [ours, native] = await Promise.all([
      run("sh", ["-c", form(`'${installedVorn}'`)]),
      run("sh", ["-c", form(`'${env.vorn}'`)]),
    ]);
    same(ours, native, form === script ? "an existing file" : "a missing file");
  }
});

// A file of 4 MiB or more is listed in parts of 256 KiB by several threads, joined where their
// listings meet; where they do not (rows longer than the overlap, zero pairs out of step), a
// part is listed again from a row start of the one before. Each file puts such a stretch
// across the joins, and must list as vorn lists it to a file (and to a pipe, in one thread).
test("large files listed in parts: joined where vorn's rows are", async () => {
  const dir = scratchDir("cli-parts");
  const part = 256 << 10;
  const zeros = (n) => Buffer.alloc(n);
  const run_ = (byte, n) => Buffer.alloc(n, byte);
  const files = [
    ["random, 5 MiB and 7", randomBytes((5 << 20) + 7, 59)],
    ["code-like, 6 MiB", codeLikeBytes(6 << 20, 61)],
    // One byte, then zero pairs at odd offsets: every part starts out of step.
    ["zero pairs out of step", Buffer.concat([Buffer.from([0x90]), zeros((4 << 20) + 3)])],
    // Prefix runs across joins: of 10000 bytes (longer than the overlap) and of 1200 KiB (across
    // two joins), then code.
    [
      "prefix runs across joins",
      Buffer.concat([
        codeLikeBytes(part - 5000, 67),
        run_(0x26, 10000),
        codeLikeBytes(part, 71),
        run_(0x66, 1200 << 10),
        Buffer.from([0x90]),
        codeLikeBytes(3 << 20, 73),
      ]),
    ],
    // A run of B8 (mov of a word: three bytes a row) out of step with the joins, and rows of
    // data without a position (0F then 00) at the joins.
    [
      "rows of three bytes, rows without a position",
      Buffer.concat([
        Buffer.from([0x90]),
        run_(0xb8, 2 * part),
        ...Array.from({ length: 6 }, (_, i) =>
          Buffer.concat([codeLikeBytes(part - 2 - (i % 3), 79 + i), Buffer.from([0x0f, 0x00])]),
        ),
        codeLikeBytes(3 << 20, 89),
      ]),
    ],
  ];
  await eachLimited(files, async ([what, bytes], i) => {
    assert.ok(bytes.length >= 4 << 20, `${what}: large enough to be listed in parts`);
    const path = join(dir, `${i}.bin`);
    writeFileSync(path, bytes);
    const [ours, native] = await Promise.all([run(installedVorn, [path]), run(env.vorn, [path])]);
    same(ours, native, `${what}, to a pipe`);
    const out = join(dir, `${i}.lst`);
    const toFile = await run("sh", ["-c", `'${installedVorn}' '${path}' > '${out}'`]);
    assert.equal(toFile.status, 0, `${what}, to a file`);
    assert.ok(readFileSync(out).equals(native.stdout), `${what}, to a file`);
  });
});

test("a failing read and a failing write: messages and status 1", async () => {
  const dir = scratchDir("cli-io");
  // Reading a process's own memory at offset 0 fails with EIO after a successful open.
  const link = join(dir, "mem\x1b.bin");
  symlinkSync("/proc/self/mem", link);
  const read = await compare([link], "a read error");
  assert.equal(read.status, 1);
  assert.match(read.stderr.toString(), /^vorn: error reading .*: Input\/output error\n$/);
  // /dev/full refuses every write with ENOSPC: a small file, and one large enough that the
  // command writes from a thread of its own.
  const large = join(dir, "large.bin");
  writeFileSync(large, randomBytes(5 << 20, 17));
  for (const file of [env.sample, large]) {
    const full = (command) => run("sh", ["-c", `'${command}' '${file}' > /dev/full`]);
    const [ours, native] = await Promise.all([full(installedVorn), full(env.vorn)]);
    same(ours, native, `a write error, ${file}`);
    assert.equal(native.status, 1);
    const message = "vorn: error writing standard output: No space left on device\n";
    assert.equal(native.stderr.toString(), message);
  }
});

test("past the file size limit (ulimit -f): ended by SIGXFSZ, the same bytes written", async () => {
  const dir = scratchDir("cli-limit");
  const medium = join(dir, "medium.bin"); // written a block at a time
  writeFileSync(medium, randomBytes(1 << 20, 67));
  const large = join(dir, "large.bin"); // written from the command's thread
  writeFileSync(large, randomBytes(5 << 20, 61));
  for (const file of [env.sample, medium, large]) {
    const limited = (command, out) =>
      run("bash", ["-c", `ulimit -f 64; exec '${command}' '${file}' > '${out}'`]);
    const ourFile = join(dir, "ours.lst");
    const nativeFile = join(dir, "native.lst");
    const [ours, native] = await Promise.all([
      limited(installedVorn, ourFile),
      limited(env.vorn, nativeFile),
    ]);
    same(ours, native, `file size limit, ${file}`);
    assert.ok(readFileSync(ourFile).equals(readFileSync(nativeFile)), "the bytes written");
    if (file !== env.sample) assert.equal(native.signal, "SIGXFSZ");
  }
});

test("a reader that stops early: the command ends quietly on SIGPIPE, as vorn does", async () => {
  const dir = scratchDir("cli-pipe");
  const input = join(dir, "random.bin");
  writeFileSync(input, randomBytes(4 << 20, 23)); // large: written from the command's thread
  for (const bytes of [1, 100, 200000]) {
    const pipeline = (command) =>
      run("bash", [
        "-c",
        `'${command}' '${input}' | head -c ${bytes}; echo "\${PIPESTATUS[0]}" >&2`,
      ]);
    const [ours, native] = await Promise.all([pipeline(installedVorn), pipeline(env.vorn)]);
    same(ours, native, `head -c ${bytes}`);
    assert.equal(native.stderr.toString(), "141\n"); // 128 + SIGPIPE, and no message
  }
  // Through npx as well: npm ends as the command did.
  const viaNpx = await run(
    "bash",
    ["-c", `npx --no vorn '${input}' | head -c 10 > /dev/null; echo "\${PIPESTATUS[0]}" >&2`],
    { cwd: project, env: npmEnv },
  );
  assert.equal(viaNpx.stderr.toString(), "141\n");
});
