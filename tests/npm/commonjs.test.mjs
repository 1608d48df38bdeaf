// The package through require(), as Node before 20.19 has it: a CommonJS program in the
// scratch project (whose package.json has no "type") run with require(esm) turned off, where
// Node has it, gets index.cjs and the same results as the ES module gives.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { codeLikeBytes, env, importVorn, project, run, scratchDir } from "./support.mjs";

const esm = await importVorn();

// Node from 20.19 (and 22.12) requires ES modules unless told not to; older Node cannot.
const NO_REQUIRE_ESM = ["--no-experimental-require-module"];
const oldNode =
  spawnSync(process.execPath, [...NO_REQUIRE_ESM, "-e", "0"]).status === 0 ? NO_REQUIRE_ESM : [];

const PROGRAM = `
const { list, rows, listFile, version } = require("vorn");
const { createWriteStream, readFileSync } = require("node:fs");

(async () => {
  const [input, output] = process.argv.slice(2);
  const bytes = readFileSync(input);
  const report = { entry: require.resolve("vorn"), version: await version() };
  report.list = Buffer.from(await list(bytes)).toString("base64");
  report.terminal = Buffer.from(await list(bytes, { terminal: true, utf8: true })).toString("base64");
  report.rows = [...(await rows(bytes, { start: 7 }))];
  await listFile(input, createWriteStream(output));
  const errors = [];
  for (const call of [() => list("90"), () => rows(bytes, { start: -1 }), () => listFile(input + ".none", process.stdout)]) {
    try {
      await call();
      errors.push("resolved");
    } catch (error) {
      errors.push(\`\${error.constructor.name} \${error.code ?? ""}\`);
    }
  }
  report.errors = errors;
  console.log(JSON.stringify(report));
})();
`;

test("require() of the package without require(esm): index.cjs, the ES module's results", async () => {
  const dir = scratchDir("commonjs");
  const input = join(dir, "input.com");
  const bytes = codeLikeBytes(300 << 10, 47);
  writeFileSync(input, bytes);
  const program = join(project, "commonjs-uses.js"); // CommonJS: the project has no "type"
  writeFileSync(program, PROGRAM);
  const output = join(dir, "listed.lst");
  const child = await run(process.execPath, [...oldNode, program, input, output]);
  assert.equal(child.status, 0, child.stderr.toString());
  const report = JSON.parse(child.stdout.toString());
  assert.equal(report.entry, join(project, "node_modules", "vorn", "index.cjs"));
  assert.equal(report.version, env.version);
  assert.ok(Buffer.from(report.list, "base64").equals(Buffer.from(await esm.list(bytes))));
  const terminal = Buffer.from(await esm.list(bytes, { terminal: true, utf8: true }));
  assert.ok(Buffer.from(report.terminal, "base64").equals(terminal), "the terminal form");
  assert.deepEqual(report.rows, JSON.parse(JSON.stringify([...(await esm.rows(bytes, { start: 7 }))])));
  assert.ok(readFileSync(output).equals((await run(env.vorn, [input])).stdout), "listFile");
  assert.deepEqual(report.errors, ["TypeError ", "RangeError ", "Error ENOENT"]);
});

test("without require(esm), the ES module itself cannot be required: the test sees old Node", {
  skip: oldNode.length === 0 ? false : "this Node cannot require ES modules at all",
}, async () => {
  const child = await run(process.execPath, [
    ...oldNode, "-e", `require(${JSON.stringify(join(project, "node_modules", "vorn", "index.js"))})`,
  ]);
  assert.notEqual(child.status, 0);
  assert.match(child.stderr.toString(), /ERR_REQUIRE_ESM/);
});
