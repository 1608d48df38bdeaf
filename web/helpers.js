// The index's helpers, in the listing worker (joined after worker.js, whose doc, engine and
// readers it uses): the row maps of the input's parts, and the other instances of this worker
// that make them ahead of the index pass (index.js).
"use strict";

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

// Helper workers for `owner` (its receive and lose take their messages and failures): as many
// as the cores spare, at most helperLimit and `most`, each started with the engine; fewer
// where no worker can be made from here, and then this worker does their work itself. Each
// helper is { worker } with the fields that `fields()` gives.
function startHelpers(owner, most, fields) {
  const helpers = [];
  const cores = (self.navigator && navigator.hardwareConcurrency) || 2;
  const count = Math.min(helperLimit, cores - 1, most);
  for (let i = 0; i < count; i++) {
    let worker;
    try {
      worker = new Worker(helperUrl());
    } catch {
      break;
    }
    const helper = { worker, ...fields() };
    worker.onmessage = (event) => owner.receive(helper, event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      owner.lose(helper);
    };
    worker.postMessage({ type: "start", module: wasm, script });
    helpers.push(helper);
  }
  return helpers;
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
    this.nextId = 1;
    // With no helper the pass lists every part itself.
    this.helpers = startHelpers(this, this.count - 1, () => ({ part: -1, id: 0, resolve: null }));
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
