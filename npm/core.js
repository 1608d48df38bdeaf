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

  // Lists `bytes` in the form of `flags`, each block of the listing to write(pointer, size);
  // a vorn_status.
  listBytes(bytes, flags, write) {
    let read = 0;
    return this.list(flags, {
      read: (pointer, capacity) => {
        const n = Math.min(capacity, bytes.length - read);
        this.heap.set(bytes.subarray(read, read + n), pointer);
        read += n;
        return n;
      },
      write,
    });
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

  // A file name (a Uint8Array) as the command writes it in a message: program.cpp's own escapes
  // on a terminal.
  name(bytes, terminal, utf8) {
    const string = this.alloc(bytes.length + 1);
    const size = this.alloc(4);
    try {
      this.heap.set(bytes, string);
      this.heap[string + bytes.length] = 0;
      const written = this.module._vorn_js_name(string, terminal, utf8, size) >>> 0;
      if (written === 0) throw outOfMemory();
      const count = new Uint32Array(this.heap.buffer, size, 1)[0];
      const copy = this.heap.slice(written, written + count);
      this.free(written);
      return copy;
    } finally {
      this.free(size);
      this.free(string);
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
  let thrown = null;
  const status = engine.listBytes(bytes, flags, (pointer, size) => {
    try {
      blocks.add(engine.heap, pointer, size);
      return 0;
    } catch (error) {
      thrown = error; // no room for the listing in one array
      return 1;
    }
  });
  if (thrown !== null) throw thrown;
  if (status !== OK) throw failure(status, engine.statusText(status), "list");
  return blocks.join();
}

// ---- rows ----
//
// Rows come from the module a batch at a time (vorn_js_rows_batch in glue.cpp: the words of
// each row and its instruction record, and their strings one after the other); a row is an
// object over its batch, whose fields are made when they are read. The input is listed in
// windows of the module's memory: the whole copy of a buffer, or a part of a file at a time
// (index.js), each starting at a multiple of 64 KiB so that the lines show the input's positions.

const ROW_FIELDS = 14;
const OPERAND_FIELDS = 9;
const BATCH = 2048;
const NO_PLACE = 0xffffffff;
const FLOWS = ["next", "jump", "branch", "loop", "call", "return", "interrupt"];
const KINDS = [null, "register", "memory", "immediate", "relative", "far"];
const SEGMENTS = [null, "es", "cs", "ss", "ds", "fs", "gs"];
const REPEATS = [null, "rep", "repnz"];
const TWO_32 = 4294967296;

function signed64(low, high) {
  return (high | 0) * TWO_32 + low;
}

function unsigned64(low, high) {
  return high * TWO_32 + low;
}

const latin1 =
  typeof Buffer === "function"
    ? (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length).latin1Slice()
    : (bytes) => decoder.decode(bytes); // the rows are ASCII

// One batch of rows: copies of the module's words and of the strings' bytes, made into one
// string when a row's string is first read.
class Batch {
  constructor(words, operands, bytes, base, origin, size) {
    this.words = words;
    this.operands = operands;
    this.bytes = bytes;
    this.string = null;
    this.base = base; // where the window starts in the input
    this.origin = origin; // where the input is loaded
    this.size = size; // the input's size
  }

  text(from, size) {
    if (this.string === null) this.string = latin1(this.bytes);
    return this.string.substring(from, from + size);
  }
}

const frozen = Object.freeze;

// One row of the listing, as a file holds it, and what its instruction is.
export class Row {
  #batch;
  #at;
  #operands = null;

  constructor(batch, index) {
    this.#batch = batch;
    this.#at = index * ROW_FIELDS;
    frozen(this);
  }

  #word(i) {
    return this.#batch.words[this.#at + i];
  }

  get offset() {
    return this.#batch.base + this.#word(0);
  }
  get length() {
    return this.#word(1);
  }
  get position() {
    const flags = this.#word(2);
    return flags & 0x10000 ? flags & 0xffff : null;
  }
  get line() {
    return this.#batch.text(this.#word(8), this.#word(9));
  }
  get echo() {
    return this.#batch.text(this.#word(8) + this.#word(9), this.#word(10));
  }
  get text() {
    return this.#batch.text(this.#word(8) + this.#word(9) + this.#word(10), this.#word(11) & 0xffff);
  }
  get mnemonic() {
    const sizes = this.#word(11);
    const at = this.#word(8) + this.#word(9) + this.#word(10) + (sizes & 0xffff);
    return this.#batch.text(at, (sizes >>> 16) & 0xff);
  }
  get suffix() {
    const sizes = this.#word(11);
    const at = this.#word(8) + this.#word(9) + this.#word(10) + (sizes & 0xffff) + ((sizes >>> 16) & 0xff);
    return this.#batch.text(at, sizes >>> 24);
  }
  get operandSize() {
    return this.#word(3);
  }
  get prefixes() {
    const flags = this.#word(2);
    return frozen({
      segment: SEGMENTS[flags >>> 29],
      lock: (flags & (1 << 21)) !== 0,
      repeat: REPEATS[(flags >>> 27) & 3],
      operandSize: (flags & (1 << 22)) !== 0,
      addressSize: (flags & (1 << 23)) !== 0,
    });
  }
  get operands() {
    if (this.#operands === null) this.#operands = operandsOf(this.#batch, this.#word(12), this.#word(13));
    return this.#operands;
  }
  get flow() {
    return FLOWS[(this.#word(2) >>> 24) & 7];
  }
  get indirect() {
    return (this.#word(2) & (1 << 19)) !== 0;
  }
  get far() {
    return (this.#word(2) & (1 << 20)) !== 0;
  }
  get address() {
    return this.#batch.origin + this.offset;
  }
  get targetAddress() {
    return this.#word(2) & (1 << 18) ? unsigned64(this.#word(6), this.#word(7)) : null;
  }
  get displacement() {
    return this.#word(2) & (1 << 17) ? signed64(this.#word(4), this.#word(5)) : null;
  }
  // The offset in the input that a relative branch goes to, when it is inside the input.
  get target() {
    if ((this.#word(2) & (1 << 17)) === 0) return null;
    const target = this.offset + this.#word(1) + signed64(this.#word(4), this.#word(5));
    return target >= 0 && target < this.#batch.size ? target : null;
  }

  // Every field, as a plain object (JSON.stringify and console.log show them).
  toJSON() {
    const plain = {};
    for (const name of ROW_NAMES) plain[name] = this[name];
    return plain;
  }

  [Symbol.for("nodejs.util.inspect.custom")]() {
    return this.toJSON();
  }
}

const ROW_NAMES = [
  "offset", "length", "position", "echo", "text", "line", "target", "mnemonic", "suffix",
  "operandSize", "prefixes", "operands", "flow", "indirect", "far", "address", "targetAddress",
  "displacement",
];

function operandsOf(batch, first, count) {
  const list = [];
  const v = batch.operands;
  for (let j = first; j < first + count; j++) {
    const at = j * OPERAND_FIELDS;
    const bits = v[at];
    const sizes = v[at + 2];
    let from = v[at + 1];
    const piece = (size) => {
      const s = batch.text(from, size);
      from += size;
      return s;
    };
    const kind = KINDS[bits & 0xff];
    const operand = {
      kind,
      text: piece(sizes & 0xff),
      size: bits >>> 24,
      shown: (bits & 0x100) !== 0,
    };
    const segment = piece((sizes >>> 16) & 15);
    const base = piece((sizes >>> 20) & 15);
    const index = piece(sizes >>> 24);
    if (kind === "register") {
      operand.register = operand.text; // a register's name is its text
    } else if (kind === "memory") {
      operand.segment = segment || null;
      operand.base = base || null;
      operand.index = index || null;
      operand.scale = (bits >>> 12) & 15;
      operand.displacement = unsigned64(v[at + 3], v[at + 4]);
      operand.displacementSize = (bits >>> 16) & 0xff;
      operand.absolute = (bits & 0x200) !== 0;
    } else if (kind === "immediate") {
      operand.value = unsigned64(v[at + 5], v[at + 6]);
    } else if (kind === "relative") {
      operand.displacement = signed64(v[at + 3], v[at + 4]);
    } else if (kind === "far") {
      operand.segment = v[at + 7];
      operand.offset = v[at + 8];
    }
    list.push(frozen(operand));
  }
  return frozen(list);
}

// Frees what a Rows holds when it is dropped before its end.
const finalizer =
  typeof FinalizationRegistry === "function"
    ? new FinalizationRegistry((held) => releaseHeld(held))
    : null;

function releaseHeld(held) {
  if (held.rows !== 0 && !held.engine.broken) held.engine.module._vorn_js_rows_free(held.rows);
  held.engine.free(held.record);
  held.engine.free(held.window);
  held.rows = held.record = held.window = 0;
  if (held.source !== null) {
    const source = held.source;
    held.source = null;
    source.close?.();
  }
}

// The rows of a source, one at a time: an iterator and its own iterable, as a generator is.
// A source is { size, window: bytes in the module (a copy of the whole input) } or one that
// reads: { size, read(heap, pointer, length, position) (a count), close() }.
export class Rows {
  constructor(engine, source, start, origin) {
    this.engine = engine;
    this.origin = origin;
    this.size = source.size;
    this.batch = null;
    this.index = 0;
    this.count = 0;
    this.done = false;
    this.next_ = null; // where the next window starts, when the batch ends a window
    const held = { engine, rows: 0, record: 0, window: 0, capacity: 0, source, base: 0, end: 0 };
    this.held = held;
    if (source.window !== undefined) {
      held.window = source.window; // the copy of a buffer, the Rows's to free
      held.capacity = this.size;
    }
    try {
      held.record = engine.alloc(8 * 4);
      if (held.record === 0) throw outOfMemory();
      this.open(start);
    } catch (error) {
      releaseHeld(held);
      throw error;
    }
    if (finalizer !== null) finalizer.register(this, held, this);
  }

  // Rows from `start` on, in the window that starts at the multiple of 64 KiB below it.
  open(start, atLeast = 0) {
    const held = this.held;
    const engine = this.engine;
    const module = engine.module;
    if (held.rows !== 0) module._vorn_js_rows_free(held.rows);
    held.rows = 0;
    let base = 0;
    let end = this.size;
    if (held.source.read !== undefined) {
      base = start - (start % 65536);
      const wanted = Math.max(WINDOW, atLeast);
      end = Math.min(this.size, base + wanted);
      if (held.capacity < end - base) {
        engine.free(held.window);
        held.window = engine.alloc(end - base);
        held.capacity = held.window === 0 ? 0 : end - base;
        if (held.window === 0) throw outOfMemory();
      }
      for (let at = base; at < end; ) {
        const n = held.source.read(engine.heap, held.window + at - base, end - at, at);
        if (n === 0) {
          end = at; // the file shrank
          this.size = Math.min(this.size, end);
          break;
        }
        at += n;
      }
    }
    held.base = base;
    held.end = end;
    held.rows =
      module._vorn_js_rows_at(held.window, end - base, start - base, this.origin + base) >>> 0;
    if (held.rows === 0) throw outOfMemory();
  }

  [Symbol.iterator]() {
    return this;
  }

  // The next batch; false at the end.
  fill() {
    const held = this.held;
    const engine = this.engine;
    for (;;) {
      if (this.done || held.rows === 0) return false;
      const more = held.end < this.size ? 1 : 0;
      const status = engine.module._vorn_js_rows_batch(
        held.rows, held.end - held.base, more, BATCH, held.record,
      );
      if (status !== OK) throw failure(status, engine.statusText(status), "rows");
      const heap = engine.heap;
      const r = new Uint32Array(heap.buffer, held.record, 8);
      const count = r[1];
      const resume = r[5];
      const ended = r[6] !== 0;
      if (count > 0) {
        const words = new Uint32Array(heap.buffer.slice(r[0], r[0] + count * ROW_FIELDS * 4));
        const operandCount = count > 0 ? words[(count - 1) * ROW_FIELDS + 12] + words[(count - 1) * ROW_FIELDS + 13] : 0;
        const operands = new Uint32Array(heap.buffer.slice(r[2], r[2] + operandCount * OPERAND_FIELDS * 4));
        const bytes = heap.slice(r[3], r[3] + r[4]);
        this.batch = new Batch(words, operands, bytes, held.base, this.origin, this.size);
        this.index = 0;
        this.count = count;
      }
      if (resume !== NO_PLACE) {
        // The window's end: on from that row in a window of its own (larger, for a row that
        // fills this one).
        const at = held.base + resume;
        this.open(at, count === 0 ? 2 * (held.end - held.base) : 0);
      } else if (ended) {
        this.done = true;
      }
      if (count > 0) return true;
    }
  }

  next() {
    if (this.index >= this.count) {
      let more;
      try {
        more = this.fill();
      } catch (error) {
        this.return(); // a read that failed, or no memory: the rows end here
        throw error;
      }
      if (!more) {
        this.return();
        return { done: true, value: undefined };
      }
    }
    return { done: false, value: new Row(this.batch, this.index++) };
  }

  // Ends the iteration and frees what it holds at once (for...of calls it on break and throw).
  return(value) {
    const held = this.held;
    this.done = true;
    this.count = 0;
    if (held.rows !== 0 || held.window !== 0 || held.record !== 0 || held.source !== null) {
      if (finalizer !== null) finalizer.unregister(this);
      releaseHeld(held);
    }
    return { done: true, value };
  }
}

const WINDOW = 1 << 20; // the part of a file in the module's memory at a time

function numberOption(options, name, size, where) {
  const value = options[name];
  if (value === undefined) return 0;
  if (typeof value !== "number")
    throw new TypeError(`${where}: options.${name} must be a number, not ${describe(value)}`);
  if (!Number.isSafeInteger(value) || value < 0)
    throw new RangeError(`${where}: options.${name} must be a whole number from 0, not ${value}`);
  if (size !== undefined && value > size)
    throw new RangeError(
      `${where}: options.${name} (${value}) is past the end of the data (${size} bytes)`,
    );
  return value;
}

// start and origin of rows' options (or of rows(data, start, origin)), checked against an
// input of `size` bytes.
export function rowsOptions(options, size, origin) {
  if (typeof options === "number" || origin !== undefined)
    options = { start: options ?? 0, ...(origin === undefined ? {} : { origin }) };
  const checked = optionsOf(options, "rows", ["start", "origin"]);
  return {
    start: numberOption(checked, "start", size, "rows"),
    origin: numberOption(checked, "origin", undefined, "rows"),
  };
}

// The module's memory is 32-bit: the copy of the input must leave room for the rest.
const ROWS_LIMIT = 0xf0000000;
const PRIVATE_FROM = 16 << 20;

export async function rows(data, options, originGiven) {
  const bytes = bytesOf(data, "rows");
  const { start, origin } = rowsOptions(options, bytes.length, originGiven);
  if (bytes.length > ROWS_LIMIT)
    throw new RangeError(
      `rows: the data (${bytes.length} bytes) is more than rows can hold (${ROWS_LIMIT} bytes); ` +
        "rows(path) reads a file of any size",
    );
  // The module's memory grows to hold the copy and never shrinks: a large input gets an
  // instance of its own, whose memory goes with the iterator.
  const engine = bytes.length > PRIVATE_FROM ? await Engine.start() : await sharedEngine();
  const window = engine.alloc(bytes.length);
  if (window === 0) throw outOfMemory();
  engine.heap.set(bytes, window);
  return new Rows(engine, { size: bytes.length, window }, start, origin);
}

// Rows of a file read a window at a time (index.js gives the reads).
export async function rowsOfSource(source, options, originGiven) {
  const { start, origin } = rowsOptions(options, source.size, originGiven);
  return new Rows(await sharedEngine(), source, start, origin);
}

// ---- version ----

export async function version() {
  return (await sharedEngine()).version();
}
