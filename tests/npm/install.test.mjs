// The tarball installed the ordinary ways, offline: into a project folder (the other tests use
// that one) and globally, into a prefix of the test's own.
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { env, installedVorn, npmEnv, project, run, scratchDir } from "./support.mjs";


async function nativeListing(file) {
  return (await run(env.vorn, [file])).stdout;
}

test("npm install --offline of the tarball gives the package and the vorn command", async () => {
  scratchDir("project");
  writeFileSync(join(project, "package.json"), JSON.stringify({ name: "scratch", private: true }));
  const installed = await run("npm", ["install", "--offline", env.tarball], {
    cwd: project,
    env: npmEnv,
  });
  assert.equal(installed.status, 0, installed.stderr.toString());
  const manifest = JSON.parse(
    readFileSync(join(project, "node_modules", "vorn", "package.json"), "utf8"),
  );
  assert.equal(manifest.version, env.version);
  assert.ok(existsSync(installedVorn), "node_modules/.bin/vorn");
  const listed = await run("npx", ["--no", "vorn", env.sample], { cwd: project, env: npmEnv });
  assert.equal(listed.status, 0, listed.stderr.toString());
  assert.deepEqual(listed.stdout, await nativeListing(env.sample));
});

test("npm install -g puts vorn on PATH", async () => {
  const prefix = scratchDir("global");
  const args = ["install", "--offline", "-g", "--prefix", prefix, env.tarball];
  const installed = await run("npm", args, { env: npmEnv });
  assert.equal(installed.status, 0, installed.stderr.toString());
  const path = `${join(prefix, "bin")}:${process.env.PATH}`;
  const listed = await run("vorn", [env.sample], { env: { ...process.env, PATH: path } });
  assert.equal(listed.status, 0, listed.stderr.toString());
  assert.deepEqual(listed.stdout, await nativeListing(env.sample));
});
