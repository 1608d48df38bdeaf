// The listing worker. It runs after the engine's script (engine-core.js, which defines
// vornEngine) in the same blob. Scripts' listings (window.vorn.list) are made whole, in one
// array of their exact size. The page's input is kept as the File (or Blob) it came as and read
// a window at a time: the worker holds an index of row starts (the input offset of every 256th
// row), from which any row is listed again on demand, and finds and saves through the same
// windows, so that its memory does not grow with the input.
"use strict";

const progressInterval = 40; // milliseconds between progress messages
const sliceMilliseconds = 16; // work between two looks at the messages that came in
const blockRows = 256; // rows between two entries of the index
const indexWindow = 256 << 10; // input bytes listed at once to build the index
const saveWindow = 256 << 10; // input bytes listed at once to save (about 4 MiB of listing)
const findBlocks = 1024; // index blocks listed at once to find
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

// The framing of a listing in the form `flags`: the banner before the rows and the closing line
// after them, from the engine's own listing of one byte.
function framing(flags) {
  const whole = listBytes(new Uint8Array([0x90]), flags);
  const rows = listBytes(new Uint8Array([0x90]), flags | 4);
  let at = 0;
  search: for (; at + rows.length <= whole.length; at++) {
    for (let k = 0; k < rows.length; k++) if (whole[at + k] !== rows[k]) continue search;
    break;
  }
  return { banner: whole.slice(0, at), closing: whole.slice(at + rows.length) };
}

function listBytes(bytes, flags) {
  return list({ id: 0, input: bytes.slice().buffer, flags })[0].bytes;
}

// --- Parts of the index listed beside it ------------------------------------------------
//
// The index pass goes through the input in order, a part (1 MiB) at a time. Each part is
// listed on its own, from its first byte as if a row started there, into a map of where its
// rows start: by helpers (other instances of this worker) ahead of the pass, or by the pass
// itself. Rows listed from two different starts agree from the first row start they share on,
// since a row start leaves nothing behind for the next row but its position; so at each part
// the pass looks for the first of its own rows that the part's map has too, and takes the
// map's rows from there. Where none is found within the part's first bytes (instructions whose
// rows never meet there, or one row longer than that), the pass lists the part row by row, so
// that the index is the same either way.

const mapHead = 4096; // input bytes after a part's start within which the pass must meet it
const partLeeway = 64; // how far into a part the pass lists before it looks for its rows
const mapPart = 1 << 20; // input bytes of a part
const helperLimit = 3;

let wasm = null; // the compiled engine, handed on to helpers
let script = null; // this worker's script (a Blob), which helpers run too
let scriptUrl = null;

// A page opened from disk has no origin that a worker could share its script's blob URL with:
// the URL that starts a helper is made here.
function helperUrl() {
  if (scriptUrl === null) scriptUrl = URL.createObjectURL(script);
  return scriptUrl;
}

// The row map of the `size` bytes in the engine's window (vorn_page_row_map): { bits, heads,
// rows, bytes, longest, unended }, bits and heads in the buffers given.
function makeMap(size, atEnd, bitsBuffer, headsBuffer) {
  const p = engine._vorn_page_row_map(page, size, atEnd ? 1 : 0, mapHead);
  if (p === 0) throw new Error("the listing failed");
  const r = engine.HEAPF64.subarray(p >> 3, (p >> 3) + 5);
  const words = (size + 31) >>> 5;
  const bits = new Uint32Array(bitsBuffer, 0, words);
  const from = engine._vorn_page_bits(page) >> 2;
  bits.set(engine.HEAPU32.subarray(from, from + words));
  const count = Math.min(mapHead, size);
  const heads = new Uint32Array(headsBuffer, 0, count);
  const at = engine._vorn_page_head_lengths(page) >> 2;
  heads.set(engine.HEAPU32.subarray(at, at + count));
  return { bits, heads, rows: r[0], bytes: r[1], longest: r[3], unended: r[4] === 1 };
}

// A helper's job: { data, size, atEnd, bits, heads }, the part's bytes and the buffers for its
// map, all handed back with the answer to be used again (so that no worker makes garbage
// for every part).
function rowmap(request) {
  intoWindow(new Uint8Array(request.data, 0, request.size));
  const map = makeMap(request.size, request.atEnd, request.bits, request.heads);
  return [{ type: "done", id: request.id, data: request.data, ...map },
          [request.data, request.bits, request.heads]];
}

// The parts of one index pass: who lists each, and the maps made. Parts are given out in
// order, and read in that order from one stream of the input.
class Parts {
  constructor(blob) {
    this.size = blob.size;
    this.count = Math.ceil(this.size / mapPart);
    // The pass lists the first part row by row, so that the first rows show at once.
    this.next = 1; // the part the pass takes next; maps are made a few parts ahead of it
    this.given = 1; // parts given out so far
    this.state = new Map(); // part -> { map } once made, { pending: promise } until then
    this.input = new InOrder(blob, mapPart);
    this.reading = Promise.resolve();
    this.readNext = 1; // the part to read next
    this.free = { data: [], bits: [], heads: [] }; // buffers to use again
    this.helpers = [];
    this.nextId = 1;
    const cores = (self.navigator && navigator.hardwareConcurrency) || 2;
    const count = Math.min(helperLimit, cores - 1, this.count - 1);
    for (let i = 0; i < count; i++) {
      let worker;
      try {
        worker = new Worker(helperUrl());
      } catch {
        break; // no worker from here: the pass lists every part itself
      }
      const helper = { worker, part: -1, id: 0, resolve: null };
      worker.onmessage = (event) => this.receive(helper, event.data);
      worker.onerror = (event) => {
        event.preventDefault();
        this.lose(helper);
      };
      worker.postMessage({ type: "start", module: wasm, script });
      this.helpers.push(helper);
    }
    this.feed();
  }

  start(k) {
    return k * mapPart;
  }

  end(k) {
    return Math.min(this.size, (k + 1) * mapPart);
  }

  // How far ahead of the pass parts are given out (their maps wait in memory for it).
  get limit() {
    return Math.min(this.count, this.next + 3 * (this.helpers.length + 1));
  }

  buffer(kind) {
    const sizes = { data: mapPart, bits: mapPart / 8, heads: mapHead * 4 };
    return this.free[kind].pop() || new ArrayBuffer(sizes[kind]);
  }

  recycle(map) {
    if (!map) return;
    this.free.bits.push(map.bits.buffer);
    this.free.heads.push(map.heads.buffer);
  }

  // Reads part `k` (the one after the part read last) and runs `use` while the stream's buffer
  // holds it.
  read(k, use) {
    // The stream goes forwards only: a part read out of turn would be other bytes.
    if (k !== this.readNext) return Promise.reject(new Error("a part read out of turn"));
    this.readNext++;
    const job = this.reading.then(async () => {
      await this.input.fill(this.start(k), this.end(k));
      use();
    });
    this.reading = job.catch(() => {});
    return job;
  }

  // Gives every idle helper the next part.
  feed() {
    for (const helper of this.helpers) {
      if (helper.part >= 0) continue;
      if (this.given >= this.limit) return;
      const k = this.given++;
      const id = this.nextId++;
      helper.part = k;
      helper.id = id;
      this.state.set(k, { pending: new Promise((resolve) => (helper.resolve = resolve)) });
      const data = this.buffer("data");
      const size = this.end(k) - this.start(k);
      this.read(k, () => new Uint8Array(data).set(new Uint8Array(this.input.buffer, 0, size)))
        .then(() => {
          const bits = this.buffer("bits");
          const heads = this.buffer("heads");
          helper.worker.postMessage({ type: "rowmap", id, data, size,
                                      atEnd: this.end(k) >= this.size, bits, heads },
                                    [data, bits, heads]);
        })
        .catch(() => this.answer(helper, id, null));
    }
  }

  receive(helper, message) {
    if (message.data) this.free.data.push(message.data);
    this.answer(helper, message.id, message.type === "done" ? message : null);
  }

  // The map of the part that `helper` was given (null: the pass lists the part row by row).
  answer(helper, id, map) {
    if (id !== helper.id || helper.part < 0) return; // "ready", or an answer no longer wanted
    const state = this.state.get(helper.part);
    if (state && state.pending) this.state.set(helper.part, { map });
    else this.recycle(map);
    this.settle(helper);
  }

  // A helper that failed lists nothing more.
  lose(helper) {
    this.helpers = this.helpers.filter((h) => h !== helper);
    this.answer(helper, helper.id, null);
  }

  settle(helper) {
    const resolve = helper.resolve;
    helper.part = -1;
    helper.resolve = null;
    if (resolve) resolve();
    this.feed();
  }

  // Makes the map of the next part in the pass's own worker.
  async make() {
    const k = this.given++;
    let done;
    this.state.set(k, { pending: new Promise((resolve) => (done = resolve)) });
    let map = null;
    const read = this.read(k, () => {
      const size = this.input.load(this.start(k), this.end(k));
      map = makeMap(size, this.end(k) >= this.size, this.buffer("bits"), this.buffer("heads"));
    });
    this.feed(); // the parts after it go to the helpers meanwhile (and are read after it)
    try {
      await read;
    } catch {
      map = null; // the pass lists the part row by row
    }
    this.state.set(k, { map });
    done();
  }

  // The map of part `k` (null where it could not be made), no longer kept. While a helper
  // still works on it, the pass makes the maps of the parts after it that nobody lists.
  async take(k) {
    this.next = k;
    for (const [part, state] of this.state) {
      if (part >= k) continue;
      this.state.delete(part);
      if (!state.pending) this.recycle(state.map);
    }
    for (;;) {
      const state = this.state.get(k);
      if (state === undefined) {
        if (k < this.given) return null;
        await this.make(); // nobody has it: k is the next part to give out
        continue;
      }
      if (!state.pending) {
        this.state.delete(k);
        this.next = k + 1;
        this.feed();
        return state.map;
      }
      if (this.given < this.limit) {
        await this.make();
        await pause(); // the helpers' answers come in
        continue;
      }
      await state.pending;
    }
  }

  close() {
    for (const helper of this.helpers) helper.worker.terminate();
    this.helpers = [];
    this.state.clear();
    this.input.cancel();
  }
}

function popcount(x) {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  return Math.imul((x + (x >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24;
}

function hasBit(bits, i) {
  return ((bits[i >>> 5] >>> (i & 31)) & 1) === 1;
}

// The last bit set in bits [0, end), -1 if none.
function lastBit(bits, end) {
  for (let w = (end - 1) >>> 5; w >= 0; w--) {
    let word = bits[w];
    if (w === (end - 1) >>> 5 && (end & 31) !== 0) word &= (1 << (end & 31)) - 1;
    if (word !== 0) return w * 32 + 31 - Math.clz32(word);
  }
  return -1;
}

// Takes the rows of `map` (of the part at input offset `base`) that start in [from, end),
// offsets in the part, into the index: doc.rows is the number of the row at `from`.
function takeRows(map, base, from, end) {
  const bits = map.bits;
  // Rows to pass over before the next row that the index notes.
  let skip = (blockRows - (doc.rows % blockRows)) % blockRows;
  let rows = 0;
  const last = (end - 1) >>> 5;
  for (let w = from >>> 5; w <= last && from < end; w++) {
    let word = bits[w];
    if (w === from >>> 5) word &= -1 << (from & 31);
    if (w === last && (end & 31) !== 0) word &= (1 << (end & 31)) - 1;
    const c = popcount(word);
    rows += c;
    if (c <= skip) {
      skip -= c;
      continue;
    }
    while (word !== 0) {
      const bit = 31 - Math.clz32(word & -word);
      word &= word - 1;
      if (skip === 0) {
        addStart(base + w * 32 + bit);
        skip = blockRows - 1;
      } else {
        skip--;
      }
    }
  }
  doc.rows += rows;
  let longest = map.longest;
  for (let i = from; i < map.heads.length; i++) longest = Math.max(longest, map.heads[i]);
  doc.longest = Math.max(doc.longest, longest);
}

// The pass stands at a row start within the first mapHead bytes of part `k`, whose map is
// `map`: lists its own rows until one that the map has too, and takes the map's rows from
// there. False when the map has none of the pass's rows there.
function meet(map, k, parts) {
  const base = parts.start(k);
  const from = doc.indexed;
  const to = Math.min(doc.size, base + map.heads.length);
  if (to <= from) return false;
  const r = scan(from, to, doc.rows, allRows, ROW_OFFSETS);
  const offsets = u32(engine._vorn_page_found(page), engine._vorn_page_found_count(page));
  let shared = -1;
  for (let i = 0; i < r.rows; i++) {
    if (hasBit(map.bits, from + offsets[i] - base)) {
      shared = i;
      break;
    }
  }
  if (shared < 0) return false;
  const at = from + offsets[shared];
  if (shared > 0) {
    const before = scan(from, to, doc.rows, shared, INDEX);
    const starts = u32(engine._vorn_page_starts(page), engine._vorn_page_starts_count(page));
    for (const s of starts) addStart(from + s);
    doc.rows += shared;
    doc.longest = Math.max(doc.longest, before.longest);
  }
  // The map's last row may have gone on past its part, and is listed by the pass again.
  const atEnd = base + mapPart >= doc.size;
  const end = atEnd ? map.bytes : lastBit(map.bits, map.bits.length * 32);
  if (end > at - base) takeRows(map, base, at - base, end);
  doc.indexed = Math.max(at, base + end);
  if (atEnd) doc.unended = map.unended;
  return true;
}

// The input read where asked, each window on its own.
const direct = {
  async fill() {},
  load,
  cancel() {},
};

// Builds the index of `blob`, posting progress (with the rows known so far) as it goes.
async function open(request, job) {
  doc = {
    id: request.id,
    blob: request.blob,
    size: request.blob.size,
    starts: new Float64Array(1024),
    blocks: 0,
    rows: 0,
    indexed: 0, // input offset of the first row not yet indexed
    longest: 0,
    unended: false,
    finding: null,
    jumps: null, // the table of jumps.js, once made
    jumpsMaking: null,
  };
  const mine = doc;
  const begun = performance.now();
  let parts = doc.size > mapPart && wasm && script ? new Parts(doc.blob) : null;
  if (parts && parts.helpers.length === 0) {
    parts.close();
    parts = null; // the pass alone lists row by row
  }
  try {
    return await index(request, job, mine, parts, begun);
  } finally {
    if (parts) parts.close();
  }
}

async function index(request, job, mine, parts, begun) {
  let reported = -1e9;
  let slice = performance.now();
  let window = indexWindow;
  let next = 1; // the part whose map the pass looks for next
  let met = 0; // parts whose rows came from their maps
  // With parts, the pass itself reads little (a few KiB at each part's start, unless it lists
  // a part row by row), and behind the stream that the parts are read from: it reads where
  // asked. (A new stream at each part instead was seen to stall for good in Chromium.)
  const input = parts ? direct : new InOrder(doc.blob);
  while (doc.indexed < doc.size) {
    const from = doc.indexed;
    let to = Math.min(doc.size, from + window);
    if (parts) {
      while (next < parts.count && from >= parts.start(next) + mapHead) next++;
      const base = next < parts.count ? parts.start(next) : Infinity;
      if (from >= base) {
        const map = await parts.take(next++);
        if (job.stopped || doc !== mine) return null;
        const took = map !== null && meet(map, next - 1, parts);
        parts.recycle(map);
        if (took) {
          met++;
          report();
          if (!(await breathe())) return null;
          continue;
        }
      } else if (window === indexWindow && to > base + partLeeway) {
        // Up to just into the next part, to look for the pass's rows in its map.
        to = base + partLeeway;
      }
    }
    await input.fill(from, to);
    if (job.stopped || doc !== mine) {
      input.cancel();
      return null;
    }
    const r = scan(from, to, doc.rows, allRows, INDEX, input);
    if (r.rows === 0) {
      if (to >= doc.size) throw new Error("the listing failed");
      window *= 2; // one row longer than the window: a long run of prefixes
      continue;
    }
    window = indexWindow;
    const starts = u32(engine._vorn_page_starts(page), engine._vorn_page_starts_count(page));
    for (const s of starts) addStart(from + s);
    doc.rows += r.rows;
    doc.indexed = from + r.bytes;
    doc.longest = Math.max(doc.longest, r.longest);
    doc.unended = to >= doc.size && r.unended;
    report();
    if (!(await breathe())) return null;
  }
  // How many parts after the first the maps gave, of how many (for the tests).
  const mapped = parts ? `${met} of ${parts.count - 1}` : "none";
  return { rows: doc.rows, longest: doc.longest, unended: doc.unended, mapped,
           milliseconds: performance.now() - begun };

  // Lets the messages that came in be taken, once a slice of work is done; false when the
  // index is no longer wanted.
  async function breathe() {
    if (performance.now() - slice < sliceMilliseconds) return true;
    await pause();
    slice = performance.now();
    return !(job.stopped || doc !== mine);
  }

  function report() {
    const now = performance.now();
    if (now - reported >= progressInterval || doc.indexed >= doc.size) {
      reported = now;
      postMessage({ type: "progress", id: request.id, done: doc.indexed, total: doc.size,
                    rows: doc.rows, longest: doc.longest });
    }
  }
}

function checkRows(first, count) {
  if (doc === null) throw new Error("nothing is listed");
  if (!(first >= 0 && count >= 0 && first + count <= doc.rows))
    throw new RangeError(`rows ${first} to ${first + count} are not listed yet`);
}

// Rows [first, first + count): [offset, length, target, terminal form, file form, callers]
// each, callers -1 while jumps.js keeps no table.
function rows(request) {
  const { first, count } = request;
  checkRows(first, count);
  if (count === 0) return { rows: [] };
  const block = Math.floor(first / blockRows);
  const from = doc.starts[block];
  const to = blockEnd(Math.floor((first + count - 1) / blockRows) + 1);
  const size = load(from, to);
  const pointer = engine._vorn_page_view(page, size, to >= doc.size ? 1 : 0, from, doc.size,
                                         first - block * blockRows, count);
  if (pointer === 0) throw new Error("the rows could not be listed");
  const text = engine.UTF8ToString(pointer, engine._vorn_page_view_size(page));
  const out = [];
  for (const line of text.split("\n")) {
    if (line === "") continue;
    const [numbers, terminal, file] = line.split("\t");
    const [offset, length, target] = numbers.split(" ").map(Number);
    out.push([offset, length, target, terminal, file, callersOf(offset, offset + length)]);
  }
  if (out.length !== count) throw new Error("the rows could not be listed");
  return { rows: out };
}

// The number of the row that holds input offset `offset`.
function locate(request) {
  if (doc === null) throw new Error("nothing is listed");
  const offset = request.offset;
  if (!(offset >= 0 && offset < doc.indexed)) return { row: -1 };
  let low = 0;
  let high = doc.blocks - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (doc.starts[middle] <= offset) low = middle;
    else high = middle - 1;
  }
  const first = low * blockRows;
  const count = Math.min(blockRows, doc.rows - first);
  scan(doc.starts[low], blockEnd(low + 1), first, count, ROW_OFFSETS);
  const offsets = u32(engine._vorn_page_found(page), engine._vorn_page_found_count(page));
  let i = 0;
  while (i + 1 < offsets.length && doc.starts[low] + offsets[i + 1] <= offset) i++;
  return { row: first + i };
}

// --- Find --------------------------------------------------------------------------------

// Counts of the rows that hold the needle, per index block (-1 where not looked at yet).
function findState(needle) {
  if (doc.finding === null || doc.finding.needle !== needle) {
    const counts = new Int32Array(doc.blocks).fill(-1);
    doc.finding = { needle, counts, known: 0, total: 0 };
    const bytes = new TextEncoder().encode(needle);
    engine.HEAPU8.set(bytes, engine._vorn_page_needle(page, bytes.length));
  }
  return doc.finding;
}

// Lists blocks [block, block + n) and returns the numbers of the rows that hold the needle, less
// `block`'s first row, as a view into the engine's memory (valid until its next call).
async function searchBlocks(finding, block, n, input = null) {
  const first = block * blockRows;
  const count = Math.min(n * blockRows, doc.rows - first);
  const from = doc.starts[block];
  const to = blockEnd(block + n);
  if (input) await input.fill(from, to);
  scan(from, to, first, count, SEARCH, input);
  const found = u32(engine._vorn_page_found(page), engine._vorn_page_found_count(page));
  let k = 0;
  for (let b = block; b < block + n; b++) {
    const end = (b - block + 1) * blockRows;
    let c = 0;
    while (k < found.length && found[k] < end) {
      k++;
      c++;
    }
    if (finding.counts[b] >= 0) continue;
    finding.counts[b] = c;
    finding.known += 1;
    finding.total += c;
  }
  return found;
}

// The match's place among all matches, once every block before it has been looked at.
async function ordinal(finding, row) {
  const block = Math.floor(row / blockRows);
  let before = 0;
  for (let b = 0; b < block; b++) {
    if (finding.counts[b] < 0) return null;
    before += finding.counts[b];
  }
  const found = await searchBlocks(finding, block, 1);
  let k = 0;
  while (k < found.length && found[k] + block * blockRows <= row) k++;
  return before + k;
}

async function findReport(finding, row, wrapped) {
  const complete = finding.known === doc.blocks;
  return { row, wrapped, total: finding.total, complete,
           ordinal: row >= 0 && complete ? await ordinal(finding, row) : null };
}

// { needle (lower case), from (a row number, -1 for before the first), backwards }: the next
// row that holds the needle, round the end. Goes on counting every match after the answer.
async function find(request, job) {
  if (doc === null || doc.indexed < doc.size) throw new Error("the listing is not ready");
  const finding = findState(request.needle);
  const blocks = doc.blocks;
  let result = null;
  if (blocks > 0) {
    const { from, backwards } = request;
    const step = backwards ? -1 : 1;
    const groups = Math.ceil(blocks / findBlocks);
    const start = Math.floor(Math.min(blocks - 1, Math.max(0, Math.floor(from / blockRows))) /
                             findBlocks);
    let slice = performance.now();
    let reported = -1e9;
    // The group that holds `from` is looked at first for the rows after it, last (once round
    // the end) for the rows before it.
    // Forwards, the input is read in order (from the first group, then from the start).
    let input = backwards ? null : new InOrder(doc.blob, doc.starts[start * findBlocks]);
    for (let i = 0; i <= groups && result === null; i++) {
      const unwrapped = start + step * i;
      const g = ((unwrapped % groups) + groups) % groups;
      const base = g * findBlocks * blockRows;
      if (!backwards && g === 0 && i > 0) {
        input.cancel();
        input = new InOrder(doc.blob, 0);
      }
      const found = await searchBlocks(finding, g * findBlocks,
                                       Math.min(findBlocks, blocks - g * findBlocks), input);
      const wrapped = i === groups || unwrapped < 0 || unwrapped >= groups;
      for (let k = 0; k < found.length; k++) {
        const r = base + found[backwards ? found.length - 1 - k : k];
        const ahead = backwards ? r < from : r > from;
        if ((i === 0 && ahead) || (i > 0 && i < groups) || (i === groups && !ahead)) {
          result = { row: r, wrapped };
          break;
        }
      }
      const now = performance.now();
      if (now - reported >= progressInterval) {
        reported = now;
        postMessage({ type: "progress", id: request.id, done: finding.known, total: blocks });
      }
      if (now - slice >= sliceMilliseconds) {
        await pause();
        slice = performance.now();
        if (job.stopped) {
          if (input) input.cancel();
          return null;
        }
      }
    }
    if (input) input.cancel();
  }
  const row = result ? result.row : -1;
  const wrapped = !!(result && result.wrapped);
  postMessage({ type: "done", id: request.id, ...(await findReport(finding, row, wrapped)) });
  // Then the rest of the count, in the background, unless something newer came.
  let slice = performance.now();
  let input = null;
  for (let b = 0; b < blocks && finding.known < blocks; b += findBlocks) {
    if (finding.counts[b] >= 0 && finding.counts[Math.min(blocks, b + findBlocks) - 1] >= 0)
      continue;
    if (input === null) input = new InOrder(doc.blob, doc.starts[b]);
    await searchBlocks(finding, b, Math.min(findBlocks, blocks - b), input);
    if (performance.now() - slice >= sliceMilliseconds) {
      postMessage({ type: "count", id: request.id, total: finding.total, complete: false,
                    ordinal: null, done: finding.known, of: blocks });
      await pause();
      slice = performance.now();
      if (job.stopped || doc.finding !== finding) {
        input.cancel();
        return undefined;
      }
    }
  }
  if (input) input.cancel();
  if (row >= 0 && finding.known === blocks)
    postMessage({ type: "count", id: request.id, ...(await findReport(finding, row, false)) });
  return undefined; // answered already
}

// --- Save --------------------------------------------------------------------------------

// The listing as a file holds it, in parts of a few MiB, each posted once the page has taken
// the one before (so that parts never pile up in memory).
async function save(request, job) {
  if (doc === null || doc.indexed < doc.size) throw new Error("the listing is not ready");
  const { banner, closing } = framing(0);
  let written = 0;
  const send = async (bytes, done) => {
    written += bytes.length;
    const taken = new Promise((resolve) => (job.taken = resolve));
    postMessage({ type: "part", id: request.id, bytes, done, total: doc.size, written },
                [bytes.buffer]);
    await taken;
  };
  await send(banner, 0);
  let at = 0;
  let row = 0;
  const input = new InOrder(doc.blob);
  while (at < doc.size) {
    if (job.stopped) {
      input.cancel();
      return null;
    }
    let window = saveWindow;
    let r;
    for (;;) {
      const to = Math.min(doc.size, at + window);
      await input.fill(at, to);
      r = scan(at, to, row, allRows, KEEP, input);
      if (r.rows > 0 || to >= doc.size) break;
      window *= 2;
    }
    const bytes = engine.HEAPU8.slice(engine._vorn_page_scanned(page),
                                      engine._vorn_page_scanned(page) + r.listed);
    at += r.bytes;
    row += r.rows;
    await send(bytes, at);
  }
  if (job.stopped) return null;
  await send(doc.unended ? closing.slice(1) : closing, doc.size);
  return { written };
}

// The banner and closing lines as a terminal shows them, for the view.
function frame() {
  const { banner, closing } = framing(1 | 2);
  const decoder = new TextDecoder();
  return { banner: decoder.decode(banner), closing: decoder.decode(closing) };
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
const handlers = { list, open, rows, locate, find, save, frame, hex, rowmap, jumps, outline, map };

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
