// The worker that lists, seen from the page. Its script is the engine and worker.js joined,
// run from a blob URL: a page opened from file:// may start no worker from a file.

export const TERMINAL = 1; // the flags of include/vorn.h
export const UTF8 = 2;

// The largest input the page lists. A 64 MiB file gives a listing of about a gigabyte, as
// much as a browser tab can be asked to hold.
export const LIMIT = 64 << 20;
export const LIMIT_TEXT = "64 MiB";

// The engine's wasm, compiled once for every worker.
let compiled = null;
function wasmModule() {
  if (compiled === null) {
    const hex = self.vornSources["engine.wasm"];
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
    compiled = WebAssembly.compile(bytes);
  }
  return compiled;
}

let scriptUrl = null;
function workerUrl() {
  if (scriptUrl === null) {
    const sources = self.vornSources;
    const blob = new Blob([sources["engine-core.js"], "\n", sources["worker.js"]], {
      type: "text/javascript",
    });
    scriptUrl = URL.createObjectURL(blob);
  }
  return scriptUrl;
}

export class Engine {
  constructor() {
    this.nextId = 1;
    this.start();
  }

  start() {
    this.jobs = new Map();
    this.worker = new Worker(workerUrl());
    this.ready = new Promise((resolve, reject) => {
      this.readyResolve = resolve;
      this.readyReject = reject;
    });
    this.ready.catch(() => {});
    this.worker.onmessage = (event) => this.receive(event.data);
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.fail(new Error("the listing worker failed: " + (event.message || "no reason given")));
    };
    const worker = this.worker;
    wasmModule().then(
      (module) => worker.postMessage({ type: "start", module }),
      (error) => this.fail(error),
    );
  }

  receive(message) {
    if (message.type === "ready") {
      this.version = message.version;
      this.readyResolve(message.version);
      return;
    }
    const job = this.jobs.get(message.id);
    if (job === undefined) return;
    if (message.type === "progress") {
      if (job.onProgress) job.onProgress(message.done, message.total);
      return;
    }
    this.jobs.delete(message.id);
    if (message.type === "done") job.resolve(message);
    else job.reject(new Error(message.message));
  }

  fail(error) {
    this.readyReject(error);
    for (const job of this.jobs.values()) job.reject(error);
    this.jobs.clear();
  }

  // Lists `bytes` (a Uint8Array, copied) with `flags`; resolves to { bytes, ends, milliseconds }.
  // `index` asks for the line ends; `onProgress(done, total)` follows the input read.
  list(bytes, { flags = 0, index = false, onProgress = null } = {}) {
    const id = this.nextId++;
    const input = bytes.slice().buffer;
    return new Promise((resolve, reject) => {
      this.jobs.set(id, { resolve, reject, onProgress });
      this.worker.postMessage({ id, input, flags, index }, [input]);
    });
  }

  // Stops whatever runs: its promises reject with an AbortError; a fresh worker takes over.
  cancel() {
    this.worker.terminate();
    const error = new DOMException("the listing was replaced by another", "AbortError");
    for (const job of this.jobs.values()) job.reject(error);
    this.start();
  }
}
