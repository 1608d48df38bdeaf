// vorn for Node: list, rows and version (core.js), and listFile, which streams the listing of a
// file of any size to a writable stream.
import { readSync } from "node:fs";
import { open } from "node:fs/promises";
import { finished } from "node:stream/promises";
import { Worker } from "node:worker_threads";

import {
  LIST_OPTIONS,
  OK,
  compiledModule,
  failure,
  flagsOf,
  optionsOf,
  rows as rowsOfBytes,
  rowsOfSource,
} from "./core.js";

export { list, version } from "./core.js";

// Blocks of the listing (128 KiB each) that the listing thread may send ahead of the writable.
const WINDOW = 4;

function describe(value) {
  return value === null ? "null" : typeof value;
}

// A FileHandle of node:fs/promises (or one like it).
function isFileHandle(value) {
  return (
    value !== null &&
    typeof value === "object" &&
    typeof value.fd === "number" &&
    typeof value.stat === "function" &&
    !ArrayBuffer.isView(value)
  );
}

// The rows of bytes (core.js), or of a file given by its path or an open FileHandle, read a
// window at a time: memory stays flat whatever the file's size.
export async function rows(data, options, origin) {
  if (typeof data !== "string" && !(data instanceof URL) && !isFileHandle(data))
    return rowsOfBytes(data, options, origin);
  const handle = isFileHandle(data) ? data : await open(data, "r");
  const owned = handle !== data;
  try {
    const stat = await handle.stat();
    if (stat.isDirectory()) {
      throw Object.assign(new Error("EISDIR: illegal operation on a directory, read"), {
        code: "EISDIR",
        syscall: "read",
      });
    }
    const fd = handle.fd;
    return await rowsOfSource(
      {
        size: Number(stat.size),
        read(heap, pointer, length, position) {
          for (;;) {
            try {
              return readSync(fd, heap, pointer, length, position);
            } catch (error) {
              if (error.code !== "EINTR") throw error;
            }
          }
        },
        // A file that rows opened is closed at the end of the rows (a FileHandle given stays
        // open: it is the caller's).
        close: owned ? () => handle.close().catch(() => {}) : undefined,
      },
      options,
      origin,
    );
  } catch (error) {
    if (owned) await handle.close();
    throw error;
  }
}

// The listing of the file at `path` written to `writable`, as `vorn FILE` writes it to a file;
// the writable is ended afterwards, as readable.pipe() ends it (never process.stdout or
// process.stderr), unless options.end is false.
export async function listFile(path, writable, options) {
  if (typeof path !== "string" && !(path instanceof URL) && !(path instanceof Uint8Array))
    throw new TypeError(
      `listFile: path must be a string, a Buffer or a URL, not ${describe(path)}`,
    );
  if (
    writable === null ||
    typeof writable !== "object" ||
    typeof writable.write !== "function" ||
    typeof writable.on !== "function"
  )
    throw new TypeError(`listFile: writable must be a writable stream, not ${describe(writable)}`);
  const checked = optionsOf(options, "listFile", [...LIST_OPTIONS, "end"]);
  const flags = flagsOf(checked, "listFile");
  if (checked.end !== undefined && typeof checked.end !== "boolean")
    throw new TypeError(`listFile: options.end must be a boolean, not ${describe(checked.end)}`);
  const end = checked.end !== false && writable !== process.stdout && writable !== process.stderr;

  const file = await open(path, "r");
  try {
    if ((await file.stat()).isDirectory()) {
      // The system's own error for reading a directory (EISDIR), as fs.readFile gives it.
      await file.read(new Uint8Array(1), 0, 1, null);
      throw Object.assign(new Error(`EISDIR: illegal operation on a directory, read`), {
        code: "EISDIR",
        syscall: "read",
      });
    }
    await stream(file.fd, flags, writable);
  } finally {
    await file.close();
  }
  if (end) {
    writable.end();
    // Only Node's streams say when they have finished; an object with WritableLike's methods
    // alone is done when end() returns.
    if (isNodeWritable(writable)) await finished(writable, { readable: false });
  }
}

// Whether `writable` is one of Node's writable streams, which call back for every write and
// emit 'finish', rather than an object with WritableLike's methods alone.
function isNodeWritable(writable) {
  return typeof writable.writableFinished === "boolean";
}

// Lists descriptor `fd` in a worker thread, writing its blocks to `writable` and granting the
// thread a block more whenever the writable has taken one without asking it to wait. A Node
// stream's block counts as written when its callback comes; another writable's when write()
// returns (its callback may never come), though an error it calls back with still rejects.
// After a failure the 'error' listener stays: a stream whose write failed emits the same error
// a tick later, and with no listener left that would end the process.
async function stream(fd, flags, writable) {
  const tracked = isNodeWritable(writable);
  const module = await compiledModule();
  const control = new SharedArrayBuffer(8);
  const credit = new Int32Array(control);
  credit[0] = WINDOW;
  const worker = new Worker(new URL("./worker.js", import.meta.url), {
    workerData: { fd, flags, module, control },
  });
  const grant = () => {
    Atomics.add(credit, 0, 1);
    Atomics.notify(credit, 0);
  };
  let detach = () => {};
  let outcome;
  try {
    outcome = await new Promise((resolve, rejectWith) => {
      let unwritten = 0; // blocks given to the writable whose write has not completed
      let waiting = 0; // grants held back until the writable drains
      let done = null;
      let failed = false; // after a failure, blocks still on their way are dropped
      const reject = (error) => {
        failed = true;
        rejectWith(error);
      };
      const settle = () => {
        if (done !== null && unwritten === 0) resolve(done);
      };
      const onDrain = () => {
        for (; waiting > 0; waiting--) grant();
      };
      writable.on("drain", onDrain);
      writable.on("error", reject);
      worker.on("error", reject);
      worker.on("exit", () => {
        if (done === null) reject(new Error("listFile: the listing thread stopped early"));
      });
      worker.on("message", (message) => {
        if (failed) return;
        if (!(message instanceof Uint8Array)) {
          done = message;
          settle();
          return;
        }
        let more;
        try {
          if (tracked) {
            unwritten++;
            more = writable.write(message, (error) => {
              unwritten--;
              if (error) reject(error);
              else settle();
            });
          } else {
            more = writable.write(message, (error) => error && reject(error));
          }
        } catch (error) {
          reject(error); // a write() that throws
          return;
        }
        if (more) grant();
        else waiting++;
      });
      detach = () => {
        writable.off("drain", onDrain);
        if (!failed) writable.off("error", reject);
      };
    });
  } finally {
    detach();
    // Stops the thread wherever it is (waiting for credit included) before the file closes.
    Atomics.store(credit, 1, 1);
    grant();
    await worker.terminate();
  }
  if (outcome.error !== null) throw Object.assign(new Error(outcome.error.message), outcome.error);
  if (outcome.status !== OK) throw failure(outcome.status, outcome.text, "listFile");
}
