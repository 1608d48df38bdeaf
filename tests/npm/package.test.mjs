// What the tarball holds and what its package.json says: only the files the package needs, the
// project's version, the entry points, and no dependency.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { env, npmEnv, run } from "./support.mjs";

const FILES = [
  "LICENSE",
  "README.md",
  "bin/vorn.js",
  "browser.js",
  "cli.js",
  "core.js",
  "engine.js",
  "index.cjs",
  "index.d.cts",
  "index.d.ts",
  "index.js",
  "package.json",
  "parts.js",
  "wasm.js",
  "worker.js",
  "writer.js",
];

test("npm pack --dry-run lists only what the package needs, as the tarball holds", async () => {
  const packed = await run("npm", ["pack", "--dry-run", "--json", "--offline"], {
    cwd: env.packageDir,
    env: npmEnv,
  });
  assert.equal(packed.status, 0, packed.stderr.toString());
  const [report] = JSON.parse(packed.stdout.toString());
  assert.deepEqual(report.files.map((file) => file.path).sort(), FILES);
  assert.equal(report.filename, `vorn-${env.version}.tgz`);
  const listed = await run("tar", ["-tzf", env.tarball]);
  assert.equal(listed.status, 0);
  const inTarball = listed.stdout
    .toString()
    .trim()
    .split("\n")
    .map((path) => path.replace(/^package\//, ""));
  assert.deepEqual(inTarball.sort(), FILES);
  // Every module that an entry imports is among them.
  for (const file of FILES.filter((name) => name.endsWith(".js"))) {
    const source = readFileSync(join(env.packageDir, file), "utf8");
    for (const [, target] of source.matchAll(/from "(\.\.?\/[^"]+)"/g)) {
      const resolved = join(file, "..", target).replace(/^\.\//, "");
      assert.ok(FILES.includes(resolved), `${file} imports ${target}, which is not packed`);
    }
  }
});

test("package.json: name, version, licence, module type, exports, types, bin, engines", () => {
  const manifest = JSON.parse(readFileSync(join(env.packageDir, "package.json"), "utf8"));
  assert.equal(manifest.name, "vorn");
  assert.equal(manifest.version, env.version);
  assert.equal(manifest.license, "MIT");
  assert.equal(manifest.type, "module");
  assert.deepEqual(manifest.exports["."], {
    import: { types: "./index.d.ts", node: "./index.js", default: "./browser.js" },
    require: { types: "./index.d.cts", node: "./index.cjs", default: "./browser.js" },
    default: "./browser.js",
  });
  assert.equal(manifest.types, "./index.d.ts");
  assert.equal(manifest.main, "./index.cjs");
  // The CommonJS entry is index.js's code: one file that needs nothing of the package but the
  // listing thread's module, and types that say the same as the ES module's.
  const commonjs = readFileSync(join(env.packageDir, "index.cjs"), "utf8");
  assert.doesNotMatch(commonjs, /\bimport\.meta\b|^import |^export /m);
  assert.deepEqual([...commonjs.matchAll(/require\("(\.[^"]+)"\)/g)], [], "no file of the package required");
  assert.match(commonjs, /new URL\("\.\/worker\.js"/);
  assert.equal(
    readFileSync(join(env.packageDir, "index.d.cts"), "utf8"),
    readFileSync(join(env.packageDir, "index.d.ts"), "utf8"),
  );
  assert.deepEqual(manifest.bin, { vorn: "bin/vorn.js" });
  assert.equal(manifest.engines.node, ">=18");
  for (const field of ["dependencies", "peerDependencies", "optionalDependencies", "scripts"])
    assert.equal(manifest[field], undefined, `no ${field}`);
  const command = readFileSync(join(env.packageDir, "bin/vorn.js"), "utf8");
  assert.ok(command.startsWith("#!/usr/bin/env node\n"));
});

test("the browser entry imports nothing of Node's", () => {
  const seen = new Set();
  const visit = (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    const source = readFileSync(join(env.packageDir, file), "utf8");
    assert.doesNotMatch(source, /from "node:|require\(/, `${file} reaches for Node`);
    for (const [, target] of source.matchAll(/from "\.\/([^"]+)"/g)) visit(target);
  };
  visit("browser.js");
  assert.deepEqual([...seen].sort(), ["browser.js", "core.js", "engine.js", "wasm.js"]);
});
