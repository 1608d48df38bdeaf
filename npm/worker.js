// The thread that lists a file for listFile (index.js). The listing is one synchronous call of
// the core; each block it writes is sent to the main thread, and the thread waits for credit
// before sending more, so that the writable's back-pressure reaches the reads of the file.
//   workerData: { fd, flags, module (the compiled wasm), control (SharedArrayBuffer) }
//   control: Int32Array [blocks that may still be sent, stop]
import { readSync } from "node:fs";
import { parentPort, workerData } from "node:worker_threads";

import { Engine } from "./core.js";

const { fd, flags, module, control } = workerData;
const credit = new Int32Array(control);
const engine = await Engine.start(module);
let readError = null;

const status = engine.list(flags, {
  read(pointer, capacity) {
    for (;;) {
      try {
        return readSync(fd, engine.heap, pointer, capacity, null);
      } catch (error) {
        if (error.code === "EINTR") continue;
        readError = error;
        return -1;
      }
    }
  },
  write(pointer, size) {
    while (Atomics.load(credit, 0) <= 0 && Atomics.load(credit, 1) === 0)
      Atomics.wait(credit, 0, Atomics.load(credit, 0));
    if (Atomics.load(credit, 1) !== 0) return 1;
    Atomics.sub(credit, 0, 1);
    const block = engine.heap.slice(pointer, pointer + size);
    parentPort.postMessage(block, [block.buffer]);
    return 0;
  },
});

const error =
  readError === null
    ? null
    : {
        message: readError.message,
        code: readError.code,
        errno: readError.errno,
        syscall: readError.syscall,
      };
parentPort.postMessage({ done: true, status, text: engine.statusText(status), error });
