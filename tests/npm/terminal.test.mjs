// `npx vorn` on a terminal against the native vorn: both run in a tmux pane, and the bytes the
// pane receives (pipe-pane) must be the same, under UTF-8 and other locales, with names that
// hold control characters, on standard output and on standard error. Skipped without tmux.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { env, installedVorn, npmEnv, project, randomBytes, scratchDir } from "./support.mjs";

const tmux = spawnSync("tmux", ["-V"]).status === 0;
const skip = tmux ? false : "tmux is not installed (Debian: tmux): the terminal form is not tested";

function quoted(text) {
  return `'${text.replaceAll("'", "'\\''")}'`;
}

// Runs `command` in a fresh tmux server's pane of 120 x 50 and returns what the pane received
// and showed once the command ended.
// `environment` is npm's for the tests by default (its progress spinner off).
async function inPane(dir, name, command, environment = { ...npmEnv }) {
  const socket = join(dir, `${name}.sock`);
  const raw = join(dir, `${name}.raw`);
  const go = join(dir, `${name}.go`);
  const base = ["-S", socket, "-f", "/dev/null"];
  delete environment.TMUX;
  delete environment.TMUX_PANE;
  // The pane waits until pipe-pane is attached, so that nothing it prints is missed.
  const script =
    `while [ ! -e ${quoted(go)} ]; do sleep 0.02; done; ${command}; ` +
    "status=$?; echo; echo vorn-exit=$status; exec sleep 60";
  const tmuxRun = (args) =>
    spawnSync("tmux", [...base, ...args], { env: environment, encoding: "latin1" });
  const session = ["new-session", "-d", "-x", "120", "-y", "50", "-s", "t"];
  const started = tmuxRun([...session, "/bin/sh", "-c", script]);
  assert.equal(started.status, 0, started.stderr);
  try {
    assert.equal(tmuxRun(["pipe-pane", "-o", "-t", "t", `cat > ${quoted(raw)}`]).status, 0);
    writeFileSync(go, "");
    const deadline = Date.now() + 30000;
    let screen = "";
    while (Date.now() < deadline) {
      // Lines that the pane wrapped are joined: a long path must not cut the message.
      screen = tmuxRun(["capture-pane", "-p", "-J", "-t", "t"]).stdout;
      if (/vorn-exit=\d+/.test(screen)) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.match(screen, /vorn-exit=\d+/, `${name}: the command did not end`);
    // What the pane received up to the exit line, once cat has written it all: the pane shows
    // the line before cat, a process of its own, has been given the time to write it.
    let bytes = Buffer.alloc(0);
    const written = Date.now() + 30000;
    while (Date.now() < written) {
      bytes = existsSync(raw) ? readFileSync(raw) : bytes;
      if (bytes.includes("vorn-exit=")) break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    assert.ok(bytes.includes("vorn-exit="), `${name}: pipe-pane's cat never wrote the exit line`);
    const status = Number(/vorn-exit=(\d+)/.exec(screen)[1]);
    return { bytes: bytes.subarray(0, bytes.indexOf("vorn-exit=")), screen, status };
  } finally {
    tmuxRun(["kill-server"]);
  }
}

// A shell word that gives `bytes` as they are: printf makes them from octal escapes, since the
// command line that reaches tmux is UTF-8.
function printed(bytes) {
  const escapes = [...bytes].map((b) => `\\${b.toString(8).padStart(3, "0")}`).join("");
  return { shell: `"$(printf '${escapes}')"` };
}

// The same command line with npx vorn (or with the installed command itself, `direct`) and
// with the native vorn, in the given locale; an argument is a string, or shell text as printed()
// makes it. `redirect` follows the arguments.
async function comparePanes(dir, name, args, locale, { redirect = "", direct = false } = {}) {
  const vars = `env -u LC_ALL -u LC_CTYPE -u LANGUAGE ${locale}`;
  const argsText = args.map((arg) => (typeof arg === "string" ? quoted(arg) : arg.shell));
  const line = `${argsText.join(" ")} ${redirect}`;
  const command = direct ? quoted(installedVorn) : "npx --no -- vorn";
  const npm = `cd ${quoted(project)} && ${vars} ${command} ${line}`;
  const ours = await inPane(dir, `${name}-npx`, npm);
  const native = await inPane(dir, `${name}-native`, `${vars} ${quoted(env.vorn)} ${line}`);
  if (!ours.bytes.equals(native.bytes))
    assert.fail(`${name}: the pane received other bytes\n${ours.screen}\n---\n${native.screen}`);
  assert.equal(ours.status, native.status, `${name}: exit status`);
  return ours;
}

test("the terminal form, as the native command decides it for each locale", { skip }, async () => {
  const dir = scratchDir("terminal");
  const file = join(dir, "input.com");
  writeFileSync(file, Buffer.concat([readFileSync(env.sample), randomBytes(600, 43)]));
  const locales = [
    ["utf8", "LANG=C.UTF-8"],
    ["c", "LANG=C"],
    ["posix-ctype-utf8", "LANG=C LC_CTYPE=C.UTF-8"],
    ["all-overrides", "LANG=C.UTF-8 LC_ALL=C"],
    ["not-installed", "LANG=xx_YY.UTF-8"],
    ["unset", ""],
  ];
  for (const [name, locale] of locales) {
    const ours = await comparePanes(dir, name, [file], locale);
    if (name === "utf8") {
      assert.ok(ours.bytes.includes(Buffer.from("V.B\u00e9ta")), "the banner in UTF-8");
      // Rows whose echo is short enough: the text from column 30.
      const rows = ours.screen
        .split("\n")
        .filter((row) => /^[0-9a-f]{4} [0-9A-F]{2,20} /.test(row));
      assert.ok(rows.length > 20);
      for (const row of rows) assert.match(row, /^.{28} \S/, "the text at column 30");
    }
    if (name === "c") assert.ok(ours.bytes.includes(Buffer.from([0x42, 0x82, 0x74])), "é as 0x82");
  }
});

test("control characters of names escaped on a terminal, both streams", { skip }, async () => {
  const dir = scratchDir("terminal-names");
  const missing = join(dir, "no\x1b[31mfile\x07.com");
  const ours = await comparePanes(dir, "open-error", [missing], "LANG=C.UTF-8");
  assert.ok(ours.bytes.includes(Buffer.from("no\\033[31mfile\\007.com")), "escaped");
  // A read that fails after the open: the message on standard error names the file.
  const link = join(dir, "mem\x1b]0;title\x07.bin");
  symlinkSync("/proc/self/mem", link);
  const read = await comparePanes(dir, "read-error", [link], "LANG=C.UTF-8");
  const message = /vorn: error reading .*mem\\033]0;title\\007\.bin: Input\/output error/;
  assert.match(read.screen, message);
  await comparePanes(dir, "usage", [], "LANG=C.UTF-8");
});

// Names with C1 controls (0x9B is CSI to some terminals): the name, as a UTF-8 terminal gets it
// (U+0080-U+009F and the bytes that are no UTF-8 escaped, a character kept whole even where one
// of its bytes is 0x80-0x9F) and as a terminal of another locale gets it (the bytes 0x80-0x9F
// escaped). As latin1 strings: one character a byte.
const C1_NAMES = [
  ["csi", "c1\xc2\x9b2J\x9b31m", "c1\\302\\2332J\\23331m", "c1\xc2\\2332J\\23331m"],
  [
    "edges",
    "\xc2\x80-\xc2\x9f-\xc2\xa0",
    "\\302\\200-\\302\\237-\xc2\xa0",
    "\xc2\\200-\xc2\\237-\xc2\xa0",
  ],
  [
    "characters",
    "\xc5\x9b \xe6\x97\xa5 \xf0\x9f\x98\x80",
    "\xc5\x9b \xe6\x97\xa5 \xf0\x9f\x98\x80",
    "\xc5\\233 \xe6\\227\xa5 \xf0\\237\\230\\200",
  ],
  // A byte that is never UTF-8, a stray continuation, an overlong ESC, a cut sequence, a
  // surrogate, past U+10FFFF, one cut by the end.
  [
    "no-utf8",
    "\xff\x85\xc0\x9b\xe2\x82A\xed\xa0\x80\xf4\x90\x80\x80\xc5",
    "\\377\\205\\300\\233\\342\\202A\\355\\240\\200\\364\\220\\200\\200\\305",
    "\xff\\205\xc0\\233\xe2\\202A\xed\xa0\\200\xf4\\220\\200\\200\xc5",
  ],
];

// The installed command itself: npm decodes npx's arguments and passes them on as UTF-8, so
// bytes that are no UTF-8 would reach the command as U+FFFD.
test("C1 controls of names escaped as the locale reads them, both streams", { skip }, async () => {
  const dir = scratchDir("terminal-c1");
  const latin1 = (text) => Buffer.from(text, "latin1");
  for (const [locale, utf8] of [
    ["LANG=C.UTF-8", true],
    ["LANG=C", false],
  ]) {
    for (const [label, name, inUtf8, inBytes] of C1_NAMES) {
      const what = `${label}, ${locale}`;
      const escaped = latin1(`${dir}/${utf8 ? inUtf8 : inBytes}`);
      const missing = Buffer.concat([latin1(`${dir}/`), latin1(name)]);
      const openName = `open-${label}-${utf8}`;
      const open = await comparePanes(dir, openName, [printed(missing)], locale, { direct: true });
      assert.equal(open.status, 255, what);
      assert.ok(open.bytes.includes(Buffer.concat([latin1("source : "), escaped])), what);
      // Standard output a file, standard error the terminal: its locale counts all the same.
      const link = Buffer.concat([latin1(`${dir}/mem-`), latin1(name)]);
      if (!existsSync(link)) symlinkSync("/proc/self/mem", link);
      const out = quoted(join(dir, "out.lst"));
      const readName = `read-${label}-${utf8}`;
      const read = await comparePanes(dir, readName, [printed(link)], locale, {
        redirect: `> ${out}`,
        direct: true,
      });
      assert.equal(read.status, 1, what);
      const message = latin1(`vorn: error reading ${dir}/mem-${utf8 ? inUtf8 : inBytes}: `);
      assert.ok(read.bytes.includes(message), `${what}: ${read.screen}`);
    }
  }
});

test("under npx's spinner, a message without a line end stays on screen", { skip }, async () => {
  const dir = scratchDir("terminal-npx-progress");
  // npm's own default: the spinner on, drawn on standard error once the command has ended and
  // erased with the line the cursor is on.
  const withProgress = { ...npmEnv };
  delete withProgress.npm_config_progress;
  const missing = join(dir, "missing.com");
  const message = `erreur en lecture du fichier source : ${missing}`;
  const npx = `cd ${quoted(project)} && npx --no -- vorn ${quoted(missing)}`;
  const ours = await inPane(dir, "npx", npx, withProgress);
  const native = await inPane(dir, "native", `${quoted(env.vorn)} ${quoted(missing)}`);
  assert.ok(native.screen.includes(message), native.screen);
  assert.ok(ours.screen.split("\n").includes(message), `not on screen:\n${ours.screen}`);
  assert.equal(ours.status, native.status);
  // Files and pipes get the native command's bytes, from npx on a terminal as well.
  for (const [what, redirect] of [
    ["file", `> ${quoted(join(dir, "npx.out"))}`],
    ["pipe", `| cat > ${quoted(join(dir, "npx.out"))}`],
  ]) {
    await inPane(dir, `npx-${what}`, `${npx} ${redirect}`, withProgress);
    const nativeOut = `> ${quoted(join(dir, "native.out"))}`;
    await inPane(dir, `native-${what}`, `${quoted(env.vorn)} ${quoted(missing)} ${nativeOut}`);
    assert.ok(
      readFileSync(join(dir, "npx.out")).equals(readFileSync(join(dir, "native.out"))),
      `to a ${what}`,
    );
  }
  // Outside npm the terminal gets the native bytes too.
  const installed = join(project, "node_modules", ".bin", "vorn");
  const alone = `${quoted(installed)} ${quoted(missing)}`;
  const direct = await inPane(dir, "direct", alone, withProgress);
  assert.ok(direct.bytes.equals(native.bytes), "node_modules/.bin/vorn on a terminal");
});
