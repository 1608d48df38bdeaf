// Parts of a large file listed for the command (cli.js): in threads of their own (this file as
// a worker), and by the command's own thread while they start. Each part is read from the file
// at its place and listed from its start, as the part of the file that it is (its rows show the
// file's positions), into the rows-only form, with the row starts that the command needs to
// join the parts where the listings of two neighbours meet.
//   workerData: { fd, module (the compiled wasm) }
//   message in:  { id, start, headsBelow, tailsFrom, end, buffer? } (offsets in the file; the
//                window [start, end) is listed, with the row starts below headsBelow and from
//                tailsFrom on marked; its text goes into buffer when it fits)
//   message out: { id, start, text (Uint8Array), marks (Float64Array: offset, place in the
//                  text, ...) } or { id, error: { read, code, errno } }
import { readSync } from "node:fs";
import { isMainThread, parentPort, workerData } from "node:worker_threads";

import { Engine, OK, failure } from "./core.js";

export class PartLister {
  constructor(engine, fd) {
    this.engine = engine;
    this.fd = fd;
    this.record = engine.alloc(4 * 4);
    this.window = 0;
    this.windowSize = 0;
  }

  // Node compiles a function of the module when first called and optimises it later: a short
  // part of varied bytes first, so that the parts of the file run on optimised code.
  warmUp() {
    const bytes = new Uint8Array(64 << 10);
    for (let i = 0; i < bytes.length; i++) bytes[i] = Math.imul(i, 0x9e3779b1) >>> 24;
    const at = this.engine.alloc(bytes.length);
    this.engine.heap.set(bytes, at);
    this.engine.module._vorn_js_list_part(at, bytes.length, 0, 4096, bytes.length - 4096, this.record);
    this.engine.free(at);
  }

  // The result message for `task`.
  list(task) {
    try {
      return this.listPart(task);
    } catch {
      return { id: task.id, error: { read: false, code: "ENOMEM", errno: -12 } }; // no memory
    }
  }

  listPart(task) {
    const engine = this.engine;
    const size = task.end - task.start;
    if (size > this.windowSize) {
      engine.free(this.window);
      this.window = engine.alloc(size);
      this.windowSize = this.window === 0 ? 0 : size;
      if (this.window === 0) throw new RangeError("vorn: out of memory");
    }
    for (let done = 0; done < size; ) {
      let n;
      try {
        n = readSync(this.fd, engine.heap, this.window + done, size - done, task.start + done);
      } catch (error) {
        if (error.code === "EINTR") continue;
        return { id: task.id, error: { read: true, code: error.code, errno: error.errno } };
      }
      if (n === 0) break; // the file shrank: list what there is
      done += n;
    }
    const rel = (offset) => Math.max(0, Math.min(size, offset - task.start));
    const status = engine.module._vorn_js_list_part(
      this.window,
      size,
      task.start,
      rel(task.headsBelow),
      rel(task.tailsFrom),
      this.record,
    );
    if (status !== OK) throw failure(status, engine.statusText(status), "vorn");
    const words = new Uint32Array(engine.heap.buffer, this.record, 4);
    // Into the buffer that came with the task (one that the command has written out), so that
    // the memory is the same from part to part.
    const length = words[1];
    const buffer =
      task.buffer !== undefined && task.buffer.byteLength >= length
        ? task.buffer
        : new ArrayBuffer(Math.ceil(length * 1.25));
    const text = new Uint8Array(buffer, 0, length);
    text.set(engine.heap.subarray(words[0], words[0] + length));
    const pairs = new Uint32Array(engine.heap.buffer, words[2], 2 * words[3]);
    const marks = new Float64Array(pairs.length);
    for (let i = 0; i < pairs.length; i += 2) {
      marks[i] = pairs[i] + task.start;
      marks[i + 1] = pairs[i + 1];
    }
    return { id: task.id, start: task.start, text, marks };
  }
}

if (!isMainThread && workerData?.parts === true) {
  const lister = new PartLister(await Engine.start(workerData.module), workerData.fd);
  lister.warmUp();
  parentPort.on("message", (task) => {
    const result = lister.list(task);
    const transfer = result.text ? [result.text.buffer, result.marks.buffer] : [];
    parentPort.postMessage(result, transfer);
  });
  parentPort.postMessage({ ready: true });
}
