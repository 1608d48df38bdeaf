// What every entry of the package shares: the listing core's WebAssembly module, list, rows and
// version. Nothing here needs Node: the wasm comes embedded in wasm.js, and bytes move in and
// out of the module through its read and write callbacks.
import vornEngine from "./engine.js";
import wasmHex from "./wasm.js";

// The flags of include/vorn.h and the statuses that a caller here can meet.
export const TERMINAL = 1;
export const UTF8 = 2;
export const ROWS_ONLY = 4;
export const OK = 0;
export const END = 4;
export const NO_MEMORY = 5;

let compiled = null;

// The compiled wasm, once for the process (workers get it from here, not compiled again).
export function compiledModule() {
  if (compiled === null) {
    let bytes;
    if (typeof Buffer === "function") {
      bytes = Buffer.from(wasmHex, "hex"); // Node's decoder: a few milliseconds less at start
    } else {
      bytes = new Uint8Array(wasmHex.length / 2);
      for (let i = 0, j = 0; i < bytes.length; i++, j += 2)
        bytes[i] = (hexDigit(wasmHex.charCodeAt(j)) << 4) | hexDigit(wasmHex.charCodeAt(j + 1));
    }
    compiled = WebAssembly.compile(bytes);
  }
  return compiled;
}

function hexDigit(code) {
  return code <= 57 ? code - 48 : (code | 32) - 87;
}

// One instance of the module with its memory. A listing is one synchronous call: `list`
// registers the callbacks of its run under a number that the module hands back to onRead and
// onWrite. Callbacks must not throw through the module (the C++ frames in between would be
// left without being unwound), so every run catches and keeps its own error.
export class Engine {
  // `module` is the compiled wasm (compiledModule's by default); `extra` goes to the module
  // as well (the command's `system`).
  static async start(module, extra = {}) {
    const wasm = module ?? (await compiledModule());
    const engine = new Engine();
    engine.module = await new Promise((resolve, reject) => {
      vornEngine({
        ...extra,
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(wasm, imports).then(
            (instance) => receive(instance, wasm),
            reject,
          );
          return {};
        },
        onRead: (run, pointer, capacity) => engine.runs.get(run).read(pointer, capacity),
        onWrite: (run, pointer, size) => engine.runs.get(run).write(pointer, size),
      }).then(resolve, reject);
    });
    engine.rowWords = engine.module._vorn_js_row_words();
    return engine;
  }

  constructor() {
    this.runs = new Map();
    this.nextRun = 1;
    this.broken = false;
  }

  // The module's memory as bytes; a new view after every call that may have grown it.
  get heap() {
    return this.module.HEAPU8;
  }

  // Runs `call(run number)` with `run` ({ read(pointer, capacity), write(pointer, size) })
  // receiving the module's callbacks; returns what the call returned.
  withRun(run, call) {
    const id = this.nextRun++;
    this.runs.set(id, run);
    try {
      return call(id);
    } catch (error) {
      // An abort inside the module (its memory could not grow): this instance is done for.
      this.broken = true;
      throw error instanceof WebAssembly.RuntimeError ? outOfMemory() : error;
    } finally {
      this.runs.delete(id);
    }
  }

  // The whole listing in the form of `flags`, read through run.read and written through
  // run.write; a status of include/vorn.h.
  list(flags, run) {
    return this.withRun(run, (id) => this.module._vorn_js_list(id, flags));
  }

  // The command line with `args` (Uint8Arrays, the bytes of each argument); its exit status.
  command(args, terminal, utf8, errorTerminal) {
    const pointers = this.alloc(4 * args.length);
    const strings = args.map((arg) => {
      const pointer = this.alloc(arg.length + 1);
      this.heap.set(arg, pointer);
      this.heap[pointer + arg.length] = 0;
      return pointer;
    });
    new Uint32Array(this.heap.buffer, pointers, args.length).set(strings);
    try {
      return this.module._vorn_js_command(pointers, args.length, terminal, utf8, errorTerminal);
    } finally {
      for (const pointer of strings) this.free(pointer);
      this.free(pointers);
    }
  }

  alloc(size) {
    try {
      return this.module._vorn_js_alloc(size) >>> 0;
    } catch (error) {
      this.broken = true;
      throw error instanceof WebAssembly.RuntimeError ? outOfMemory() : error;
    }
  }

  free(pointer) {
    if (!this.broken) this.module._vorn_js_free(pointer);
  }

  version() {
    return cString(this.heap, this.module._vorn_js_version() >>> 0);
  }

  statusText(status) {
    return cString(this.heap, this.module._vorn_js_status_text(status) >>> 0);
  }
}

function cString(heap, pointer) {
  let end = pointer;
  while (heap[end] !== 0) end++;
  return ascii(heap, pointer, end - pointer);
}

const decoder = new TextDecoder();

// The listing's rows are ASCII; short texts are made without a trip through TextDecoder.
function ascii(heap, pointer, size) {
  return size <= 48
    ? String.fromCharCode.apply(null, heap.subarray(pointer, pointer + size))
    : decoder.decode(heap.subarray(pointer, pointer + size));
}

function outOfMemory() {
  return new RangeError("vorn: out of memory (the WebAssembly memory could not grow)");
}

let shared = null;

// The instance that the calls of this thread share, started on first use; a new one replaces
// an instance that an abort has broken.
export function sharedEngine() {
  if (shared === null) {
    shared = Engine.start();
    shared.catch(() => (shared = null));
  }
  return shared.then((engine) => {
    if (!engine.broken) return engine;
    shared = null;
    return sharedEngine();
  });
}

// ---- Arguments ----

function describe(value) {
  if (value === null) return "null";
  if (typeof value === "object") return `an object (${Object.prototype.toString.call(value)})`;
  return `${typeof value} ${typeof value === "string" ? JSON.stringify(value) : String(value)}`;
}

// The bytes of a Uint8Array, Buffer, other view or ArrayBuffer, in place.
export function bytesOf(data, where) {
  if (ArrayBuffer.isView(data))
    return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  const tag = Object.prototype.toString.call(data);
  if (tag === "[object ArrayBuffer]" || tag === "[object SharedArrayBuffer]")
    return new Uint8Array(data);
  throw new TypeError(
    `${where}: data must be a Uint8Array, a Buffer or an ArrayBuffer, not ${describe(data)}`,
  );
}

// The options object, checked against the names that `where` takes.
export function optionsOf(options, where, names) {
  if (options === undefined || options === null) return {};
  if (typeof options !== "object" || Array.isArray(options))
    throw new TypeError(`${where}: options must be an object, not ${describe(options)}`);
  for (const name of Object.keys(options))
    if (!names.includes(name)) throw new TypeError(`${where}: unknown option "${name}"`);
  return options;
}

function flag(options, name, where) {
  const value = options[name];
  if (value === undefined) return false;
  if (typeof value !== "boolean")
    throw new TypeError(`${where}: options.${name} must be a boolean, not ${describe(value)}`);
  return value;
}

export const LIST_OPTIONS = ["terminal", "utf8", "rowsOnly"];

// The flags of the C API for { terminal, utf8, rowsOnly }.
export function flagsOf(options, where) {
  return (
    (flag(options, "terminal", where) ? TERMINAL : 0) |
    (flag(options, "utf8", where) ? UTF8 : 0) |
    (flag(options, "rowsOnly", where) ? ROWS_ONLY : 0)
  );
}

// The error for a status of include/vorn.h other than OK, with the core's text for it.
export function failure(status, text, where) {
  if (status === NO_MEMORY) return outOfMemory();
  return new Error(`${where}: the listing failed: ${text}`);
}

// ---- list ----

// Collects the listing's blocks, then joins them into one array of exactly their size.
class Blocks {
  constructor() {
    this.blocks = [];
    this.size = 0;
  }
  add(heap, pointer, size) {
    this.blocks.push(heap.slice(pointer, pointer + size));
    this.size += size;
  }
  join() {
    if (this.blocks.length === 1) return this.blocks[0];
    const out = new Uint8Array(this.size);
    let at = 0;
    for (const block of this.blocks) {
      out.set(block, at);
      at += block.length;
    }
    this.blocks = [];
    return out;
  }
}

export async function list(data, options) {
  const bytes = bytesOf(data, "list");
  const flags = flagsOf(optionsOf(options, "list", LIST_OPTIONS), "list");
  const engine = await sharedEngine();
  const blocks = new Blocks();
  let read = 0;
  let thrown = null;
  const status = engine.list(flags, {
    read(pointer, capacity) {
      const n = Math.min(capacity, bytes.length - read);
      engine.heap.set(bytes.subarray(read, read + n), pointer);
      read += n;
      return n;
    },
    write(pointer, size) {
      try {
        blocks.add(engine.heap, pointer, size);
        return 0;
      } catch (error) {
        thrown = error; // no room for the listing in one array
        return 1;
      }
    },
  });
  if (thrown !== null) throw thrown;
  if (status !== OK) throw failure(status, engine.statusText(status), "list");
  return blocks.join();
}

// ---- rows ----

// Frees what a Rows holds when it is dropped before its end.
const finalizer =
  typeof FinalizationRegistry === "function"
    ? new FinalizationRegistry((held) => releaseHeld(held))
    : null;

function releaseHeld(held) {
  if (held.rows !== 0 && !held.engine.broken) held.engine.module._vorn_js_rows_free(held.rows);
  held.engine.free(held.record);
  held.engine.free(held.bytes);
  held.rows = held.record = held.bytes = 0;
}

// The rows of a copy of the input, one at a time: an iterator and its own iterable, as a
// generator is. A row is a frozen object; the module keeps no row once the next is asked for.
class Rows {
  constructor(engine, bytes, start) {
    this.engine = engine;
    const held = { engine, rows: 0, record: 0, bytes: 0 };
    this.held = held;
    this.words = null; // the record, as a view of the module's memory while it has not grown
    try {
      held.bytes = engine.alloc(bytes.length);
      held.record = engine.alloc(engine.rowWords * 4);
      if (held.bytes === 0 || held.record === 0) throw outOfMemory();
      engine.heap.set(bytes, held.bytes);
      held.rows = engine.module._vorn_js_rows_new(held.bytes, bytes.length, start) >>> 0;
      if (held.rows === 0) throw outOfMemory();
    } catch (error) {
      releaseHeld(held);
      throw error;
    }
    if (finalizer !== null) finalizer.register(this, held, this);
  }

  [Symbol.iterator]() {
    return this;
  }

  next() {
    const held = this.held;
    if (held.rows === 0) return { done: true, value: undefined };
    const engine = this.engine;
    const status = engine.module._vorn_js_rows_next(held.rows, held.record);
    if (status !== OK) {
      this.return();
      if (status === END) return { done: true, value: undefined };
      throw failure(status, engine.statusText(status), "rows");
    }
    const heap = engine.heap;
    if (this.words === null || this.words.buffer !== heap.buffer)
      this.words = new Uint32Array(heap.buffer, held.record, engine.rowWords);
    const w = this.words;
    const offset = w[0];
    // The echo and the text are parts of the line where the module found them there.
    const line = ascii(heap, w[7], w[8]);
    const row = {
      offset,
      length: w[1],
      position: w[2] !== 0 ? (offset + 1) & 0xffff : null,
      echo: w[11] !== NO_PLACE ? line.substring(w[11], w[11] + w[4]) : ascii(heap, w[3], w[4]),
      text: w[12] !== NO_PLACE ? line.substring(w[12], w[12] + w[6]) : ascii(heap, w[5], w[6]),
      line,
      target: w[9] !== 0 ? w[10] : null,
    };
    return { done: false, value: Object.freeze(row) };
  }

  // Ends the iteration and frees the copy at once (for...of calls it on break and throw).
  return(value) {
    if (this.held.rows !== 0 || this.held.bytes !== 0) {
      if (finalizer !== null) finalizer.unregister(this);
      releaseHeld(this.held);
    }
    return { done: true, value };
  }
}

function startOf(options, size) {
  const start = options.start;
  if (start === undefined) return 0;
  if (typeof start !== "number")
    throw new TypeError(`rows: options.start must be a number, not ${describe(start)}`);
  if (!Number.isInteger(start) || start < 0)
    throw new RangeError(`rows: options.start must be a whole number from 0, not ${start}`);
  if (start > size)
    throw new RangeError(
      `rows: options.start (${start}) is past the end of the data (${size} bytes)`,
    );
  return start;
}

const NO_PLACE = 0xffffffff;

// The module's memory is 32-bit: the copy of the input must leave room for the rest.
const ROWS_LIMIT = 0xf0000000;
const PRIVATE_FROM = 16 << 20;

export async function rows(data, options) {
  const bytes = bytesOf(data, "rows");
  const start = startOf(optionsOf(options, "rows", ["start"]), bytes.length);
  if (bytes.length > ROWS_LIMIT)
    throw new RangeError(
      `rows: the data (${bytes.length} bytes) is more than rows can hold (${ROWS_LIMIT} bytes)`,
    );
  // The module's memory grows to hold the copy and never shrinks: a large input gets an
  // instance of its own, whose memory goes with the iterator.
  const engine = bytes.length > PRIVATE_FROM ? await Engine.start() : await sharedEngine();
  return new Rows(engine, bytes, start);
}

// ---- version ----

export async function version() {
  return (await sharedEngine()).version();
}
