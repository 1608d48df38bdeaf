// The package's API against the C API (api_dump) and the native vorn: list in every form and
// for every kind of buffer, rows against the rows-only listing and the C library's rows and
// targets, rows from random starts, listFile with back-pressure and failing files and streams,
// and the errors of bad arguments.
import assert from "node:assert/strict";
import { createWriteStream, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Writable } from "node:stream";
import { test } from "node:test";

import {
  apiDump,
  basicRows,
  caseInputs,
  codeLikeBytes,
  dumpedRows,
  env,
  importVorn,
  plainRows,
  project,
  randomBytes,
  run,
  scratchDir,
  writeInputs,
} from "./support.mjs";

const { list, rows, listFile, version } = await importVorn();

const dir = scratchDir("api");
const inputs = [
  ...caseInputs(),
  { name: "sample", bytes: readFileSync(env.sample) },
  { name: "empty", bytes: Buffer.alloc(0) },
  { name: "random 70000", bytes: randomBytes(70000, 3) },
  { name: "code-like 200 KiB", bytes: codeLikeBytes(200 * 1024, 5) },
];
const paths = writeInputs(dir, inputs);

const cListings = (flags) => apiDump("list", flags, paths);
const cRows = async (start, files = paths) => (await apiDump("rows", start, files)).map(dumpedRows);

const FORMS = [
  [{}, 0],
  [{ terminal: true }, 1],
  [{ utf8: true }, 2],
  [{ terminal: true, utf8: true }, 3],
  [{ rowsOnly: true }, 4],
  [{ terminal: true, rowsOnly: true }, 5],
  [{ terminal: true, utf8: true, rowsOnly: true }, 7],
];

test("list in every form equals the C API's listing, and is exactly its own buffer", async () => {
  for (const [options, flags] of FORMS) {
    const expected = await cListings(flags);
    for (let i = 0; i < inputs.length; i++) {
      const listed = await list(inputs[i].bytes, options);
      assert.ok(listed instanceof Uint8Array);
      assert.equal(listed.byteOffset, 0);
      assert.equal(listed.buffer.byteLength, listed.length, "a buffer of the listing's size");
      if (!Buffer.from(listed.buffer).equals(expected[i]))
        assert.fail(`${inputs[i].name}, ${JSON.stringify(options)}: differs from the C API`);
    }
  }
});

test("list takes a Uint8Array, a Buffer, an ArrayBuffer, other views, shared memory", async () => {
  const bytes = inputs.find((input) => input.name === "code-like 200 KiB").bytes;
  const expected = Buffer.from(await list(new Uint8Array(bytes)));
  const same = async (data, what) =>
    assert.deepEqual(Buffer.from(await list(data)), expected, what);
  await same(bytes, "a Buffer (from a pool, at an offset)");
  const copy = new Uint8Array(bytes);
  await same(copy.buffer, "an ArrayBuffer");
  const wide = new Uint8Array(bytes.length + 10);
  wide.set(bytes, 3);
  await same(wide.subarray(3, 3 + bytes.length), "a view at an offset");
  await same(new DataView(wide.buffer, 3, bytes.length), "a DataView");
  const shared = new SharedArrayBuffer(bytes.length);
  new Uint8Array(shared).set(bytes);
  await same(shared, "a SharedArrayBuffer");
  // The same listing as the command's for a file of those bytes.
  const path = join(dir, "forms.bin");
  writeFileSync(path, bytes);
  assert.deepEqual((await run(env.vorn, [path])).stdout, expected);
});

test("listings at once: every call has its own run", async () => {
  const picked = inputs.filter((_, i) => i % 17 === 0);
  const listed = await Promise.all(picked.map((input) => list(input.bytes)));
  const one = await Promise.all(picked.map((input) => list(input.bytes)));
  listed.forEach((bytes, i) => assert.deepEqual(bytes, one[i]));
});

test("rows: every field as the C library's rows and targets; lines join to rowsOnly", async () => {
  const expected = await cRows(0);
  let targets = 0;
  for (let i = 0; i < inputs.length; i++) {
    const got = [...(await rows(inputs[i].bytes))];
    assert.deepEqual(basicRows(got), expected[i], inputs[i].name);
    targets += got.filter((row) => row.target !== null).length;
    const joined = got.map((row) => row.line + "\n").join("");
    const rowsOnly = Buffer.from(await list(inputs[i].bytes, { rowsOnly: true }));
    assert.equal(joined, rowsOnly.toString("latin1"), `${inputs[i].name}: rows joined`);
    if (got.length > 0) assert.ok(Object.isFrozen(got[0]));
  }
  assert.ok(targets > 50, `only ${targets} rows with a target`);
});

test("rows from random starts: the C API's; from a row, the whole listing's", async () => {
  const bytes = inputs.find((input) => input.name === "code-like 200 KiB").bytes;
  const path = paths[inputs.findIndex((input) => input.name === "code-like 200 KiB")];
  const whole = [...(await rows(bytes))];
  const noise = randomBytes(64, 29);
  for (let k = 0; k < 16; k++) {
    const start = (noise[4 * k] * 65536 + noise[4 * k + 1] * 256 + noise[4 * k + 2]) % bytes.length;
    const got = [...(await rows(bytes, { start }))];
    assert.deepEqual(basicRows(got), (await cRows(start, [path]))[0], `from ${start}`);
    // From the start of a row of the whole listing, the rows are the whole listing's from there.
    const index = whole.findIndex((row) => row.offset >= start && row.position !== null);
    const fromRow = [...(await rows(bytes, { start: whole[index].offset }))];
    assert.deepEqual(
      plainRows(fromRow),
      plainRows(whole.slice(index)),
      `from the row at ${whole[index].offset}`,
    );
  }
  assert.deepEqual([...(await rows(bytes, { start: bytes.length }))], [], "from the end: no row");
});

// ---- The instruction record of each row ----

// The flow of each mnemonic, written out here on its own.
function expectedFlow(mnemonic) {
  if (["bra", "braf"].includes(mnemonic)) return "jump";
  if (/^b(vs|vc|cs|cc|eq|ne|ls|hi|mi|pl|pe|po|lt|ge|le|gt)$/.test(mnemonic)) return "branch";
  if (["dbra", "dbne", "dbeq", "bcxz"].includes(mnemonic)) return "loop";
  if (["bsr", "bsrf"].includes(mnemonic)) return "call";
  if (["rts", "rei", "rtid"].includes(mnemonic)) return "return";
  if (["trap", "trapv"].includes(mnemonic)) return "interrupt";
  return "next";
}

// "" when a row's record says what its text says, else what differs.
function disagreement(row) {
  const shown = row.operands.filter((operand) => operand.shown).map((operand) => operand.text);
  const body = row.mnemonic + row.suffix + (shown.length > 0 ? " " + shown.join(",") : "");
  const p = row.prefixes;
  const prefix =
    (p.segment !== null ? p.segment + ":" : "") +
    (p.lock ? "lock " : "") +
    (p.repeat !== null ? p.repeat + " " : "");
  // Data rows, link and the far pointers show no prefix; the open prefix run shows nothing.
  const quiet =
    ["dc", "link", ""].includes(row.mnemonic) ||
    (row.operands.length === 1 && row.operands[0].kind === "far");
  if (row.text !== prefix + body && !(quiet && row.text === body))
    return `text "${row.text}" against the record "${prefix + body}"`;
  if (row.text !== row.text.trimEnd()) return "a blank at the text's end";
  if (!row.line.startsWith(row.position === null ? row.echo : "")) return "line";
  if (row.flow !== expectedFlow(row.mnemonic)) return `flow ${row.flow}`;
  const relative = row.operands.filter((operand) => operand.kind === "relative");
  // A branch that the data ends inside has no displacement (it was never input).
  if (relative.length > 0 && row.displacement !== (row.targetAddress === null ? null : relative[0].displacement))
    return "displacement";
  if (relative.length === 0 && row.displacement !== null) return "displacement without a branch";
  if (row.address !== row.offset) return "address at origin 0";
  return "";
}

test("every row's record agrees with its text, on every input of the suite", async () => {
  const seen = new Set();
  for (const input of inputs) {
    for (const row of await rows(input.bytes)) {
      const wrong = disagreement(row);
      if (wrong !== "") assert.fail(`${input.name}: ${wrong} in "${row.line}"`);
      for (const operand of row.operands) seen.add(operand.kind);
      seen.add(row.flow);
    }
  }
  for (const what of ["register", "memory", "immediate", "relative", "far"]) assert.ok(seen.has(what), what);
  for (const what of ["next", "jump", "branch", "loop", "call", "return", "interrupt"])
    assert.ok(seen.has(what), what);
});

test("the record: flow, indirect and far, by instruction", async () => {
  const table = [
    ["90", "nop", "next", false, false],
    ["EB00", "bra", "jump", false, false],
    ["FFE0", "bra", "jump", true, false],
    ["EA00000000", "braf", "jump", false, true],
    ["7400", "beq", "branch", false, false],
    ["E200", "dbra", "loop", false, false],
    ["E300", "bcxz", "loop", false, false],
    ["E80000", "bsr", "call", false, false],
    ["FFD0", "bsr", "call", true, false],
    ["9A00000000", "bsrf", "call", false, true],
    ["C3", "rts", "return", false, false],
    ["CB", "rts", "return", false, true],
    ["CD21", "trap", "interrupt", false, false],
    ["CE", "trapv", "interrupt", false, false],
  ];
  for (const [hex, mnemonic, flow, indirect, far] of table) {
    const [row] = await rows(Buffer.from(hex, "hex"));
    assert.deepEqual(
      [row.mnemonic, row.flow, row.indirect, row.far, row.length],
      [mnemonic, flow, indirect, far, hex.length / 2],
      `${hex}: ${row.text}`,
    );
  }
});

test("the record: addresses and branch targets at an origin, across the 64 KiB wrap", async () => {
  const cases = [
    // [bytes, origin, address of the branch (after a nop), targetAddress, displacement, target]
    ["90E81000", 0x100, 0x101, 0x114, 0x10, null], // bsr.w past the data
    ["90E8FDFF", 0x100, 0x101, 0x101, -3, 1], // bsr.w to itself
    ["90EB20", 0xffe0, 0xffe1, 0x0003, 0x20, null], // bra.s wraps at 16 bits
    ["90EB20", 0x10ffe0, 0x10ffe1, 0x100003, 0x20, null], // the bits above are kept
    ["9066E900000100", 0xffe0, 0xffe1, 0x1ffe7, 0x10000, null], // under 66, 32 bits
    ["907400", 0, 1, 3, 0, null], // a target at the end of the data is outside it
    ["907400C3", 0, 1, 3, 0, 3],
  ];
  for (const [hex, origin, address, targetAddress, displacement, target] of cases) {
    const all = [...(await rows(Buffer.from(hex, "hex"), { origin }))];
    assert.equal(all[0].address, origin, hex);
    const row = all[1];
    assert.deepEqual(
      [row.address, row.targetAddress, row.displacement, row.target],
      [address, targetAddress, displacement, target],
      `${hex} at ${origin.toString(16)}: ${row.text}`,
    );
    assert.equal(all[0].targetAddress, null);
    assert.equal(all[0].displacement, null);
  }
  // From a start, at an origin: the address is the origin plus the offset in the data; the
  // two as options or as arguments.
  const code = Buffer.from("9090E80000", "hex");
  for (const made of [rows(code, { start: 2, origin: 0x100 }), rows(code, 2, 0x100)]) {
    const [from] = await made;
    assert.deepEqual([from.offset, from.address, from.targetAddress], [2, 0x102, 0x105]);
  }
  const [atZero] = await rows(code, 1);
  assert.deepEqual([atZero.offset, atZero.address], [1, 1]);
});

test("the record: operands that the text leaves out, and each kind's fields", async () => {
  const cases = [
    // [bytes, text, [kind, text, shown, the kind's field] for each operand]
    ["91", "exg", [["register", "C", false, "C"], ["register", "A", false, "A"]]],
    ["0FA5C8", "shld.w C,A", [["register", "Cl", false, "Cl"], ["register", "C", true, "C"], ["register", "A", true, "A"]]],
    ["0FADC8", "shrd.w C,A", [["register", "Cl", false, "Cl"], ["register", "C", true, "C"], ["register", "A", true, "A"]]],
    ["6BC005", "muls.w #$5,A", [["immediate", "#$5", true, 5], ["register", "A", false, "A"], ["register", "A", true, "A"]]],
    ["D40A", "aam", [["immediate", "#$a", false, 10]]],
    ["D508", "aad", [["immediate", "#$8", false, 8]]],
  ];
  const field = (operand) =>
    ({ register: operand.register, immediate: operand.value, memory: operand.displacement })[operand.kind];
  for (const [hex, text, operands] of cases) {
    const [row] = await rows(Buffer.from(hex, "hex"));
    assert.equal(row.text, text, hex);
    assert.deepEqual(
      row.operands.map((operand) => [operand.kind, operand.text, operand.shown, field(operand)]),
      operands,
      hex,
    );
  }
  // A memory operand's fields, prefixes, a far pointer, an immediate's size.
  const [memory] = await rows(Buffer.from("268B4008", "hex"));
  assert.deepEqual(memory.prefixes, {
    segment: "es",
    lock: false,
    repeat: null,
    operandSize: false,
    addressSize: false,
  });
  const [locked] = await rows(Buffer.from("F00100", "hex"));
  assert.equal(locked.prefixes.lock, true, locked.text);
  const [source] = memory.operands;
  assert.deepEqual(
    [source.kind, source.base, source.index, source.scale, source.displacement, source.displacementSize, source.absolute],
    ["memory", "B", "Si", 1, 8, 1, false],
  );
  const [far] = await rows(Buffer.from("EA78563412", "hex"));
  assert.deepEqual([far.operands[0].kind, far.operands[0].segment, far.operands[0].offset], ["far", 0x1234, 0x5678]);
  const [repeated] = await rows(Buffer.from("F3A4", "hex"));
  assert.equal(repeated.prefixes.repeat, "rep");
  const [wide] = await rows(Buffer.from("66B878563412", "hex"));
  assert.deepEqual([wide.operandSize, wide.prefixes.operandSize, wide.operands[0].value, wide.operands[0].size], [4, true, 0x12345678, 4]);
  // Fields are read-only, and a row shows them all.
  assert.throws(() => {
    wide.text = "x";
  }, TypeError);
  assert.equal(JSON.parse(JSON.stringify(wide)).mnemonic, "move");
});

test("rows of a file by its path or a FileHandle: the rows of its bytes, in windows", async () => {
  const { open } = await import("node:fs/promises");
  const file = join(dir, "rows-file.bin");
  // Longer than a window (1 MiB), with a run of prefixes across the first window's end and one
  // longer than a window.
  const bytes = Buffer.concat([
    codeLikeBytes((1 << 20) - 3000, 83),
    Buffer.alloc(6000, 0x26),
    codeLikeBytes(600 << 10, 87),
    Buffer.alloc(1536 << 10, 0x66),
    codeLikeBytes(300 << 10, 89),
  ]);
  writeFileSync(file, bytes);
  const expected = plainRows([...(await rows(bytes, { origin: 0x100 }))]);
  const byPath = plainRows([...(await rows(file, { origin: 0x100 }))]);
  assert.equal(byPath.length, expected.length);
  for (let i = 0; i < expected.length; i++)
    if (JSON.stringify(byPath[i]) !== JSON.stringify(expected[i]))
      assert.deepEqual(byPath[i], expected[i], `row ${i}`);
  const handle = await open(file);
  try {
    const start = (1 << 20) + 12345;
    const fromHandle = plainRows([...(await rows(handle, { start }))]);
    assert.deepEqual(fromHandle, plainRows([...(await rows(bytes, { start }))]));
    await handle.stat(); // still open: the caller's
  } finally {
    await handle.close();
  }
  await assert.rejects(() => rows(join(dir, "none.bin")), { code: "ENOENT" });
  await assert.rejects(() => rows(dir), { code: "EISDIR" });
  await assert.rejects(() => rows(file, { start: bytes.length + 1 }), { name: "RangeError" });
});

test("rows of a file in flat memory: the module's memory holds a window, not the file", async () => {
  const { sharedEngine } = await import(join(project, "node_modules", "vorn", "core.js"));
  const file = join(dir, "rows-zeros.bin");
  const size = 48 << 20;
  writeFileSync(file, Buffer.alloc(size));
  const engine = await sharedEngine();
  const before = engine.heap.length;
  let n = 0;
  let last = null;
  for (const row of await rows(file)) {
    n++;
    last = row;
  }
  assert.equal(n, size / 2);
  assert.deepEqual([last.offset, last.line], [size - 2, "ffff 0000 add.b Al,(B,Si)"]);
  const grown = engine.heap.length - before;
  assert.ok(grown < 8 << 20, `the module's memory grew by ${grown} bytes for a file of ${size}`);
});

test("rows of a file past 4 GiB: offsets, positions and targets of the whole file", async () => {
  const { closeSync, ftruncateSync, openSync, writeSync: write } = await import("node:fs");
  const file = join(dir, "rows-sparse.bin");
  const at = 4 * 2 ** 30 + 3 * 65536; // a multiple of 64 KiB past 4 GiB
  const chunk = codeLikeBytes(65536, 97);
  const fd = openSync(file, "w");
  try {
    ftruncateSync(fd, at + 2 * 65536);
    write(fd, chunk, 0, chunk.length, at);
  } finally {
    closeSync(fd);
  }
  const got = [];
  for (const row of await rows(file, { start: at, origin: 0x100 })) {
    got.push(row.toJSON());
    if (got.length === 2000) break;
  }
  const alone = [...(await rows(chunk, { origin: 0x100 + at }))].slice(0, 2000);
  // The same rows but for the offsets (and the targets, which may fall outside the chunk).
  const shifted = (row, by) => ({ ...row, offset: row.offset - by, target: undefined });
  assert.deepEqual(
    got.map((row) => shifted(row, at)),
    alone.map((row) => shifted(row.toJSON(), 0)),
  );
  alone.forEach((row, i) => {
    if (row.target !== null) assert.equal(got[i].target, row.target + at, got[i].line);
  });
  assert.ok(got.some((row) => row.target !== null && row.target > 2 ** 32));
});

test("rows is lazy, and its copy of the data is its own", async () => {
  const bytes = Buffer.alloc(64 << 20, 0x90); // 64 M rows of nop
  const iterator = await rows(bytes, { start: 1000 });
  bytes.fill(0xf8); // changes nothing the iterator lists
  const first = iterator.next().value;
  assert.deepEqual(
    { offset: first.offset, length: first.length, text: first.text, line: first.line },
    { offset: 1000, length: 1, text: "nop", line: "03e9 90 nop " },
  );
  let n = 0;
  for (const row of iterator) {
    if (++n === 3) {
      assert.equal(row.offset, 1003);
      break;
    }
  }
  assert.deepEqual(iterator.next(), { done: true, value: undefined }, "done after break");
  assert.equal(iterator[Symbol.iterator](), iterator);
});

test("version is the core's, the project's and the package's", async () => {
  const v = await version();
  assert.equal(v, env.version);
  const manifest = JSON.parse(readFileSync(join(env.packageDir, "package.json"), "utf8"));
  assert.equal(manifest.version, v);
});

test("bad arguments: a TypeError naming the argument, a RangeError for a bad start", async () => {
  const bytes = new Uint8Array([0x90, 0x90]);
  const typeErrors = [
    [() => list("90 90"), /list: data must be a Uint8Array, a Buffer or an ArrayBuffer, not str/],
    [() => list([0x90]), /list: data must be/],
    [() => list(), /list: data must be .* not undefined/],
    [() => list(bytes, 1), /list: options must be an object/],
    [() => list(bytes, { terminal: "yes" }), /list: options\.terminal must be a boolean/],
    [() => list(bytes, { termnal: true }), /list: unknown option "termnal"/],
    [() => rows(null), /rows: data must be .* not null/],
    [() => rows(bytes, { start: "1" }), /rows: options\.start must be a number/],
    [() => rows(bytes, { origin: 256n }), /rows: options\.origin must be a number/],
    [() => rows(bytes, { begin: 0 }), /rows: unknown option "begin"/],
    [() => rows(bytes, 0, "256"), /rows: options\.origin must be a number/],
    [() => listFile(42, process.stdout), /listFile: path must be a string, a Buffer or a URL/],
    [() => listFile(env.sample, {}), /listFile: writable must be a writable stream/],
    [() => listFile(env.sample, process.stdout, { end: 1 }), /listFile: options\.end must be/],
  ];
  for (const [call, message] of typeErrors)
    await assert.rejects(call, { name: "TypeError", message });
  const rangeErrors = [
    [{ start: 3 }, /rows: options\.start \(3\) is past the end of the data \(2 bytes\)/],
    [{ start: -1 }, /rows: options\.start must be a whole number from 0, not -1/],
    [{ start: 0.5 }, /whole number/],
    [{ start: NaN }, /whole number/],
    [{ origin: -1 }, /rows: options\.origin must be a whole number from 0, not -1/],
    [{ origin: 2 ** 64 }, /options\.origin must be a whole number/],
  ];
  for (const [options, message] of rangeErrors)
    await assert.rejects(() => rows(bytes, options), { name: "RangeError", message });
});

// The descriptors this process has open, to see that nothing is left open.
function openDescriptors() {
  return readdirSync("/proc/self/fd").length;
}

test("listFile streams what vorn writes, to a file and to a slow stream", async () => {
  const path = join(dir, "listfile.bin");
  writeFileSync(path, codeLikeBytes(3 << 20, 31));
  const native = (await run(env.vorn, [path])).stdout;
  const before = openDescriptors();

  const out = join(dir, "listfile.lst");
  await listFile(path, createWriteStream(out));
  assert.ok(readFileSync(out).equals(native), "to a file stream, ended by listFile");

  // A writable that takes a block only every few milliseconds, and asks to wait beyond 64 KiB:
  // what it holds unwritten stays within the thread's window of blocks.
  const chunks = [];
  let mostBuffered = 0;
  const slow = new Writable({
    highWaterMark: 64 * 1024,
    write(chunk, _encoding, done) {
      mostBuffered = Math.max(mostBuffered, slow.writableLength);
      chunks.push(Buffer.from(chunk));
      setTimeout(done, 1);
    },
  });
  await listFile(path, slow, { end: false });
  assert.ok(!slow.writableEnded, "end: false leaves the stream open");
  assert.ok(Buffer.concat(chunks).equals(native), "to a slow stream");
  assert.ok(mostBuffered <= 6 * 128 * 1024, `the stream held ${mostBuffered} bytes at once`);

  const terminal = Buffer.from(await list(readFileSync(path), { terminal: true, utf8: true }));
  const forms = [];
  await listFile(
    path,
    new Writable({ write: (chunk, _e, done) => (forms.push(Buffer.from(chunk)), done()) }),
    { terminal: true, utf8: true },
  );
  assert.ok(Buffer.concat(forms).equals(terminal), "the terminal form");
  assert.equal(openDescriptors(), before, "no descriptor left open");
});

test("listFile rejects with the system's errors, and leaves nothing open", async () => {
  const before = openDescriptors();
  const sink = () => new Writable({ write: (_c, _e, done) => done() });
  const missing = join(dir, "missing.com");
  await assert.rejects(() => listFile(missing, sink()), { code: "ENOENT", syscall: "open" });
  await assert.rejects(() => listFile(dir, sink()), { code: "EISDIR" });
  await assert.rejects(() => listFile("/proc/self/mem", sink()), { code: "EIO", syscall: "read" });
  // A stream that fails part way: its error, and the listing thread stopped.
  const path = join(dir, "failing.bin");
  writeFileSync(path, randomBytes(2 << 20, 37));
  let taken = 0;
  const failing = new Writable({
    write(_chunk, _encoding, done) {
      done(++taken === 3 ? Object.assign(new Error("disk gone"), { code: "EIO" }) : null);
    },
  });
  failing.on("error", () => {});
  await assert.rejects(() => listFile(path, failing), { message: "disk gone" });
  assert.equal(openDescriptors(), before, "no descriptor left open");
});

// listFile's failures in a process of their own, which must live on: each case's outcome is
// printed after the stream has had every tick to emit what it still would (a file stream's
// 'error' comes a tick after the failed write's callback, then its 'close').
const ODD_WRITERS = `
import { once } from "node:events";
import { createWriteStream } from "node:fs";
import { listFile } from "vorn";

const [small, large] = process.argv.slice(2);
// An object with WritableLike's methods alone: no callback, no 'finish'.
function like({ throwAt = 0, falseEvery = 0, failAt = 0 } = {}) {
  const listeners = {};
  const writer = {
    chunks: [], ended: 0,
    write(chunk, callback) {
      writer.chunks.push(Buffer.from(chunk));
      if (writer.chunks.length === throwAt) throw new Error("write threw");
      // Such a writer's callback may never come: listFile cannot wait for it, but an error
      // that it reports while the listing goes on rejects.
      if (writer.chunks.length === failAt) callback(new Error("called back"));
      if (falseEvery && writer.chunks.length % falseEvery === 0) {
        setTimeout(() => (listeners.drain ?? []).forEach((f) => f()), 2);
        return false;
      }
      return true;
    },
    end() { writer.ended++; },
    on(event, f) { (listeners[event] ??= []).push(f); },
    off(event, f) { listeners[event] = (listeners[event] ?? []).filter((g) => g !== f); },
  };
  return writer;
}
async function outcome(call) {
  try {
    await call();
    return { resolved: true };
  } catch (error) {
    return { rejected: error.code ?? error.message };
  }
}
const results = {};
for (const [name, input] of [["small", small], ["large", large]]) {
  for (const end of [true, false]) {
    const full = createWriteStream("/dev/full");
    results[\`full \${name} end \${end}\`] = await outcome(() => listFile(input, full, { end }));
    if (!full.closed) await once(full, "close");
  }
  for (const [shape, options] of [["plain", {}], ["false", { falseEvery: 3 }]]) {
    const writer = like(options);
    const got = await outcome(() => listFile(input, writer));
    results[\`like \${shape} \${name}\`] = { ...got, bytes: Buffer.concat(writer.chunks).toString("base64"), ended: writer.ended };
  }
  for (const at of [1, 3]) {
    results[\`throws \${at} \${name}\`] = await outcome(() => listFile(input, like({ throwAt: at })));
    results[\`calls back \${at} \${name}\`] = await outcome(() => listFile(input, like({ failAt: at })));
  }
}
await new Promise((resolve) => setTimeout(resolve, 20));
console.log(JSON.stringify(results));
`;

test("listFile to a full device, to writers that throw, to WritableLike objects", async () => {
  const large = join(dir, "odd-writers.bin");
  writeFileSync(large, codeLikeBytes(2 << 20, 43));
  const script = join(project, "odd-writers.mjs");
  writeFileSync(script, ODD_WRITERS);
  const child = await run(process.execPath, [script, env.sample, large]);
  assert.equal(child.status, 0, `the process ended: ${child.stderr}`);
  assert.equal(child.stderr.toString(), "");
  const results = JSON.parse(child.stdout.toString());
  const listings = {
    small: (await run(env.vorn, [env.sample])).stdout,
    large: (await run(env.vorn, [large])).stdout,
  };
  for (const name of ["small", "large"]) {
    for (const end of [true, false])
      assert.deepEqual(results[`full ${name} end ${end}`], { rejected: "ENOSPC" }, `${name}`);
    for (const shape of ["plain", "false"]) {
      const got = results[`like ${shape} ${name}`];
      assert.deepEqual([got.resolved, got.ended], [true, 1], `like ${shape} ${name}`);
      assert.ok(Buffer.from(got.bytes, "base64").equals(listings[name]), `like ${shape} ${name}`);
    }
    // A small file's listing is one block: a failure at the third cannot come.
    for (const at of [1, 3]) {
      const fails = at === 1 || name === "large";
      assert.deepEqual(
        results[`throws ${at} ${name}`],
        fails ? { rejected: "write threw" } : { resolved: true },
        `throws at ${at}, ${name}`,
      );
      assert.deepEqual(
        results[`calls back ${at} ${name}`],
        fails ? { rejected: "called back" } : { resolved: true },
        `calls back an error at ${at}, ${name}`,
      );
    }
  }
});

test("a listing of 50 MB from many blocks: list's result holds no more than itself", async () => {
  const bytes = randomBytes(4 << 20, 41);
  const listed = await list(bytes);
  assert.equal(listed.buffer.byteLength, listed.length);
  assert.ok(listed.length > 40 << 20);
});
