// The `vorn FILE` command on Node. The command line itself (arguments, banner, messages, exit
// statuses, the names escaped on a terminal) is the native command's own code, program.cpp,
// inside the WebAssembly module; this side gives it what the native command takes from the
// system: the arguments' bytes, whether the standard streams are terminals, the locale's
// character set, the descriptors and the C library's error texts.
//
// Standard output and error are written with synchronous writes to descriptors 1 and 2, never
// through process.stdout: a pipe stays blocking, as the native command has it, and memory stays
// flat whatever the file's size (a large file's blocks are written from a thread of its own
// while the listing goes on, through a ring of a few slots).
import { spawnSync } from "node:child_process";
import {
  closeSync,
  fstatSync,
  openSync,
  readFileSync,
  readSync,
  statSync,
  writeSync,
} from "node:fs";
import { availableParallelism } from "node:os";
import { isatty } from "node:tty";
import { Worker } from "node:worker_threads";

import { Engine, ROWS_ONLY, compiledModule } from "./core.js";
import { PartLister } from "./parts.js";

// strerror's texts in the GNU C library, which the native command's messages use.
const ERROR_TEXTS = {
  EPERM: "Operation not permitted",
  ENOENT: "No such file or directory",
  ESRCH: "No such process",
  EINTR: "Interrupted system call",
  EIO: "Input/output error",
  ENXIO: "No such device or address",
  E2BIG: "Argument list too long",
  EBADF: "Bad file descriptor",
  EAGAIN: "Resource temporarily unavailable",
  ENOMEM: "Cannot allocate memory",
  EACCES: "Permission denied",
  EFAULT: "Bad address",
  EBUSY: "Device or resource busy",
  EEXIST: "File exists",
  EXDEV: "Invalid cross-device link",
  ENODEV: "No such device",
  ENOTDIR: "Not a directory",
  EISDIR: "Is a directory",
  EINVAL: "Invalid argument",
  ENFILE: "Too many open files in system",
  EMFILE: "Too many open files",
  ENOTTY: "Inappropriate ioctl for device",
  ETXTBSY: "Text file busy",
  EFBIG: "File too large",
  ENOSPC: "No space left on device",
  ESPIPE: "Illegal seek",
  EROFS: "Read-only file system",
  EMLINK: "Too many links",
  EPIPE: "Broken pipe",
  ERANGE: "Numerical result out of range",
  EDEADLK: "Resource deadlock avoided",
  ENAMETOOLONG: "File name too long",
  ENOLCK: "No locks available",
  ENOSYS: "Function not implemented",
  ENOTEMPTY: "Directory not empty",
  ELOOP: "Too many levels of symbolic links",
  EOVERFLOW: "Value too large for defined data type",
  ENOTSUP: "Operation not supported",
  ECONNRESET: "Connection reset by peer",
  ENOTCONN: "Transport endpoint is not connected",
  ETIMEDOUT: "Connection timed out",
  ESTALE: "Stale file handle",
  EDQUOT: "Disk quota exceeded",
  ECANCELED: "Operation canceled",
  ENOBUFS: "No buffer space available",
  ENOMEDIUM: "No medium found",
  EREMOTEIO: "Remote I/O error",
  ENOTSOCK: "Socket operation on non-socket",
  ECONNREFUSED: "Connection refused",
  EHOSTUNREACH: "No route to host",
  ENETDOWN: "Network is down",
  ENETUNREACH: "Network is unreachable",
};

export function errorText(error) {
  const text = ERROR_TEXTS[error.code];
  if (text !== undefined) return text;
  if (typeof error.errno === "number") return `Unknown error ${Math.abs(error.errno)}`;
  return String(error.message);
}

// The arguments as the bytes the command was given. process.argv holds them decoded from
// UTF-8, which loses a name that is no valid UTF-8; /proc/self/cmdline, where there is one,
// holds the bytes themselves, the script's arguments last.
export function commandArguments() {
  const given = process.argv.slice(2);
  const strings = given.map((arg) => new TextEncoder().encode(arg));
  let cmdline;
  try {
    cmdline = readFileSync("/proc/self/cmdline");
  } catch {
    return strings;
  }
  const parts = [];
  for (let at = 0; at < cmdline.length; ) {
    let end = cmdline.indexOf(0, at);
    if (end < 0) end = cmdline.length;
    parts.push(cmdline.subarray(at, end));
    at = end + 1;
  }
  if (parts.length < given.length) return strings;
  const raw = parts.slice(parts.length - given.length);
  // Each must read as what Node decoded, unless Node had to replace bytes that were no UTF-8.
  const same = raw.every(
    (bytes, i) => given[i].includes("\ufffd") || bytes.toString() === given[i],
  );
  return same ? raw : strings;
}

// Whether the locale of LC_CTYPE uses UTF-8, as setlocale(LC_CTYPE, "") and
// nl_langinfo(CODESET) decide it for the native command: asked of the C library through
// `locale charmap` (which sets LC_CTYPE from the environment the same way, and says so even
// when the locale is not installed: then it is "ANSI_X3.4-1968"). Without that program, the
// name in the environment decides.
export function utf8Locale(env = process.env) {
  const answer = spawnSync("locale", ["charmap"], {
    env,
    encoding: "latin1",
    stdio: ["ignore", "pipe", "ignore"],
  });
  if (answer.status === 0 && typeof answer.stdout === "string")
    return answer.stdout.trim() === "UTF-8";
  const name = [env.LC_ALL, env.LC_CTYPE, env.LANG].find((value) => value) ?? "C";
  const codeset = /\.([^@]*)/.exec(name);
  return codeset !== null && codeset[1].toLowerCase().replace(/[^a-z0-9]/g, "") === "utf8";
}

// Standard output written by a thread of its own (writer.js), for a large file: the listing
// hands each block over through a ring of slots in shared memory and goes on while the thread
// writes, waiting only when every slot is full. Blocks are written in order, and the first
// failing write is reported at the next block, as the C library's error it was.
const SLOTS = 16;
const SLOT_SIZE = 256 << 10;

class OutputThread {
  constructor() {
    this.control = new Int32Array(new SharedArrayBuffer(16));
    this.sizes = new Int32Array(new SharedArrayBuffer(4 * SLOTS));
    this.data = new Uint8Array(new SharedArrayBuffer(SLOTS * SLOT_SIZE));
    this.error = new Uint8Array(new SharedArrayBuffer(64));
    this.filled = 0;
    const buffers = { control: this.control.buffer, sizes: this.sizes.buffer };
    Object.assign(buffers, { data: this.data.buffer, error: this.error.buffer });
    // stdout and stderr true: the thread's own streams are not piped into process.stdout and
    // process.stderr, which would make Node open them and set a pipe non-blocking.
    this.worker = new Worker(new URL("./writer.js", import.meta.url), {
      workerData: buffers,
      stdout: true,
      stderr: true,
    });
  }

  // The error of the write that failed ({ code, errno }), or null.
  failure() {
    if (Atomics.load(this.control, 2) === 0) return null;
    const said = new TextDecoder().decode(this.error.subarray(0, this.error.indexOf(0)));
    const [code, errno] = said.split(" ");
    return { code, errno: Number(errno) };
  }

  // Hands `size` bytes at `at` of `memory` (a Buffer over the module's memory) over; the
  // failure so far, or null. Copied by Buffer.copy, which makes no object a block: a run of
  // hundreds of thousands of blocks leaves no garbage for the collector to grow its heap on.
  write(memory, at, size) {
    for (const end = at + size; at < end; ) {
      const failed = this.waitFor(this.filled - SLOTS + 1);
      if (failed !== null) return failed;
      const slot = this.filled % SLOTS;
      const n = Math.min(SLOT_SIZE, end - at);
      memory.copy(this.data, slot * SLOT_SIZE, at, at + n);
      this.sizes[slot] = n;
      at += n;
      Atomics.store(this.control, 0, ++this.filled);
      Atomics.notify(this.control, 0);
    }
    return this.failure();
  }

  // Waits until `count` slots are written, or a write failed; the failure, or null.
  waitFor(count) {
    for (;;) {
      const failed = this.failure();
      if (failed !== null) return failed;
      const written = Atomics.load(this.control, 1);
      if (written >= count) return null;
      Atomics.wait(this.control, 1, written);
    }
  }

  // Everything handed over written (or failed); the failure, or null.
  flush() {
    return this.waitFor(this.filled);
  }

  stop() {
    Atomics.store(this.control, 3, 1);
    Atomics.notify(this.control, 0);
  }
}

// Files and the standard streams for the module: descriptors, and errors kept under numbers
// from 1 that the module hands back to errorText and brokenPipe.
class System {
  constructor() {
    this.errors = [];
    this.pipeBroken = false;
    this.engine = null;
    this.output = null; // an OutputThread for descriptor 1, when there is one
    this.memoryView = null;
    this.lastFd = 0; // the descriptor written last, and the last byte written to it
    this.lastByte = 10;
  }

  // A Buffer over the module's memory, made again when the memory has grown.
  memory() {
    const buffer = this.engine.heap.buffer;
    if (this.memoryView === null || this.memoryView.buffer !== buffer)
      this.memoryView = Buffer.from(buffer);
    return this.memoryView;
  }

  keep(error) {
    return this.errors.push(error);
  }

  // A write that failed. Where the native command would have been ended by a signal that Node
  // ignores (SIGXFSZ past the file size limit), this process ends by it at once.
  writeFailed(error) {
    if (error.code === "EPIPE") this.pipeBroken = true;
    if (error.code === "EFBIG" && fileSizeLimited()) endBySignal("SIGXFSZ");
    return this.keep(error);
  }

  open(pathPointer) {
    try {
      const heap = this.engine.heap;
      const path = Buffer.from(heap.subarray(pathPointer, heap.indexOf(0, pathPointer)));
      const fd = openSync(path, "r");
      try {
        if (!fstatSync(fd).isDirectory()) return fd; // a directory is a file that cannot be opened
      } catch {
        // as a directory
      }
      closeSync(fd);
    } catch {
      // cannot be opened: the command says so in its own words
    }
    return -1;
  }

  read(fd, pointer, capacity) {
    for (;;) {
      try {
        return readSync(fd, this.engine.heap, pointer, capacity, null);
      } catch (error) {
        if (error.code !== "EINTR") return -this.keep(error);
      }
    }
  }

  write(fd, pointer, size) {
    if (size > 0) {
      this.lastFd = fd;
      this.lastByte = this.engine.heap[pointer + size - 1];
    }
    if (this.output !== null && fd === 1) {
      const failed = this.output.write(this.memory(), pointer, size);
      return failed === null ? 0 : this.writeFailed(failed);
    }
    // Standard output's blocks before a message on standard error, as from the native command.
    if (this.output !== null) this.output.flush();
    while (size > 0) {
      try {
        const n = writeSync(fd, this.engine.heap, pointer, size);
        pointer += n;
        size -= n;
      } catch (error) {
        if (error.code !== "EINTR") return this.writeFailed(error);
      }
    }
    return 0;
  }

  // After the command: the last blocks written. A failure among them is reported as the
  // native command reports a failed write of its own (it writes each block before the next).
  finish(status) {
    const failed = this.output.flush();
    if (failed === null || status === 1) return status;
    this.writeFailed(failed);
    if (failed.code === "EPIPE" || status !== 0) return status;
    writeSync(2, `vorn: error writing standard output: ${errorText(failed)}\n`);
    return 1;
  }

  close(fd) {
    try {
      closeSync(fd);
    } catch {
      // nothing to do about it
    }
  }

  errorText(error, buffer, capacity) {
    const text = new TextEncoder().encode(errorText(this.errors[error - 1] ?? {}));
    const size = Math.min(text.length, capacity - 1);
    this.engine.heap.set(text.subarray(0, size), buffer);
    this.engine.heap[buffer + size] = 0;
  }

  brokenPipe(error) {
    return this.errors[error - 1]?.code === "EPIPE" ? 1 : 0;
  }
}

// The native command ends on SIGPIPE when the reader of its output goes away, and on SIGXFSZ
// past the file size limit. Node ignores both; a listener added and removed again gives a
// signal back its default action.
function endBySignal(signal) {
  const listener = () => {};
  process.on(signal, listener);
  process.off(signal, listener);
  process.kill(process.pid, signal);
}

// Whether a file size limit is set (ulimit -f), where the system says.
function fileSizeLimited() {
  try {
    const limits = readFileSync("/proc/self/limits", "latin1");
    return !/^Max file size\s+unlimited/m.test(limits);
  } catch {
    return false;
  }
}

// npm (npx, npm exec, npm run) draws its progress spinner on standard error once the command
// has ended, and erases it with ESC[1G ESC[0K: the line the cursor is on goes with it, and a
// message that the command left without a line end (the open error) would vanish from the
// screen. There, and only on a terminal, the line is ended; files and pipes get the native
// command's bytes, and so does a terminal under npm with its progress off.
function endLineForNpm(system) {
  const env = process.env;
  if (env.npm_command === undefined || env.npm_config_progress === "false") return;
  if (system.lastByte === 10 || system.lastFd === 0 || !isatty(2) || !isatty(system.lastFd))
    return;
  try {
    writeSync(system.lastFd, "\n");
  } catch {
    // the terminal went away
  }
}

// Before a long listing, a short one of varied bytes (128 KiB, a millisecond or two): Node
// compiles the module's functions when they are first called and optimises the hot ones in
// the background, and the listing's loop, called once, would run unoptimised to the end. After
// the short listing the long one starts on optimised code: 16 MiB of real code lists in a
// tenth less time.
const WARM_UP_FROM = 4 << 20;

function warmUp(engine) {
  const bytes = new Uint8Array(128 << 10);
  for (let i = 0; i < bytes.length; i++) bytes[i] = Math.imul(i, 0x9e3779b1) >>> 24;
  let read = 0;
  engine.list(0, {
    read(pointer, capacity) {
      const n = Math.min(capacity, bytes.length - read);
      engine.heap.set(bytes.subarray(read, read + n), pointer);
      read += n;
      return n;
    },
    write: () => 0,
  });
}

function largeFile(args) {
  try {
    return args.length === 1 && statSync(Buffer.from(args[0])).size >= WARM_UP_FROM;
  } catch {
    return false;
  }
}

// ---- A large file listed in parts, by several threads at once ----
//
// To a regular file, a regular file of 4 MiB or more is listed in parts of PART bytes, each
// by one of a few threads (parts.js) as if the listing started there: each part starts at a
// multiple of 64 KiB, so its positions are the file's. A part is listed OVERLAP bytes into the
// next, and the two listings meet at the first row that starts at the same place in both
// (x86 code falls back into step within a few rows): from a row start, the rows are the same
// whatever came before. Where they do not meet (a run of prefixes longer than the overlap, or
// zero pairs out of step), the next part is listed again from the last row start of the part
// before, which is right. The parts are written in order by this thread, a few ahead at most.
const PART = 256 << 10;
const OVERLAP = 4 << 10;
const READ_PAST = 64; // bytes read past a part's last row start: the longest instruction fits
// Parts listed or being listed beyond the one being written: one a thread and two more, so
// that no thread waits, and memory stays within a few parts' listings (3 MB each for zeros).
const AHEAD = 2;

// Whether standard output is a regular file. To a pipe or a terminal the reader sets the pace,
// and the listing in one thread (with its writes from another) keeps up in less memory.
function toFile() {
  try {
    return fstatSync(1).isFile();
  } catch {
    return false;
  }
}

// The threads to list with, or 0 where one would do.
function partThreads() {
  return Math.min(4, availableParallelism() - 1);
}

// The file to list in parts: { fd, size }, or null (not a regular file of that size, or not
// to be opened here: the command then says so in its own words).
function openLarge(path) {
  let fd;
  try {
    fd = openSync(Buffer.from(path), "r");
  } catch {
    return null;
  }
  try {
    const stat = fstatSync(fd);
    if (stat.isFile() && stat.size >= WARM_UP_FROM) return { fd, size: stat.size };
  } catch {
    // listed the usual way
  }
  closeSync(fd);
  return null;
}

// Threads that list parts, started while the main module compiles.
class PartThreads {
  constructor(fd, count) {
    this.count = count;
    this.started = false; // a thread is ready
    this.buffers = [];
    this.idle = [];
    this.queue = [];
    this.onResult = () => {};
    this.onError = () => {};
    // Each takes tasks as soon as it is ready.
    compiledModule().then((module) => {
      for (let i = 0; i < count; i++) {
        const worker = new Worker(new URL("./parts.js", import.meta.url), {
          workerData: { parts: true, fd, module },
          stdout: true,
          stderr: true,
        });
        worker.on("error", (error) => this.onError(error));
        worker.on("message", (message) => {
          if (message.ready) this.started = true;
          else this.onResult(message);
          this.idle.push(worker);
          this.dispatch();
        });
      }
    }, (error) => this.onError(error));
  }

  // Lists `task` as soon as a thread is free; `first` before the tasks already waiting.
  list(task, first = false) {
    if (first) this.queue.unshift(task);
    else this.queue.push(task);
    this.dispatch();
  }

  // A buffer whose text is written out, for a later part's text.
  recycle(buffer) {
    if (this.buffers.length < this.count + AHEAD) this.buffers.push(buffer);
  }

  dispatch() {
    while (this.idle.length > 0 && this.queue.length > 0) {
      const task = this.queue.shift();
      const buffer = this.buffers.pop();
      if (buffer === undefined) {
        this.idle.pop().postMessage(task);
      } else {
        task.buffer = buffer;
        this.idle.pop().postMessage(task, [buffer]);
      }
    }
  }
}

// The listing of `bytes` in the form of `flags` from the main module, as a Buffer.
function listingOf(engine, bytes, flags) {
  const blocks = [];
  engine.listBytes(bytes, flags, (pointer, size) => {
    blocks.push(Buffer.from(engine.heap.slice(pointer, pointer + size)));
    return 0;
  });
  return Buffer.concat(blocks);
}

// Lists the file in parts to descriptor 1 as `vorn FILE` lists it to a file: the banner, the
// rows, the closing line; on a failure the native command's message and status.
async function listInParts(file, name, system, threads, errorTerminal, utf8) {
  const { size } = file;
  // The banner and the closing line, around the rows of one nop.
  const nop = new Uint8Array([0x90]);
  const whole = listingOf(system.engine, nop, 0);
  const row = listingOf(system.engine, nop, ROWS_ONLY);
  const at = whole.indexOf(row);
  const banner = whole.subarray(0, at);
  const closing = whole.subarray(at + row.length);

  const writeOut = (bytes, from = 0, to = bytes.length) => {
    while (from < to) {
      try {
        from += writeSync(1, bytes, from, to - from);
      } catch (error) {
        if (error.code !== "EINTR") throw Object.assign(new Error(error.message), { written: error });
      }
    }
  };
  const parts = Math.ceil(size / PART);
  const partEnd = (k) => Math.min((k + 1) * PART, size);
  const taskOf = (k, start) => {
    const until = k === parts - 1 ? size : Math.min(partEnd(k) + OVERLAP, size);
    return {
      id: k,
      start,
      headsBelow: start === k * PART && k > 0 ? start + OVERLAP : 0,
      tailsFrom: partEnd(k),
      end: Math.min(until + READ_PAST, size),
    };
  };
  const results = new Map();
  let issued = 0;
  let current = 0; // the part being written
  let from = 0; // where its text is still to be written
  let valid = [0, 0]; // a row start of the file's listing in it: [offset, place in its text]
  let failure = null;
  const issue = () => {
    for (; issued < parts && issued <= current + threads.count + AHEAD; issued++)
      threads.list(taskOf(issued, issued * PART));
  };

  await new Promise((resolve) => {
    const advance = () => {
      try {
        for (;;) {
          const mine = results.get(current);
          if (mine === undefined) break;
          if (mine.error) {
            failure = mine.error;
            return resolve();
          }
          if (current === parts - 1) {
            writeOut(mine.text, from);
            return resolve();
          }
          const next = results.get(current + 1);
          if (next === undefined) break;
          if (next.error) {
            writeOut(mine.text, from);
            failure = next.error;
            return resolve();
          }
          const meet = meeting(mine, next);
          results.delete(current);
          const done = mine.text.buffer;
          if (meet !== null) {
            writeOut(mine.text, from, meet[1]);
            from = meet[2];
            valid = [meet[0], meet[2]];
          } else {
            // List the next part again from this one's last row start, ahead of the others.
            const m = mine.marks;
            const last = m.length > 0 && m[m.length - 2] >= valid[0] ? m.slice(-2) : valid;
            writeOut(mine.text, from, last[1]);
            results.delete(current + 1);
            threads.list(taskOf(current + 1, last[0]), true);
            from = 0;
            valid = [last[0], 0];
            threads.recycle(next.text.buffer);
          }
          threads.recycle(done);
          current++;
          issue();
        }
      } catch (error) {
        failure = error;
        resolve();
      }
    };
    threads.onResult = (result) => {
      results.set(result.id, result);
      advance();
    };
    threads.onError = (error) => {
      failure = error;
      resolve();
    };
    try {
      writeOut(banner);
    } catch (error) {
      failure = error;
      return resolve();
    }
    issue();
    // The first parts by this thread while the others start.
    const lister = new PartLister(system.engine, file.fd);
    const early = () => {
      if (failure !== null || threads.started || threads.queue.length === 0) return;
      const result = lister.list(threads.queue.shift());
      threads.onResult(result);
      setImmediate(early);
    };
    early();
  });

  if (failure === null || failure.read) {
    try {
      writeOut(closing);
    } catch (error) {
      failure = error;
    }
  }
  if (failure === null) return 0;
  if (failure.written !== undefined) {
    const index = system.writeFailed(failure.written);
    if (system.brokenPipe(index) === 0)
      writeSync(2, `vorn: error writing standard output: ${errorText(failure.written)}\n`);
    return 1;
  }
  const what = failure.read ? "error reading" : "cannot list";
  const message = Buffer.concat([
    Buffer.from(`vorn: ${what} `),
    system.engine.name(name, errorTerminal, utf8),
    Buffer.from(`: ${errorText(failure)}\n`),
  ]);
  writeSync(2, message);
  return 1;
}

// Where the listings of a part and the next meet: the first row start from the next part's
// start on that both have, as [its offset, its place in the part's text, in the next's]; or
// null.
function meeting(part, next) {
  const heads = new Map();
  const n = next.marks;
  for (let i = 0; i < n.length; i += 2) heads.set(n[i], n[i + 1]);
  const p = part.marks;
  for (let i = 0; i < p.length; i += 2) {
    if (p[i] < next.start) continue;
    const place = heads.get(p[i]);
    if (place !== undefined) return [p[i], p[i + 1], place];
  }
  return null;
}

export async function main() {
  const args = commandArguments();
  const terminal = isatty(1);
  const errorTerminal = isatty(2);
  // The locale matters only to what reaches a terminal: the banner, and the names in messages.
  const utf8 = (terminal || errorTerminal) && utf8Locale();
  const system = new System();
  // The threads start while the module compiles; small listings need none.
  const large = largeFile(args);
  const file = large && toFile() && partThreads() > 0 ? openLarge(args[0]) : null;
  const threads = file !== null ? new PartThreads(file.fd, partThreads()) : null;
  if (large && file === null) system.output = new OutputThread();
  let status;
  try {
    system.engine = await Engine.start(undefined, { system });
    if (threads !== null) {
      status = await listInParts(file, args[0], system, threads, errorTerminal, utf8);
      if (system.pipeBroken) endBySignal("SIGPIPE");
      process.exit(status);
    }
    if (large) {
      warmUp(system.engine);
      await new Promise((resolve) => setImmediate(resolve));
    }
    status = system.engine.command(args, terminal, utf8, errorTerminal);
    if (system.output !== null) status = system.finish(status);
    endLineForNpm(system);
  } catch (error) {
    // The module could not be had, or aborted (its memory could not grow).
    try {
      writeSync(2, `vorn: ${error && error.message ? error.message : error}\n`);
    } catch {
      // nowhere to say it
    }
    status = 1;
  }
  if (system.output !== null) system.output.stop();
  if (system.pipeBroken) endBySignal("SIGPIPE");
  process.exit(status);
}
