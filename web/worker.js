// The listing worker. It runs after the engine's script (engine-core.js, which defines
// vornEngine) in the same blob, lists one job at a time and hands the listing back without copying it
// again: its bytes in chunks and, when asked for, the offsets just past every line end.
"use strict";

const chunkSize = 16 << 20;
const progressInterval = 40; // milliseconds between progress messages

let job = null;

// The page sends the compiled wasm first; the engine is instantiated from it.
let startEngine;
const started = new Promise((resolve) => (startEngine = resolve));

const enginePromise = started.then((wasm) => vornEngine({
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
    let from = pointer;
    let left = size;
    while (left > 0) {
      if (job.chunkUsed === chunkSize || job.chunks.length === 0) {
        job.chunks.push(new Uint8Array(chunkSize));
        job.chunkUsed = 0;
      }
      const n = Math.min(left, chunkSize - job.chunkUsed);
      job.chunks[job.chunks.length - 1].set(heap.subarray(from, from + n), job.chunkUsed);
      job.chunkUsed += n;
      from += n;
      left -= n;
    }
    job.length += size;
    if (count > 0) {
      if (job.endCount + count > job.ends.length) {
        const grown = new Uint32Array(Math.max(job.ends.length * 2, job.endCount + count));
        grown.set(job.ends.subarray(0, job.endCount));
        job.ends = grown;
      }
      job.ends.set(new Uint32Array(heap.buffer, ends, count), job.endCount);
      job.endCount += count;
    }
  },
}));

let engine = null;
const ready = enginePromise.then((module) => {
  engine = module;
  postMessage({ type: "ready", version: module.UTF8ToString(module._vorn_page_version()) });
});

// Lists one job: { id, input: ArrayBuffer, flags, index, whole }. `whole` asks for the listing
// as one buffer rather than in chunks.
function run(request) {
  const input = new Uint8Array(request.input);
  job = {
    id: request.id,
    size: input.length,
    reported: -Infinity,
    chunks: [],
    chunkUsed: 0,
    length: 0,
    ends: new Uint32Array(request.index ? input.length + 1024 : 0),
    endCount: 0,
  };
  const pointer = engine._vorn_page_input(input.length);
  if (pointer === 0) return { type: "failed", id: job.id, message: "out of memory" };
  engine.HEAPU8.set(input, pointer);
  const status = engine._vorn_page_list(input.length, request.flags, request.index ? 1 : 0);
  if (status !== 0) return { type: "failed", id: job.id, message: "listing failed, status " + status };

  // The last chunk and the index are cut to their use, so that nothing unused is kept.
  const last = job.chunks.length - 1;
  if (last >= 0 && job.chunkUsed < chunkSize) job.chunks[last] = job.chunks[last].slice(0, job.chunkUsed);
  const result = { type: "done", id: job.id, length: job.length, transfer: [] };
  if (request.whole) {
    let bytes;
    if (job.chunks.length <= 1) {
      bytes = job.chunks.length ? job.chunks[0] : new Uint8Array(0);
    } else {
      bytes = new Uint8Array(job.length);
      let at = 0;
      for (const chunk of job.chunks) {
        const n = Math.min(chunk.length, job.length - at);
        bytes.set(chunk.subarray(0, n), at);
        at += n;
      }
    }
    result.bytes = bytes;
    result.transfer.push(bytes.buffer);
  } else {
    result.chunks = job.chunks;
    result.chunkSize = chunkSize;
    for (const chunk of job.chunks) result.transfer.push(chunk.buffer);
  }
  if (request.index) {
    result.ends = job.ends.slice(0, job.endCount);
    result.transfer.push(result.ends.buffer);
  }
  job = null;
  return result;
}

let queue = ready;
self.onmessage = (event) => {
  if (event.data.type === "start") {
    startEngine(event.data.module);
    return;
  }
  queue = queue.then(() => {
    let result;
    try {
      result = run(event.data);
    } catch (error) {
      job = null;
      result = { type: "failed", id: event.data.id, message: String(error && error.message || error) };
    }
    const transfer = result.transfer || [];
    delete result.transfer;
    postMessage(result, transfer);
  });
};
