// The page's composition of a row (renderCells of web/terminal.js) against the C++ one that the
// Windows console sink and the native tests use (vorn::compose_screen, through screen_rows):
// the same listings in the terminal form, row by row.
//   SCREEN_ROWS=<screen_rows> SAMPLE=<hello.com> SCRATCH=<folder> node --test terminal_rows.test.mjs
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { renderCells } from "../../web/terminal.js";

const scratch = process.env.SCRATCH;
mkdirSync(scratch, { recursive: true });

function seeded(size, seed) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    bytes[i] = seed >>> 16;
  }
  return bytes;
}

const repeat = (byte, count) => new Array(count).fill(byte);
const inputs = {
  "random.bin": seeded(20000, 5),
  // Echoes shorter than the room before the text, of 26 to 34 columns, and prefix runs wider
  // than any row: padded, overwritten, and left to show after the text.
  "echoes.bin": Uint8Array.from([
    0x90, 0x8b, 0x46, 0xfe, 0xd6,
    0x66, 0x67, 0xc7, 0x80, 0x78, 0x56, 0x34, 0x12, 0xef, 0xbe, 0xad, 0xde,
    0x26, 0x66, 0x67, 0xc7, 0x80, 0x78, 0x56, 0x34, 0x12, 0xef, 0xbe, 0xad, 0xde,
    0x26, 0x26, 0x66, 0x67, 0xc7, 0x80, 0x78, 0x56, 0x34, 0x12, 0xef, 0xbe, 0xad, 0xde,
    0xf3, 0x26, 0x26, 0x66, 0x67, 0x81, 0x80, 0x78, 0x56, 0x34, 0x12, 0xef, 0xbe, 0xad, 0xde,
    ...repeat(0x26, 20), 0x90, ...repeat(0xf3, 12), 0xa4, ...repeat(0x26, 150), 0x90,
    0x0f, 0x00, 0xf8, 0xea, 0x78, 0x56, 0x34, 0x12,
  ]),
};
const files = [process.env.SAMPLE];
for (const [name, bytes] of Object.entries(inputs)) {
  writeFileSync(join(scratch, name), bytes);
  files.push(join(scratch, name));
}
execFileSync(process.env.SCREEN_ROWS, [scratch, ...files]);

const cells = new Uint32Array(4096);
const decoder = new TextDecoder();

for (const file of files) {
  const name = file.slice(file.lastIndexOf("/") + 1);
  test(`${name}: the page composes every row as the C++ composition does`, () => {
    const listing = readFileSync(join(scratch, name + ".terminal"));
    const expected = decoder.decode(readFileSync(join(scratch, name + ".screen"))).split("\n");
    expected.pop(); // after the last line end
    const rows = [];
    let moves = 0;
    for (let start = 0; start < listing.length; ) {
      let end = listing.indexOf(0x0a, start);
      if (end < 0) end = listing.length;
      for (let i = start; i < end; i++) moves += listing[i] === 0x1b;
      const width = renderCells(listing, start, end, cells, null);
      rows.push(String.fromCodePoint(...cells.subarray(0, width)));
      start = end + 1;
    }
    assert.ok(moves > 0, "the listing has moves to the text column");
    assert.equal(rows.length, expected.length);
    for (let i = 0; i < rows.length; i++) assert.equal(rows[i], expected[i], `row ${i + 1}`);
  });
}
