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
import { isatty } from "node:tty";
import { Worker } from "node:worker_threads";

import { Engine } from "./core.js";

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

export async function main() {
  const args = commandArguments();
  const terminal = isatty(1);
  const errorTerminal = isatty(2);
  const utf8 = terminal && utf8Locale();
  const system = new System();
  // The thread starts while the module compiles; small listings need none.
  const large = largeFile(args);
  if (large) system.output = new OutputThread();
  let status;
  try {
    system.engine = await Engine.start(undefined, { system });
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
