// The listing worker. It runs after the engine's script (engine-core.js, which defines
// vornEngine) in the same blob, lists one job at a time and hands the listing back without
// copying it again: its bytes and, when asked for, the offsets just past every line end.
"use strict";

// No listing is longer than 24 bytes a byte of input ("0001 EE ESC[30Gout.w Al,D\n" for each
// byte) plus the banner and the closing line. The listing's buffer is allocated at that
// size at once: pages that are never written take no memory, and the listing is never
// copied to grow it (it still grows, should the bound ever be passed).
const bytesPerInputByte = 24;
const framing = 4096;
const progressInterval = 40; // milliseconds between progress messages

// The page sends the compiled wasm first; the engine is instantiated from it.
let startEngine;
const started = new Promise((resolve) => (startEngine = resolve));

let job = null;
let engine = null;

function allocate(size, fallback) {
  try {
    return new Uint8Array(size);
  } catch {
    return new Uint8Array(fallback); // no room for the bound at once: grown as needed
  }
}

function grow(array, need) {
  const grown = new array.constructor(Math.max(need, array.length * 2));
  grown.set(array);
  return grown;
}

const ready = started
  .then((wasm) =>
    vornEngine({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm));
        return {};
      },
      onProgress(done) {
        const now = performance.now();
        if (done === job.size || now - job.reported >= progressInterval) {
          job.reported = now;
          postMessage({ type: "progress", id: job.id, done, total: job.size });
        }
      },
      onBlock(pointer, size, ends, count) {
        const heap = engine.HEAPU8;
        if (job.length + size > job.out.length) job.out = grow(job.out, job.length + size);
        job.out.set(heap.subarray(pointer, pointer + size), job.length);
        job.length += size;
        if (count > 0) {
          const need = job.endCount + count;
          if (need > job.ends.length) job.ends = grow(job.ends, need);
          job.ends.set(new Uint32Array(heap.buffer, ends, count), job.endCount);
          job.endCount += count;
        }
      },
    }),
  )
  .then((module) => {
    engine = module;
    postMessage({ type: "ready", version: module.UTF8ToString(module._vorn_page_version()) });
  });

// Lists one job: { id, input: ArrayBuffer, flags, index }; `index` asks for the line ends.
function run(request) {
  const input = new Uint8Array(request.input);
  const size = input.length;
  job = {
    id: request.id,
    size,
    reported: -Infinity,
    out: allocate(size * bytesPerInputByte + framing, size * 12 + framing),
    length: 0,
    // A row lists at least one byte; the banner and the closing line make four lines more.
    ends: new Uint32Array(request.index ? size + 16 : 0),
    endCount: 0,
  };
  const begun = performance.now();
  const pointer = engine._vorn_page_input(size);
  if (pointer === 0) return { type: "failed", id: job.id, message: "out of memory" };
  engine.HEAPU8.set(input, pointer);
  const status = engine._vorn_page_list(size, request.flags, request.index ? 1 : 0);
  if (status !== 0)
    return { type: "failed", id: job.id, message: `listing failed (status ${status})` };
  const result = {
    type: "done",
    id: job.id,
    bytes: job.out.subarray(0, job.length),
    milliseconds: performance.now() - begun,
  };
  const transfer = [job.out.buffer];
  if (request.index) {
    result.ends = job.ends.subarray(0, job.endCount);
    transfer.push(job.ends.buffer);
  }
  job = null;
  return [result, transfer];
}

let queue = ready;
self.onmessage = (event) => {
  if (event.data.type === "start") {
    startEngine(event.data.module);
    return;
  }
  queue = queue.then(() => {
    let reply;
    try {
      reply = run(event.data);
    } catch (error) {
      const message = String((error && error.message) || error);
      reply = { type: "failed", id: event.data.id, message };
    }
    job = null;
    if (Array.isArray(reply)) postMessage(reply[0], reply[1]);
    else postMessage(reply);
  });
};
