// The JavaScript examples of docs/javascript.md run as they stand, in the project
// that has the package installed, on a prog.com that is samples/hello.com.
import assert from "node:assert/strict";
import { copyFileSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { apiDump, dumpedRows, env, project, run } from "./support.mjs";

const readme = fileURLToPath(new URL("../../docs/javascript.md", import.meta.url));

test("the guide's example runs and prints what it says", async () => {
  const text = readFileSync(readme, "utf8");
  const section = text.slice(text.indexOf("# vorn for JavaScript"));
  const example = /```js\n([\s\S]*?)```/.exec(section)[1];
  writeFileSync(join(project, "readme-example.mjs"), example);
  copyFileSync(env.sample, join(project, "prog.com"));
  const ran = await run("node", ["readme-example.mjs"], { cwd: project });
  assert.equal(ran.status, 0, ran.stderr.toString());
  const native = (await run(env.vorn, [env.sample])).stdout;
  const out = ran.stdout;
  assert.equal(out.indexOf(native) >= 0, true, "listFile wrote the command's listing");
  // The rows of the example's bytes, as the C API gives them, printed as console.log prints them.
  const code = /new Uint8Array\(\[([^\]]*)\]\)/.exec(example)[1].split(",").map(Number);
  const codeFile = join(project, "readme-code.bin");
  writeFileSync(codeFile, Uint8Array.from(code));
  const rows = dumpedRows((await apiDump("rows", 0, [codeFile]))[0]);
  assert.ok(rows.length > 1);
  const printed = rows.map((row) =>
    [row.offset, row.length, row.position, row.echo, row.text, row.line, row.target]
      .map(String)
      .join(" "),
  );
  const lines = out.toString("latin1").split("\n");
  assert.deepEqual(lines.slice(0, rows.length), printed);
  assert.equal(lines.at(-2), env.version);
});

test("the JavaScript example with the record: the DOS calls and call targets it says", async () => {
  const text = readFileSync(readme, "utf8");
  const section = text.slice(text.indexOf("# vorn for JavaScript"));
  const second = /```js\n[\s\S]*?```[\s\S]*?```js\n([\s\S]*?)```\n\n(prints [^\n]*(?:\n[^\n]+)*)/;
  const [, example, after] = second.exec(section);
  writeFileSync(join(project, "readme-record.mjs"), example);
  const ran = await run("node", ["readme-record.mjs"], { cwd: project });
  assert.equal(ran.status, 0, ran.stderr.toString());
  const said = [...after.matchAll(/`([^`]+)`/g)].map((match) => match[1]);
  assert.ok(said.length >= 3, after);
  assert.deepEqual(ran.stdout.toString().trim().split("\n"), said);
});

