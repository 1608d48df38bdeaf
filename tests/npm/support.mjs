// What the npm package's tests share: the paths that ctest hands over, running commands, the
// inputs of tests/cases, seeded random files.
import { spawn } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run these tests through ctest`);
  return value;
}

export const env = {
  vorn: required("VORN"),
  tarball: required("VORN_TARBALL"),
  packageDir: required("VORN_PACKAGE"),
  scratch: required("VORN_SCRATCH"),
  cases: required("VORN_CASES"),
  sample: required("VORN_SAMPLE"),
  apiDump: required("VORN_API_DUMP"),
  version: required("VORN_VERSION"),
};

// The folder that install.test.mjs installs the tarball into, and the command it gives.
export const project = join(env.scratch, "project");
export const installedVorn = join(project, "node_modules", ".bin", "vorn");

// npm kept away from the user's cache and from the registry, and without the spinner that it
// draws (and erases) on a terminal while npx starts a command.
export const npmEnv = {
  ...process.env,
  npm_config_progress: "false",
  npm_config_cache: join(env.scratch, "npm-cache"),
  npm_config_offline: "true",
  npm_config_update_notifier: "false",
  npm_config_audit: "false",
  npm_config_fund: "false",
};

// The package as an application imports it: through the installed copy's exports map.
export async function importVorn() {
  const entry = join(project, "import-vorn.mjs");
  writeFileSync(entry, 'export * from "vorn";\n');
  return import(pathToFileURL(entry).href);
}

// A fresh folder under the scratch folder.
export function scratchDir(name) {
  const dir = join(env.scratch, name);
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
  return dir;
}

// The end of a child that has just been spawned: { status, signal } once it has exited and its
// pipes have closed, or its spawn error. Call it in the same turn as spawn(): a listener added
// later, after an await, may come after the event and would wait for ever.
export function closed(child) {
  return new Promise((resolve, reject) => {
    child.on("error", reject);
    child.on("close", (status, signal) => resolve({ status, signal }));
  });
}

// Runs a command to completion: { status, signal, stdout, stderr } (Buffers).
export async function run(command, args, options = {}) {
  const child = spawn(command, args, {
    stdio: [options.stdin ?? "ignore", "pipe", "pipe"],
    cwd: options.cwd,
    env: options.env ?? process.env,
  });
  const ended = closed(child);
  const out = [];
  const err = [];
  child.stdout.on("data", (chunk) => out.push(chunk));
  child.stderr.on("data", (chunk) => err.push(chunk));
  const { status, signal } = await ended;
  return { status, signal, stdout: Buffer.concat(out), stderr: Buffer.concat(err) };
}

// `npx vorn ARGS` in the project folder, never reaching for the registry (after `--`, npm
// takes no argument as its own option).
export function npxVorn(args, options = {}) {
  return run("npx", ["--no", "--", "vorn", ...args], { cwd: project, env: npmEnv, ...options });
}

// Calls `task` on every item, `limit` at a time; the results in order.
export async function eachLimited(items, task, limit = Math.min(8, availableParallelism())) {
  const results = new Array(items.length);
  let next = 0;
  const workers = Array.from({ length: Math.min(limit, items.length) }, async () => {
    while (next < items.length) {
      const i = next++;
      results[i] = await task(items[i], i);
    }
  });
  await Promise.all(workers);
  return results;
}

// The inputs of every case of tests/cases: { name, bytes }, named FILE:LINE.
export function caseInputs() {
  const inputs = [];
  for (const file of readdirSync(env.cases).filter((name) => name.endsWith(".cases")).sort()) {
    const lines = readFileSync(join(env.cases, file), "latin1").split("\n");
    lines.forEach((line, i) => {
      const arrow = line.indexOf("=>");
      if (line.startsWith("#") || arrow < 0) return;
      const hex = line.slice(0, arrow).trim().split(/\s+/).filter(Boolean);
      inputs.push({ name: `${file}:${i + 1}`, bytes: Buffer.from(hex.join(""), "hex") });
    });
  }
  if (inputs.length < 100) throw new Error(`only ${inputs.length} cases found in ${env.cases}`);
  return inputs;
}

// Bytes from a fixed seed (xorshift32), the same on every run.
export function randomBytes(size, seed) {
  const bytes = Buffer.alloc(size);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < size; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    x >>>= 0;
    bytes[i] = x & 0xff;
  }
  return bytes;
}

// Seeded random bytes weighted towards real code: prefixes, opcodes with ModRM, jumps.
export function codeLikeBytes(size, seed) {
  const noise = randomBytes(size * 2, seed);
  const common = [0x26, 0x66, 0x67, 0x0f, 0x8b, 0x89, 0xe8, 0xeb, 0x74, 0x75, 0xe2, 0xcd, 0xb8];
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++)
    bytes[i] = noise[2 * i] < 96 ? common[noise[2 * i + 1] % common.length] : noise[2 * i + 1];
  return bytes;
}

// Writes each input to a file of the folder; their paths.
export function writeInputs(dir, inputs) {
  return inputs.map((input, i) => {
    const path = join(dir, `${String(i).padStart(4, "0")}.bin`);
    writeFileSync(path, input.bytes);
    return path;
  });
}

// tests/python's api_dump, the C API's view: `list FLAGS FILE...` or `rows START FILE...`,
// for each file "== SIZE\n" and SIZE bytes of output; the outputs of the files in order.
export async function apiDump(mode, number, files) {
  const result = await run(env.apiDump, [mode, String(number), ...files]);
  if (result.status !== 0) throw new Error(`api_dump failed: ${result.stderr}`);
  const out = result.stdout;
  const parts = [];
  for (let at = 0; at < out.length; ) {
    const end = out.indexOf(10, at);
    const size = Number(/^== (\d+)$/.exec(out.subarray(at, end).toString())[1]);
    parts.push(out.subarray(end + 1, end + 1 + size));
    at = end + 1 + size;
  }
  if (parts.length !== files.length) throw new Error("api_dump gave fewer outputs than files");
  return parts;
}

// The rows of one api_dump rows output as objects like the API's rows.
export function dumpedRows(part) {
  return part
    .toString("latin1")
    .split("\n")
    .slice(0, -1)
    .map((line) => {
      const [offset, length, hasPosition, target, echo, text, whole] = line.split("\t");
      return {
        offset: Number(offset),
        length: Number(length),
        position: hasPosition === "1" ? (Number(offset) + 1) & 0xffff : null,
        echo,
        text,
        line: whole,
        target: target === "-" ? null : Number(target),
      };
    });
}

// The fields of a row that the C API's rows give (api_dump), and every field of the package's
// rows as plain objects (a row's fields are getters: compared as plain objects, so that two
// rows that differ cannot compare equal).
export const BASIC_FIELDS = ["offset", "length", "position", "echo", "text", "line", "target"];
export function basicRows(rows) {
  return rows.map((row) => Object.fromEntries(BASIC_FIELDS.map((name) => [name, row[name]])));
}
export function plainRows(rows) {
  return rows.map((row) => row.toJSON());
}
