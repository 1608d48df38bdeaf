// The thread that writes the command's standard output for a large file (cli.js), so that the
// writes to descriptor 1 run beside the listing instead of between its blocks. Blocks come in
// order through a ring of slots in shared memory; the first write that fails stops the thread,
// leaving the error's code and number for the main thread.
//   workerData: { control, sizes, data, error } (SharedArrayBuffers; see OutputThread)
import { writeSync } from "node:fs";
import { workerData } from "node:worker_threads";

const control = new Int32Array(workerData.control);
const sizes = new Int32Array(workerData.sizes);
const data = new Uint8Array(workerData.data);
const error = new Uint8Array(workerData.error);
const slots = sizes.length;
const slotSize = data.length / slots;

// control: [0] slots filled, [1] slots written, [2] failed (1), [3] stop (1)
for (let written = Atomics.load(control, 1); ; ) {
  while (Atomics.load(control, 0) === written) {
    if (Atomics.load(control, 3) !== 0) process.exit(0);
    Atomics.wait(control, 0, written);
  }
  const slot = written % slots;
  let at = slot * slotSize;
  let size = sizes[slot];
  try {
    while (size > 0) {
      try {
        const n = writeSync(1, data, at, size);
        at += n;
        size -= n;
      } catch (failure) {
        if (failure.code !== "EINTR") throw failure;
      }
    }
  } catch (failure) {
    const said = new TextEncoder().encode(`${failure.code ?? ""} ${failure.errno ?? 0}`);
    error.set(said.subarray(0, error.length - 1));
    Atomics.store(control, 2, 1);
    Atomics.notify(control, 1);
    process.exit(0);
  }
  Atomics.store(control, 1, ++written);
  Atomics.notify(control, 1);
}
