// The listing worker. It runs after the engine's script (engine-core.js, which defines
// vornEngine) in the same blob. Scripts' listings (window.vorn.list) are made whole, in one
// array of their exact size. The page's input is kept as the File (or Blob) it came as and read
// a window at a time: the worker holds an index of row starts (the input offset of every 256th
// row), from which any row is listed again on demand, and finds and saves through the same
// windows, so that its memory does not grow with the input.
// The index (index.js, with its helpers in helpers.js), find (find.js), save (save.js) and who
// jumps here (jumps.js) are joined after this script, which starts the engine and takes the
// messages.
"use strict";

const progressInterval = 40; // milliseconds between progress messages
const sliceMilliseconds = 16; // work between two looks at the messages that came in
const blockRows = 256; // rows between two entries of the index
const indexWindow = 256 << 10; // input bytes listed at once to build the index
const partBytes = 1 << 20; // a script's listing is gathered in parts of this size
const allRows = 2 ** 53; // no bound on the rows a scan takes

// vorn_page_scan's modes (glue.cpp).
const KEEP = 1;
const INDEX = 2;
const ROW_OFFSETS = 4;
const SEARCH = 8;

let startEngine;
const started = new Promise((resolve) => (startEngine = resolve));
let engine = null;
let page = 0; // the engine's state for this worker (vorn_page_new)
let gather = null; // the script listing being made: { parts, part, used, total, job }

// A zero-delay yield to the event loop, so that messages (a stop, rows for the view) come in.
function pause() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

const ready = started
  .then((wasm) =>
    vornEngine({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
        return {};
      },
      onProgress(done) {
        const job = gather.job;
        const now = performance.now();
        if (done === job.size || now - job.reported >= progressInterval) {
          job.reported = now;
          postMessage({ type: "progress", id: job.id, done, total: job.size });
        }
      },
      onBlock(pointer, size) {
        if (gather.resizable) {
          const buffer = gather.resizable;
          const need = gather.total + size;
          if (need > buffer.byteLength)
            buffer.resize(Math.min(buffer.maxByteLength, Math.max(need, 2 * buffer.byteLength)));
          new Uint8Array(buffer, gather.total, size).set(engine.HEAPU8.subarray(pointer, pointer + size));
          gather.total = need;
          return;
        }
        let from = pointer;
        const end = pointer + size;
        while (from < end) {
          if (gather.part === null) {
            gather.part = new Uint8Array(partBytes);
            gather.used = 0;
          }
          const n = Math.min(end - from, partBytes - gather.used);
          gather.part.set(engine.HEAPU8.subarray(from, from + n), gather.used);
          gather.used += n;
          gather.total += n;
          from += n;
          if (gather.used === partBytes) {
            gather.parts.push(gather.part);
            gather.part = null;
          }
        }
      },
    }),
  )
  .then((module) => {
    engine = module;
    page = module._vorn_page_new();
    if (page === 0) throw new Error("out of memory");
    postMessage({ type: "ready", version: module.UTF8ToString(module._vorn_page_version()) });
  });

// The listing goes into one buffer that grows in place, up to the bound of 24 bytes a byte of
// input ("0001 EE ESC[30Gout.w Al,D\n") and the framing; where the browser has no resizable
// ArrayBuffer (or will not reserve that much), it is gathered in parts and joined at the end.
function reserve(size) {
  try {
    const buffer = new ArrayBuffer(0, { maxByteLength: size * 24 + 4096 });
    return buffer.resizable ? buffer : null;
  } catch {
    return null;
  }
}

// A script's listing: { id, input: ArrayBuffer, flags }, in one array of its exact size.
function list(request) {
  const input = new Uint8Array(request.input);
  const size = input.length;
  const begun = performance.now();
  gather = { parts: [], part: null, used: 0, total: 0, job: { id: request.id, size, reported: -1e9 },
             resizable: reserve(size) };
  const pointer = engine._vorn_page_input(page, size);
  if (pointer === 0) throw new Error("out of memory");
  engine.HEAPU8.set(input, pointer);
  const status = engine._vorn_page_list(page, size, request.flags, 0);
  const { parts, part, used, total, resizable } = gather;
  gather = null;
  if (status !== 0) throw new Error(`listing failed (status ${status})`);
  const milliseconds = performance.now() - begun;
  if (resizable) {
    // Cut to the listing's size: the array's buffer holds nothing else.
    const exact = resizable.transferToFixedLength
      ? resizable.transferToFixedLength(total)
      : resizable.slice(0, total);
    return [{ type: "done", id: request.id, bytes: new Uint8Array(exact), milliseconds }, [exact]];
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.length;
  }
  if (part !== null) bytes.set(part.subarray(0, used), at);
  return [{ type: "done", id: request.id, bytes, milliseconds }, [bytes.buffer]];
}

// --- The page's input ------------------------------------------------------------------

const reader = new FileReaderSync();
let doc = null; // the input of the page and its index

// Copies input bytes [from, to) into the engine's window.
function load(from, to) {
  return intoWindow(new Uint8Array(reader.readAsArrayBuffer(doc.blob.slice(from, to))));
}

// Copies `bytes` into the engine's window; returns their count.
function intoWindow(bytes) {
  const pointer = engine._vorn_page_window(page, bytes.length);
  if (pointer === 0) throw new Error("out of memory");
  engine.HEAPU8.set(bytes, pointer);
  return bytes.length;
}

// Reads the input from its start on, in order, into one buffer kept from read to read: the
// index and save pass over the whole input and leave no garbage behind them.
class InOrder {
  constructor(blob, from = 0) {
    this.reader = (from > 0 ? blob.slice(from) : blob).stream().getReader({ mode: "byob" });
    this.buffer = new ArrayBuffer(indexWindow * 2);
    this.base = from; // input offset of the buffer's first byte
    this.length = 0; // bytes the buffer holds
  }

  // Holds input bytes [from, to) (`from` never goes back) at the buffer's start.
  async fill(from, to) {
    // Bytes before `from` that were never asked for are read and dropped.
    while (this.base + this.length < from) {
      this.base += this.length;
      this.length = 0;
      const n = Math.min(this.buffer.byteLength, from - this.base);
      const { value, done } = await this.reader.read(new Uint8Array(this.buffer, 0, n));
      if (done) break;
      this.buffer = value.buffer;
      this.length = value.length;
    }
    const keep = Math.max(0, this.base + this.length - from);
    if (to - from > this.buffer.byteLength) {
      const grown = new ArrayBuffer(to - from);
      new Uint8Array(grown).set(new Uint8Array(this.buffer, from - this.base, keep));
      this.buffer = grown;
    } else {
      new Uint8Array(this.buffer).copyWithin(0, from - this.base, from - this.base + keep);
    }
    this.base = from;
    this.length = keep;
    while (this.length < to - from) {
      const room = new Uint8Array(this.buffer, this.length, to - from - this.length);
      const { value, done } = await this.reader.read(room);
      if (done) break;
      this.buffer = value.buffer;
      this.length += value.length;
    }
  }

  // Copies what fill() holds of [from, to) into the engine's window.
  load(from, to) {
    return intoWindow(new Uint8Array(this.buffer, from - this.base, to - from));
  }

  cancel() {
    this.reader.cancel().catch(() => {});
  }
}

// Lists the window [from, to) from its first row, row number `firstRow`; `source` gives the
// bytes (the input read at random by default).
function scan(from, to, firstRow, maxRows, mode, source = null) {
  const size = source ? source.load(from, to) : load(from, to);
  const p = engine._vorn_page_scan(page, size, to >= doc.size ? 1 : 0, from, firstRow, maxRows, mode);
  if (p === 0) throw new Error("the listing failed");
  const r = engine.HEAPF64.subarray(p >> 3, (p >> 3) + 5);
  return { rows: r[0], bytes: r[1], listed: r[2], longest: r[3], unended: r[4] === 1 };
}

function u32(pointer, count) {
  return engine.HEAPU32.subarray(pointer >> 2, (pointer >> 2) + count);
}

// Where the rows of index block `block` and the `count - 1` blocks after it end, and a few
// bytes more: a row is taken only when a byte follows it.
function blockEnd(block) {
  const next = block < doc.blocks ? doc.starts[block] : doc.indexed;
  return Math.min(doc.size, next + 16);
}

function addStart(offset) {
  if (doc.blocks === doc.starts.length) {
    const grown = new Float64Array(doc.starts.length * 2);
    grown.set(doc.starts);
    doc.starts = grown;
  }
  doc.starts[doc.blocks++] = offset;
}

// Pasted hex too large to read without holding the page up: { text }, read by hex.js's
// parseHex (joined to this script).
function hex(request) {
  const parsed = parseHex(request.text);
  if (parsed.error) return { ...parsed };
  return [{ type: "done", id: request.id, bytes: parsed.bytes }, [parsed.bytes.buffer]];
}

// --- Messages ----------------------------------------------------------------------------

const jobs = new Map();
const handlers = { list, open, rows, locate, find, search, save, frame, hex, rowmap, jumps, outline,
                   map };

self.onmessage = (event) => {
  const message = event.data;
  if (message.type === "start") {
    wasm = message.module;
    script = message.script || null;
    startEngine(message.module);
    return;
  }
  if (message.type === "stop" || message.type === "taken") {
    const job = jobs.get(message.id);
    if (job && message.type === "stop") job.stopped = true;
    if (job && job.taken) job.taken();
    return;
  }
  const job = { stopped: false, taken: null };
  jobs.set(message.id, job);
  ready
    .then(() => handlers[message.type || "list"](message, job))
    .then(
      (reply) => {
        if (reply === undefined) return;
        if (reply === null) postMessage({ type: "stopped", id: message.id });
        else if (Array.isArray(reply)) postMessage(reply[0], reply[1]);
        else postMessage({ type: "done", id: message.id, ...reply });
      },
      (error) => {
        const text = String((error && error.message) || error);
        postMessage({ type: "failed", id: message.id, message: text });
      },
    )
    .finally(() => jobs.delete(message.id));
};
