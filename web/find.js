// Find, in the listing worker (joined after worker.js, whose doc, engine and readers it uses):
// the next row that holds a needle, and the count of every match, from the index's blocks.
"use strict";

const findBlocks = 1024; // index blocks listed at once to find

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
