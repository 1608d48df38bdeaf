// A 5 GiB sparse file listed to the end by the installed command: past 4 GiB (where a 32-bit
// count would wrap) the positions still wrap at 16 bits, the last rows are right, and the
// process's memory stays flat while some 75 GB of listing go through a pipe.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { closeSync, ftruncateSync, openSync, readFileSync } from "node:fs";
import { writeFileSync, writeSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { closed, codeLikeBytes, env, installedVorn, run, scratchDir } from "./support.mjs";

const GiB = 2 ** 30;
const chunk = 65536; // positions repeat every 64 KiB

// The rows that are not of a zero pair, whose run fills everything else.
const ZERO_ROW = "add.b Al,(B,Si)";
function markedLines(text) {
  return text.split("\n").filter((line) => !line.includes(ZERO_ROW));
}

function memory(pid) {
  try {
    const status = readFileSync(`/proc/${pid}/status`, "latin1");
    const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+) kB`).exec(status)?.[1] ?? 0);
    return { rss: field("VmRSS"), peak: field("VmHWM") };
  } catch {
    return null; // ended
  }
}

test("a 5 GiB sparse file, to the end, in flat memory", { timeout: 540000 }, async () => {
  const dir = scratchDir("large");
  // Two chunks of 64 KiB with code in them, the rest holes: one just past 4 GiB, one at the end.
  const first = Buffer.alloc(chunk);
  first.set([0xf8, 0xf8, 0xcd, 0x21], 0x1230); // whole rows, so that the zero pairs stay aligned
  const last = Buffer.alloc(chunk);
  last.set(codeLikeBytes(8192, 53), chunk - 8192);
  const size = 5 * GiB;
  const path = join(dir, "sparse.bin");
  const fd = openSync(path, "w");
  try {
    ftruncateSync(fd, size);
    writeSync(fd, first, 0, chunk, 4 * GiB);
    writeSync(fd, last, 0, chunk, size - chunk);
  } finally {
    closeSync(fd);
  }
  // Both chunks start at a multiple of 64 KiB after zero pairs only: listed alone, one after
  // the other, they give the rows and positions that the whole file gives there.
  const small = join(dir, "chunks.bin");
  writeFileSync(small, Buffer.concat([first, last]));
  const expected = markedLines((await run(env.vorn, [small])).stdout.toString("latin1"));
  assert.ok(expected.some((line) => line.startsWith("1231 F8 clc")));

  const filter = spawn("grep", ["-a", "-v", "-F", ZERO_ROW], {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, LC_ALL: "C" },
  });
  // Either may close first: both ends are awaited from the moment each child is made.
  const filterClosed = closed(filter);
  const kept = [];
  filter.stdout.on("data", (data) => kept.push(data));
  const vorn = spawn(installedVorn, [path], { stdio: ["ignore", filter.stdin, "pipe"] });
  const vornClosed = closed(vorn);
  filter.stdin.destroy(); // the command holds the pipe's writing end now
  const errors = [];
  vorn.stderr.on("data", (data) => errors.push(data));
  const samples = [];
  const poll = setInterval(() => {
    const seen = memory(vorn.pid);
    if (seen !== null) samples.push(seen);
  }, 250);
  const stopPolling = () => clearInterval(poll);
  vornClosed.then(stopPolling, stopPolling); // the command's pid is not its own once it has gone
  let ended;
  try {
    ended = await Promise.all([vornClosed, filterClosed]);
  } finally {
    stopPolling();
  }
  const [listed, filtered] = ended;
  assert.equal(Buffer.concat(errors).toString(), "", "standard error");
  assert.deepEqual(listed, { status: 0, signal: null }, "the command's end");
  assert.deepEqual(filtered, { status: 0, signal: null }, "grep's end");
  assert.deepEqual(markedLines(Buffer.concat(kept).toString("latin1")), expected);

  // Memory: the peak stays far below any part of the input, and does not grow from the first
  // tenth of the run to its end (beyond what Node's collector may take for its heaps: 24 MB,
  // where 75 GB of listing went through).
  assert.ok(samples.length > 10, `only ${samples.length} memory samples`);
  const early = samples[Math.floor(samples.length / 10)];
  const peak = Math.max(...samples.map((sample) => sample.peak));
  const seen = samples.filter((_, i) => i % Math.ceil(samples.length / 12) === 0);
  const profile = seen.map((sample) => `${sample.rss}/${sample.peak}`).join(" ");
  assert.ok(peak < 160 * 1024, `peak resident memory ${peak} kB (rss/peak kB: ${profile})`);
  assert.ok(peak - early.peak < 24 * 1024, `grew from ${early.peak} kB to ${peak} kB: ${profile}`);
});
