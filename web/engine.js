// The worker that lists, seen from the page. Its script is the engine, worker.js and the
// worker's other scripts joined, run from a blob URL: a page opened from file:// may start no
// worker from a file.

export const TERMINAL = 1; // the flags of include/vorn.h
export const UTF8 = 2;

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

// The worker's own scripts, joined in this order after the engine and hex.js.
const workerModules = ["worker.js", "index.js", "helpers.js", "find.js", "save.js", "jumps.js"];

let scriptUrl = null;
let script = null;
function workerUrl() {
  if (scriptUrl === null) {
    const sources = self.vornSources;
    // The worker reads large pastes of hex with the page's own reader, hex.js, made a
    // classic script.
    const hex = sources["hex.js"].replace(/^export /gm, "");
    const parts = [sources["engine-core.js"], "\n", hex];
    for (const name of workerModules) parts.push("\n", sources[name]);
    const blob = new Blob(parts, { type: "text/javascript" });
    script = blob;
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
      (module) => worker.postMessage({ type: "start", module, script }),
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
    if (message.type === "progress" || message.type === "count") {
      if (job.onProgress) job.onProgress(message);
      return;
    }
    if (message.type === "part") {
      // The next part is made once this one is taken, so that parts never pile up.
      Promise.resolve(job.onPart(message)).then(
        () => this.worker.postMessage({ type: "taken", id: message.id }),
        (error) => {
          this.stop(message.id);
          job.reject(error);
        },
      );
      return;
    }
    if (!job.keep) this.jobs.delete(message.id);
    if (message.type === "done") job.resolve(message);
    else if (message.type === "stopped")
      job.reject(new DOMException("stopped", "AbortError"));
    else job.reject(new Error(message.message));
  }

  fail(error) {
    this.readyReject(error);
    for (const job of this.jobs.values()) job.reject(error);
    this.jobs.clear();
  }

  // Sends `message` (with `transfer`); resolves to the worker's answer. `onProgress(message)`
  // takes its progress, `onPart(message)` the parts of a save (a promise holds the next part
  // back until it settles); `keep` keeps the job listening after the answer (find's count).
  // The promise has the job's id as `id`, for stop().
  request(message, { transfer = [], onProgress = null, onPart = null, keep = false } = {}) {
    const id = this.nextId++;
    const promise = new Promise((resolve, reject) => {
      this.jobs.set(id, { resolve, reject, onProgress, onPart, keep });
      this.worker.postMessage({ ...message, id }, transfer);
    });
    promise.id = id;
    return promise;
  }

  // Stops job `id` where it stands; its promise rejects with an AbortError.
  stop(id) {
    this.worker.postMessage({ type: "stop", id });
  }

  forget(id) {
    this.jobs.delete(id);
  }

  // Lists `bytes` (a Uint8Array, copied) with `flags`; resolves to { bytes, milliseconds },
  // the listing in an array of its own size.
  list(bytes, { flags = 0, onProgress = null } = {}) {
    const input = bytes.slice().buffer;
    return this.request({ type: "list", input, flags }, { transfer: [input], onProgress });
  }

  // Stops whatever runs: its promises reject with an AbortError; a fresh worker takes over.
  cancel() {
    this.worker.terminate();
    const error = new DOMException("the listing was replaced by another", "AbortError");
    for (const job of this.jobs.values()) job.reject(error);
    this.start();
  }
}
