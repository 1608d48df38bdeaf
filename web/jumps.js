// Who jumps here, in the listing worker (joined after worker.js, whose doc, engine and readers it
// uses): the relative jumps, branches, loops and calls of the whole input, from the library's
// instruction records (vorn_page_branches), found by a pass over the input in the index's
// blocks. For inputs up to 16 MiB the pass runs once and keeps a compact table of every
// branch (a sorted Float64Array of target, source and whether it is a call: 8 bytes each), from
// which the rows on screen get their count of callers and the outline its call targets; beyond,
// each question is a pass of its own that keeps only what it asks for.
"use strict";

const jumpTableLimit = 16 << 20; // input bytes up to which the table is kept
const jumpBlocks = 256; // index blocks listed at once
const jumpListed = 1000; // sources answered at most
const outlineListed = 2000; // call targets answered at most
const CALL_FLOW = 4; // enum vorn_flow's VORN_FLOW_CALL
const sourceScale = 2 ** 24; // the table's keys: (target * 2^24 + source) * 2 + call
const targetScale = sourceScale * 2;

// Lists the whole input's branches; `keep(target)` says which to keep. Resolves to
// { sources, targets, calls } (typed arrays, in the input's order), or null when stopped.
async function branchPass(request, job, keep) {
  const mine = doc;
  const blocks = doc.blocks;
  let sources = new Float64Array(1024);
  let targets = new Float64Array(1024);
  let calls = new Uint8Array(1024);
  let n = 0;
  const input = new InOrder(doc.blob, 0);
  let slice = performance.now();
  let reported = -1e9;
  try {
    for (let b = 0; b < blocks; b += jumpBlocks) {
      const count = Math.min(jumpBlocks * blockRows, doc.rows - b * blockRows);
      const from = doc.starts[b];
      const to = blockEnd(b + jumpBlocks);
      await input.fill(from, to);
      if (job.stopped || doc !== mine) return null;
      const size = input.load(from, to);
      const p = engine._vorn_page_branches(page, size, to >= doc.size ? 1 : 0, from, doc.size,
                                           count);
      if (p === 0) throw new Error("the listing failed");
      const k = engine._vorn_page_found_count(page);
      const found = u32(engine._vorn_page_found(page), k);
      const aims = u32(engine._vorn_page_targets(page), k);
      const flows = engine.HEAPU8.subarray(engine._vorn_page_flows(page), engine._vorn_page_flows(page) + k);
      for (let i = 0; i < k; i++) {
        if (!keep(aims[i])) continue;
        if (n === sources.length) {
          const grow = (a) => {
            const bigger = new a.constructor(a.length * 2);
            bigger.set(a);
            return bigger;
          };
          sources = grow(sources);
          targets = grow(targets);
          calls = grow(calls);
        }
        sources[n] = from + found[i];
        targets[n] = aims[i];
        calls[n] = flows[i] === CALL_FLOW ? 1 : 0;
        n += 1;
      }
      const now = performance.now();
      if (now - reported >= progressInterval) {
        reported = now;
        postMessage({ type: "progress", id: request.id, done: Math.min(to, doc.size), total: doc.size });
      }
      if (now - slice >= sliceMilliseconds) {
        await pause();
        slice = performance.now();
        if (job.stopped || doc !== mine) return null;
      }
    }
  } finally {
    input.cancel();
  }
  return { sources: sources.subarray(0, n), targets: targets.subarray(0, n), calls: calls.subarray(0, n) };
}

// The table of every branch (inputs up to 16 MiB), made once; null when stopped.
async function jumpTable(request, job) {
  if (doc.jumps) return doc.jumps;
  if (doc.jumpsMaking) return doc.jumpsMaking;
  const mine = doc;
  const making = (async () => {
    const found = await branchPass(request, job, () => true);
    if (found === null) return null;
    const keys = new Float64Array(found.sources.length);
    for (let i = 0; i < keys.length; i++)
      keys[i] = found.targets[i] * targetScale + found.sources[i] * 2 + found.calls[i];
    keys.sort();
    if (doc === mine) doc.jumps = keys;
    return keys;
  })();
  doc.jumpsMaking = making;
  try {
    return await making;
  } finally {
    if (doc === mine) doc.jumpsMaking = null;
  }
}

// The first key of the table at or after target `target`.
function firstKey(keys, target) {
  const key = target * targetScale;
  let low = 0;
  let high = keys.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (keys[middle] < key) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The number of branches whose target lies in [from, to), or -1 while no table is kept.
function callersOf(from, to) {
  if (!doc || !doc.jumps) return -1;
  return firstKey(doc.jumps, to) - firstKey(doc.jumps, from);
}

// { from, to, table }: the rows whose relative branch goes to an offset in [from, to), the
// selected row's bytes. With `table` (and an input up to 16 MiB) the table is made, if it
// was not, and nothing more is asked. Answers { count, sources (at most 1000, in order),
// calls (whether each is a call), table }.
async function jumps(request, job) {
  if (doc === null || doc.indexed < doc.size) throw new Error("the listing is not ready");
  const { from, to } = request;
  let sources = [];
  let calls = [];
  let count = 0;
  if (doc.size <= jumpTableLimit) {
    const keys = await jumpTable(request, job);
    if (keys === null) return null;
    if (request.table) return { count: keys.length, sources, calls, table: true };
    const first = firstKey(keys, from);
    const last = firstKey(keys, to);
    count = last - first;
    const pairs = [];
    for (let i = first; i < last; i++) {
      const rest = keys[i] % targetScale;
      pairs.push([Math.floor(rest / 2), rest % 2]);
    }
    pairs.sort((a, b) => a[0] - b[0]);
    sources = pairs.slice(0, jumpListed).map((p) => p[0]);
    calls = pairs.slice(0, jumpListed).map((p) => p[1]);
  } else {
    const found = await branchPass(request, job, (t) => t >= from && t < to);
    if (found === null) return null;
    count = found.sources.length;
    sources = Array.from(found.sources.subarray(0, jumpListed));
    calls = Array.from(found.calls.subarray(0, jumpListed));
  }
  return { count, sources, calls, table: !!doc.jumps };
}

// --- The map of the file ---------------------------------------------------------------------

const mapSample = 4096; // input bytes listed of each slice

// { slices }: what each of `slices` equal slices of the input holds, from a sample of its
// first bytes: answers { data: [share of bytes in data rows], zeros: [share in zero runs] }.
// Cheap for any size (a few KiB read at random a slice), so it is made once the file is
// picked, beside the index.
async function map(request, job) {
  if (doc === null) throw new Error("nothing is listed");
  const mine = doc;
  const slices = Math.max(1, Math.min(4096, request.slices | 0));
  const data = [];
  const zeros = [];
  let slice = performance.now();
  for (let k = 0; k < slices; k++) {
    const from = Math.floor((k * doc.size) / slices);
    const to = Math.min(Math.floor(((k + 1) * doc.size) / slices), from + mapSample);
    let share = [0, 0];
    if (to > from) {
      const size = load(from, to);
      const p = engine._vorn_page_kinds(page, size);
      if (p === 0) throw new Error("out of memory");
      share = engine.HEAPF64.subarray(p >> 3, (p >> 3) + 2);
    }
    data.push(Math.round(share[0] * 1000) / 1000);
    zeros.push(Math.round(share[1] * 1000) / 1000);
    if (performance.now() - slice >= sliceMilliseconds) {
      await pause();
      slice = performance.now();
      if (job.stopped || doc !== mine) return null;
    }
  }
  return { data, zeros };
}

// The call targets of the input (up to 16 MiB), in order, with the calls to each: answers
// { count (of targets), targets: [[offset, calls], ...] (at most 2000) }.
async function outline(request, job) {
  if (doc === null || doc.indexed < doc.size) throw new Error("the listing is not ready");
  if (doc.size > jumpTableLimit)
    throw new RangeError(`the outline is made for inputs up to ${jumpTableLimit >> 20} MiB`);
  const keys = await jumpTable(request, job);
  if (keys === null) return null;
  const targets = [];
  let count = 0;
  let last = -1;
  for (let i = 0; i < keys.length; i++) {
    if (keys[i] % 2 !== 1) continue;
    const target = Math.floor(keys[i] / targetScale);
    if (target !== last) {
      count += 1;
      last = target;
      if (targets.length < outlineListed) targets.push([target, 0]);
      else continue;
    }
    if (targets.length > 0 && targets[targets.length - 1][0] === target) targets[targets.length - 1][1] += 1;
  }
  return { count, targets };
}
