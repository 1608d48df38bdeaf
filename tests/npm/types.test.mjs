// index.d.ts checked by TypeScript (Debian's node-typescript): a program that uses every call
// and every field compiles with tsc --noEmit --strict, against the installed package, with
// the standard library's types alone (no Node or DOM types needed); a wrong use does not.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { project, run } from "./support.mjs";

const tsc = spawnSync("tsc", ["--version"]).status === 0;
const skip = tsc ? false : "tsc is not installed (Debian: node-typescript): no types are checked";

const USES = `
import { list, listFile, rows, version } from "vorn";
import type { Flow, ListOptions, Prefixes, Row, RowFields, Rows, WritableLike } from "vorn";

async function main(out: WritableLike): Promise<void> {
  const code = new Uint8Array([0x26, 0x8b, 0x47, 0x08, 0xcd, 0x21]);
  const options: ListOptions = { terminal: false, utf8: true, rowsOnly: false };
  const listing: Uint8Array = await list(code, options);
  const fromBuffer: Uint8Array = await list(code.buffer);
  const fromView: Uint8Array = await list(new DataView(code.buffer));
  const all: Rows = await rows(code, { start: 0 });
  for (const row of all) {
    const fields: [number, number, number | null, string, string, string, number | null] = [
      row.offset, row.length, row.position, row.echo, row.text, row.line, row.target,
    ];
    void fields;
  }
  const first: IteratorResult<Row, undefined> = (await rows(code, { start: 4, origin: 0x100 })).next();
  const positional: Rows = await rows(code, 4, 0x100);
  void positional;
  if (!first.done) void first.value.text.toUpperCase();
  // The record: every field, and each operand by its kind.
  for (const row of await rows("prog.com")) {
    const record: [string, string, number, Flow, boolean, boolean, number, number | null, number | null] = [
      row.mnemonic, row.suffix, row.operandSize, row.flow, row.indirect, row.far, row.address,
      row.targetAddress, row.displacement,
    ];
    const p: Prefixes = row.prefixes;
    const prefixes: [string | null, boolean, "rep" | "repnz" | null, boolean, boolean] = [
      p.segment, p.lock, p.repeat, p.operandSize, p.addressSize,
    ];
    for (const operand of row.operands) {
      const common: [string, number, boolean] = [operand.text, operand.size, operand.shown];
      if (operand.kind === "register") void operand.register.toUpperCase();
      else if (operand.kind === "memory")
        void [operand.segment, operand.base, operand.index, operand.scale, operand.displacement,
              operand.displacementSize, operand.absolute];
      else if (operand.kind === "immediate") void (operand.value + 1);
      else if (operand.kind === "relative") void (operand.displacement + 1);
      else void (operand.segment + operand.offset);
      void common;
    }
    const plain: RowFields = row.toJSON();
    void [record, prefixes, plain];
  }
  await listFile("prog.com", out, { terminal: true, end: false });
  const v: string = await version();
  void [listing, fromBuffer, fromView, v];
}
void main;
`;

const MISUSES = [
  ['await list("90");', "a string for data"],
  ["await list(new Uint8Array(1), { terminal: 1 });", "a number for a flag"],
  ["await rows(new Uint8Array(1), { begin: 0 });", "an unknown option"],
  ["const n: number = (await rows(new Uint8Array(1)).next()).value.target;", "target may be null"],
  ["const s: string = await version;", "version is a call"],
  ["await rows(new Uint8Array(1), { origin: '256' });", "a string for the origin"],
  ["for (const r of await rows(new Uint8Array(1))) { const n: number = r.targetAddress; }", "targetAddress may be null"],
  ["for (const r of await rows(new Uint8Array(1))) { const v = r.operands[0].value; }", "value is an immediate's only"],
  ["for (const r of await rows(new Uint8Array(1))) { const f: 'jmp' = r.flow; }", "flow is one of seven"],
  ["for (const r of await rows(new Uint8Array(1))) { r.mnemonic = 'x'; }", "fields are read-only"],
];

// `.mts` is an ES module; `.ts` in the scratch project (a package.json without "type", as
// `npm init` makes it) is CommonJS, whose imports of "vorn" become require() calls.
function check(dir, name, source, extension = ".mts") {
  const file = join(dir, `${name}${extension}`);
  writeFileSync(file, source);
  return run("tsc", [
    "--noEmit", "--strict", "--target", "es2020", "--lib", "es2020",
    "--module", "node16", "--moduleResolution", "node16", file,
  ], { cwd: project });
}

test("a program using every call compiles with tsc --strict", { skip }, async () => {
  const checked = await check(project, "uses", USES);
  assert.equal(checked.status, 0, checked.stdout.toString() + checked.stderr.toString());
});

test("the same program compiles as CommonJS, against the require entry's types", { skip }, async () => {
  const checked = await check(project, "uses-commonjs", USES, ".ts");
  assert.equal(checked.status, 0, checked.stdout.toString() + checked.stderr.toString());
});

test("wrong uses are type errors", { skip }, async () => {
  for (const [index, [line, what]] of MISUSES.entries()) {
    const source =
      `import { list, rows, version } from "vorn";\n` +
      `async function f() {\n  ${line}\n}\nvoid f;\n`;
    for (const extension of [".mts", ".ts"]) {
      const checked = await check(project, `misuse${index}`, source, extension);
      assert.notEqual(checked.status, 0, `${what} compiled (${extension})`);
      assert.match(checked.stdout.toString(), /error TS\d+/, what);
      assert.doesNotMatch(checked.stdout.toString(), /TS1479/, "the CommonJS types found");
    }
  }
});
