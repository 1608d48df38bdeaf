// The package in a page, as a bundler makes it: esbuild (Debian: esbuild) bundles a script
// that imports "vorn" from the installed package for the browser, and headless Chromium runs
// it from a server of the test's own, under a Content-Security-Policy that forbids every
// request. list, rows and version give what the C API and vorn give; nothing is fetched.
// Skipped without esbuild, Chromium, chromedriver or Selenium.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import {
  apiDump,
  codeLikeBytes,
  dumpedRows,
  env,
  importVorn,
  project,
  run,
  scratchDir,
} from "./support.mjs";

const esbuild = spawnSync("esbuild", ["--version"]).status === 0;
const debianPython = spawnSync("/usr/bin/python3", ["--version"]).status === 0;
const python = debianPython ? "/usr/bin/python3" : "python3"; // the one python3-selenium is for
const skip = esbuild ? false : "esbuild is not installed (Debian: esbuild): no bundle is tested";

const PAGE = `<!doctype html>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy"
      content="default-src 'none'; script-src 'self' 'wasm-unsafe-eval'">
<title>vorn</title>
<pre id="result"></pre>
<script src="bundle.js"></script>
`;

const ENTRY = (hex) => `
import { list, listFile, rows, version } from "vorn";

const violations = [];
document.addEventListener("securitypolicyviolation", (event) =>
  violations.push(event.violatedDirective),
);
const hex = "${hex}";
const input = new Uint8Array(hex.length / 2);
for (let i = 0; i < input.length; i++) input[i] = parseInt(hex.substr(2 * i, 2), 16);
const base64 = (bytes) => btoa(Array.from(bytes, (b) => String.fromCharCode(b)).join(""));

(async () => {
  const report = {};
  try {
    const listing = await list(input);
    report.listing = base64(listing);
    report.exact = listing.buffer.byteLength === listing.length;
    report.terminal = base64(await list(input.buffer, { terminal: true, utf8: true }));
    const basic = (row) => ({
      offset: row.offset, length: row.length, position: row.position, echo: row.echo,
      text: row.text, line: row.line, target: row.target,
    });
    report.rows = [...(await rows(input))].map(basic);
    report.from = [...(await rows(input, { start: 1001 }))].map(basic);
    report.records = [...(await rows(input, { origin: 0x100 }))].map((row) => row.toJSON());
    report.version = await version();
    await listFile("prog.com", { write() {}, on() {} }).then(
      () => (report.listFile = "listed"),
      (error) => (report.listFile = error.message),
    );
    await list("90").catch((error) => (report.badData = error.name));
  } catch (error) {
    report.error = String((error && error.stack) || error);
  }
  report.violations = violations;
  document.getElementById("result").textContent = JSON.stringify(report);
  document.title = "done";
})();
`;

function serve(dir) {
  const requests = [];
  const types = { "/index.html": "text/html", "/bundle.js": "text/javascript" };
  const server = createServer((request, response) => {
    requests.push(request.url);
    const type = types[request.url];
    if (type === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { "content-type": type }).end(readFileSync(join(dir, request.url)));
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, requests, port: server.address().port })),
  );
}

async function cApi(mode, number, file) {
  return (await apiDump(mode, number, [file]))[0];
}

test("bundled by esbuild for the browser, in Chromium under a strict CSP", { skip }, async (t) => {
  const dir = scratchDir("browser");
  const input = Buffer.concat([readFileSync(env.sample), codeLikeBytes(3000, 59)]);
  const inputPath = join(dir, "input.bin");
  writeFileSync(inputPath, input);
  writeFileSync(join(project, "browser-entry.js"), ENTRY(input.toString("hex")));
  const bundled = await run(
    "esbuild",
    [
      "browser-entry.js",
      "--bundle",
      "--format=iife",
      "--platform=browser",
      `--outfile=${join(dir, "bundle.js")}`,
    ],
    { cwd: project },
  );
  assert.equal(bundled.status, 0, bundled.stderr.toString());
  const bundle = readFileSync(join(dir, "bundle.js"), "utf8");
  assert.doesNotMatch(bundle, /worker_threads|node:fs/, "nothing of Node's in the bundle");
  writeFileSync(join(dir, "index.html"), PAGE);

  const { server, requests, port } = await serve(dir);
  let checked;
  try {
    const driver = fileURLToPath(new URL("browser_check.py", import.meta.url));
    checked = await run(python, [driver, `http://127.0.0.1:${port}/index.html`]);
  } finally {
    server.close();
  }
  const said = checked.stdout.toString();
  if (said.startsWith("vorn-skip:")) {
    t.skip(said.trim());
    return;
  }
  assert.equal(checked.status, 0, checked.stderr.toString());
  const report = JSON.parse(said);
  assert.equal(report.error, undefined, report.error);
  assert.deepEqual(report.violations, []);
  assert.deepEqual(requests.filter((url) => url !== "/favicon.ico"), ["/index.html", "/bundle.js"]);

  const native = (await run(env.vorn, [inputPath])).stdout;
  assert.deepEqual(Buffer.from(report.listing, "base64"), native);
  assert.equal(report.exact, true);
  assert.deepEqual(Buffer.from(report.terminal, "base64"), await cApi("list", 3, inputPath));
  assert.deepEqual(report.rows, dumpedRows(await cApi("rows", 0, inputPath)));
  assert.deepEqual(report.from, dumpedRows(await cApi("rows", 1001, inputPath)));
  // The records as Node's package gives them.
  const { rows: nodeRows } = await importVorn();
  const records = [...(await nodeRows(input, { origin: 0x100 }))].map((row) => row.toJSON());
  assert.deepEqual(report.records, JSON.parse(JSON.stringify(records)));
  assert.equal(report.version, env.version);
  assert.match(report.listFile, /listFile: files are listed under Node only/);
  assert.equal(report.badData, "TypeError");
});
