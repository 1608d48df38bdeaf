// Find, in the listing worker (joined after worker.js, whose doc, engine and readers it uses):
// the next row that holds a needle, and the count of every match, from the index's blocks.
// Groups of blocks are searched by helpers (other instances of this worker, as the index's
// parts are) and by this worker itself while it would wait; a helper answers with the count of
// matches in each block, and the rows of a match are found again by listing its block alone.
"use strict";

const findBlocks = 1024; // index blocks searched at once: a group
const helperGroups = 2; // groups given to a helper at once, so that it never waits for the next
const findSkip = 16 << 20; // input bytes a stream reads past before a new stream is cheaper
const freeKept = helperGroups * helperLimit + 2; // input buffers kept to be used again
const answerLeeway = 50; // milliseconds in which this worker only answers, after a match

// Counts of the rows that hold the needle, per index block (-1 where not looked at yet).
function findState(needle) {
  if (doc.finding === null || doc.finding.needle !== needle) {
    dropFinding();
    const counts = new Int32Array(doc.blocks).fill(-1);
    doc.finding = { needle, counts, known: 0, total: 0, owner: null, search: null };
    const bytes = new TextEncoder().encode(needle);
    engine.HEAPU8.set(bytes, engine._vorn_page_needle(page, bytes.length));
  }
  return doc.finding;
}

// Ends the helpers of the document's find (a new needle, a new input).
function dropFinding() {
  if (doc !== null && doc.finding !== null && doc.finding.search !== null) {
    doc.finding.search.close();
    doc.finding.search = null;
  }
}

// Notes `counts[i]`, the matches in block `block + i`, for the blocks not counted yet.
function noteCounts(finding, block, counts) {
  for (let i = 0; i < counts.length; i++) {
    if (finding.counts[block + i] >= 0) continue;
    finding.counts[block + i] = counts[i];
    finding.known += 1;
    finding.total += counts[i];
  }
}

// Matches per block of `n` blocks from `found`, the numbers (ascending, from the first block's
// first row) of the rows that hold the needle; into `counts` when given.
function blockCounts(found, n, counts = new Int32Array(n)) {
  counts.fill(0);
  for (let k = 0; k < found.length; k++) counts[Math.floor(found[k] / blockRows)]++;
  return counts;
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
  noteCounts(finding, block, blockCounts(found, n));
  return found;
}

function groupKnown(finding, g) {
  const end = Math.min(doc.blocks, (g + 1) * findBlocks);
  for (let b = g * findBlocks; b < end; b++) if (finding.counts[b] < 0) return false;
  return true;
}

// A helper's job: { data, size, atEnd, base, firstRow, rows, blocks, needle, counts }, a group's
// input and a buffer for its count per block, both handed back with the answer to be used again.
let searchNeedle = null;
function search(request) {
  if (request.needle !== searchNeedle) {
    const bytes = new TextEncoder().encode(request.needle);
    engine.HEAPU8.set(bytes, engine._vorn_page_needle(page, bytes.length));
    searchNeedle = request.needle;
  }
  intoWindow(new Uint8Array(request.data, 0, request.size));
  const p = engine._vorn_page_scan(page, request.size, request.atEnd ? 1 : 0, request.base,
                                   request.firstRow, request.rows, SEARCH);
  if (p === 0) throw new Error("the listing failed");
  const found = u32(engine._vorn_page_found(page), engine._vorn_page_found_count(page));
  blockCounts(found, request.blocks, new Int32Array(request.counts, 0, request.blocks));
  return [{ type: "done", id: request.id, data: request.data, counts: request.counts },
          [request.data, request.counts]];
}

// The groups of one find's needle being searched: who searches each, the input read for them
// (from one stream while the groups go forwards, else each on its own) and the buffers that go
// to the helpers and come back. Kept while the finding's count goes on.
class Search {
  constructor(finding) {
    this.finding = finding;
    this.order = []; // the groups wanted, in turn
    this.at = 0; // the first of `order` not given out yet
    this.forwards = true;
    this.pending = new Map(); // group -> { promise, resolve, id } while being searched
    this.reading = Promise.resolve();
    this.input = null; // the stream that groups going forwards are read from
    this.free = { data: [], counts: [] };
    this.helpers = null; // started when there are groups to give out
    this.nextId = 1;
    this.closed = false;
    // The rows found in the group searched here last (numbers from its first row), in a buffer
    // kept from group to group: the match is taken from them without listing its block again.
    this.found = new Uint32Array(0);
    this.foundCount = 0;
    this.foundGroup = -1;
  }

  // Group `g`: its first block, blocks, first row, rows and input bytes [from, to).
  span(g) {
    const block = g * findBlocks;
    const n = Math.min(findBlocks, doc.blocks - block);
    const first = block * blockRows;
    return { block, n, first, rows: Math.min(n * blockRows, doc.rows - first),
             from: doc.starts[block], to: blockEnd(block + n) };
  }

  // The groups to search next, in this order (those counted or being searched are passed
  // over); `forwards` when they go up, so that one stream reads them. The first one wanted is
  // searched here, at once, by ready().
  plan(order, forwards) {
    this.order = order;
    this.at = 0;
    this.forwards = forwards;
  }

  // The next group of the plan to search, -1 if none.
  wanted() {
    for (; this.at < this.order.length; this.at++) {
      const g = this.order[this.at];
      if (!this.pending.has(g) && !groupKnown(this.finding, g)) return g;
    }
    return -1;
  }

  // Resolves to true once every block of group `g` is counted, false if the search was closed.
  async ready(g) {
    for (;;) {
      if (this.closed) return false;
      if (groupKnown(this.finding, g)) return true;
      const state = this.pending.get(g);
      if (state === undefined) {
        await this.here(g); // nobody has it
        continue;
      }
      // Every helper has its share: this worker searches the next group meanwhile.
      this.feed();
      const next = this.wanted();
      if (next >= 0) {
        this.at++;
        await this.here(next);
        await pause(); // the helpers' answers come in
        continue;
      }
      await state.promise;
    }
  }

  // Runs `use(bytes, own)` with group `g`'s input once the reads asked for before it are done:
  // `bytes` a view valid while `use` runs, `own` where its buffer is free to be handed on.
  read(g, use) {
    const job = this.reading.then(async () => {
      if (this.closed) return;
      const { from, to } = this.span(g);
      let input = this.input;
      if (input && !(from >= input.base && from - (input.base + input.length) <= findSkip)) {
        input.cancel();
        input = this.input = null;
      }
      if (input === null && this.forwards) input = this.input = new InOrder(doc.blob, from);
      if (input === null) {
        use(new Uint8Array(reader.readAsArrayBuffer(doc.blob.slice(from, to))), true);
        return;
      }
      await input.fill(from, to);
      if (!this.closed) use(new Uint8Array(input.buffer, 0, to - from), false);
    });
    this.reading = job.catch(() => {});
    return job;
  }

  // Searches group `g` in this worker.
  async here(g) {
    let resolve;
    const promise = new Promise((r) => (resolve = r));
    this.pending.set(g, { promise, resolve, id: 0 });
    const { block, n, first, rows, from, to } = this.span(g);
    const job = this.read(g, (bytes) => {
      scan(from, to, first, rows, SEARCH, { load: () => intoWindow(bytes) });
      const found = u32(engine._vorn_page_found(page), engine._vorn_page_found_count(page));
      noteCounts(this.finding, block, blockCounts(found, n));
      if (this.found.length < found.length) this.found = new Uint32Array(found.length);
      this.found.set(found);
      this.foundCount = found.length;
      this.foundGroup = g;
    });
    this.feed(); // the groups after it go to the helpers meanwhile (and are read after it)
    try {
      await job;
    } finally {
      if (this.pending.get(g) && this.pending.get(g).promise === promise) this.pending.delete(g);
      resolve();
    }
  }

  start() {
    this.helpers = [];
    if (!wasm || !script) return;
    let left = 0; // groups still to count: helpers are worth starting for a few
    for (let g = 0; g * findBlocks < doc.blocks && left < 3; g++)
      if (!groupKnown(this.finding, g)) left++;
    if (left < 3) return;
    // With no helper this worker searches every group itself.
    this.helpers = startHelpers(this, helperLimit, () => ({ jobs: new Map() })); // id -> group
  }

  // Gives every helper with room the next groups of the plan.
  feed() {
    if (this.closed) return;
    if (this.helpers === null) {
      if (this.wanted() < 0) return;
      this.start();
    }
    for (const helper of this.helpers) {
      while (helper.jobs.size < helperGroups) {
        const g = this.wanted();
        if (g < 0) return;
        this.at++;
        this.give(helper, g);
      }
    }
  }

  give(helper, g) {
    const id = this.nextId++;
    let resolve;
    const promise = new Promise((r) => (resolve = r));
    this.pending.set(g, { promise, resolve, id });
    helper.jobs.set(id, g);
    const { n, first, rows, from, to } = this.span(g);
    const needle = this.finding.needle;
    this.read(g, (bytes, own) => {
      let data = own ? bytes.buffer : null;
      if (data === null) {
        data = this.buffer(to - from);
        new Uint8Array(data).set(bytes);
      }
      const counts = this.free.counts.pop() || new ArrayBuffer(findBlocks * 4);
      helper.worker.postMessage({ type: "search", id, data, size: to - from, atEnd: to >= doc.size,
                                  base: from, firstRow: first, rows, blocks: n, needle, counts },
                                [data, counts]);
    }).catch(() => this.answer(helper, id, null));
  }

  // A buffer of at least `size` bytes for a group's input.
  buffer(size) {
    const free = this.free.data;
    for (let i = 0; i < free.length; i++) {
      if (free[i].byteLength < size) continue;
      const data = free[i];
      free[i] = free[free.length - 1];
      free.pop();
      return data;
    }
    return new ArrayBuffer(Math.max(size, 1 << 20));
  }

  receive(helper, message) {
    if (message.type === "ready") return;
    this.answer(helper, message.id, message.type === "done" ? message : null);
    if (message.data && this.free.data.length < freeKept) this.free.data.push(message.data);
    if (message.counts) this.free.counts.push(message.counts);
  }

  // What `helper` found in the group of job `id` (null: the group is searched again, here).
  answer(helper, id, message) {
    const g = helper.jobs.get(id);
    if (g === undefined) return;
    helper.jobs.delete(id);
    const state = this.pending.get(g);
    if (message && !this.closed) {
      const { block, n } = this.span(g);
      noteCounts(this.finding, block, new Int32Array(message.counts, 0, n));
    }
    if (state && state.id === id) {
      this.pending.delete(g);
      state.resolve();
    }
    this.feed();
  }

  // A helper that failed searches nothing more.
  lose(helper) {
    this.helpers = this.helpers.filter((h) => h !== helper);
    for (const id of [...helper.jobs.keys()]) this.answer(helper, id, null);
  }

  close() {
    this.closed = true;
    for (const helper of this.helpers || []) helper.worker.terminate();
    this.helpers = [];
    for (const state of this.pending.values()) state.resolve();
    this.pending.clear();
    if (this.input) this.input.cancel();
    this.input = null;
  }
}

// The first row of group `g` that holds the needle, in the find's direction, among those that
// `fits` (every row where null), -1 if none: from the rows found where the group was searched
// here, else from its blocks with a match, each listed again alone.
async function matchIn(finding, searching, g, backwards, fits) {
  const first = g * findBlocks;
  const n = Math.min(findBlocks, doc.blocks - first);
  if (searching.foundGroup === g) {
    const found = searching.found;
    const count = searching.foundCount;
    for (let k = 0; k < count; k++) {
      const r = first * blockRows + found[backwards ? count - 1 - k : k];
      if (!fits || fits(r)) return r;
    }
    return -1;
  }
  for (let i = 0; i < n; i++) {
    const b = backwards ? first + n - 1 - i : first + i;
    if (finding.counts[b] === 0) continue;
    // `fits` holds from one row on or up to one row: a block fits where one of its ends does.
    const last = Math.min(doc.rows, (b + 1) * blockRows) - 1;
    if (fits && !fits(b * blockRows) && !fits(last)) continue;
    const found = await searchBlocks(finding, b, 1);
    for (let k = 0; k < found.length; k++) {
      const r = b * blockRows + found[backwards ? found.length - 1 - k : k];
      if (!fits || fits(r)) return r;
    }
  }
  return -1;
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
// row that holds the needle, round the end. Goes on counting every match after the answer,
// until a newer find takes the count over.
async function find(request, job) {
  if (doc === null || doc.indexed < doc.size) throw new Error("the listing is not ready");
  const mine = doc;
  const finding = findState(request.needle);
  finding.owner = job;
  if (finding.search === null) finding.search = new Search(finding);
  const searching = finding.search;
  const live = () => doc === mine && doc.finding === finding && finding.owner === job;
  // The helpers end with the job that last took the count, unless a newer one goes on with it.
  const end = () => {
    if (finding.owner === job && finding.search === searching) {
      searching.close();
      finding.search = null;
    }
  };
  const blocks = doc.blocks;
  const groups = Math.ceil(blocks / findBlocks);
  let result = null;
  if (blocks > 0) {
    const { from, backwards } = request;
    const step = backwards ? -1 : 1;
    const start = Math.floor(Math.min(blocks - 1, Math.max(0, Math.floor(from / blockRows))) /
                             findBlocks);
    const ahead = (r) => (backwards ? r < from : r > from);
    const order = [];
    for (let i = 0; i < groups; i++) order.push((((start + step * i) % groups) + groups) % groups);
    searching.plan(order, !backwards);
    let slice = performance.now();
    let reported = -1e9;
    // The group that holds `from` is looked at first for the rows after it, last (once round
    // the end) for the rows before it.
    for (let i = 0; i <= groups && result === null; i++) {
      const unwrapped = start + step * i;
      const g = ((unwrapped % groups) + groups) % groups;
      if (!(await searching.ready(g)) || job.stopped || !live()) {
        end();
        return null;
      }
      const wrapped = i === groups || unwrapped < 0 || unwrapped >= groups;
      const fits = i === 0 ? ahead : i === groups ? (r) => !ahead(r) : null;
      const row = await matchIn(finding, searching, g, backwards, fits);
      if (row >= 0) result = { row, wrapped };
      const now = performance.now();
      if (now - reported >= progressInterval) {
        reported = now;
        postMessage({ type: "progress", id: request.id, done: finding.known, total: blocks });
      }
      if (result === null && now - slice >= sliceMilliseconds) {
        await pause();
        slice = performance.now();
        if (job.stopped) {
          end();
          return null;
        }
      }
    }
  }
  const row = result ? result.row : -1;
  const wrapped = !!(result && result.wrapped);
  postMessage({ type: "done", id: request.id, ...(await findReport(finding, row, wrapped)) });
  // Then the rest of the count, in the background, unless something newer came.
  if (finding.known < blocks) {
    const order = [];
    for (let g = 0; g < groups; g++) if (!groupKnown(finding, g)) order.push(g);
    searching.plan(order, true);
    if (row >= 0) {
      // The page asks for the row found right after the answer: the helpers count meanwhile.
      searching.feed();
      await new Promise((resolve) => setTimeout(resolve, answerLeeway));
    }
    let slice = performance.now();
    for (const g of order) {
      if (!(await searching.ready(g)) || job.stopped || !live()) {
        end();
        return undefined;
      }
      if (performance.now() - slice >= sliceMilliseconds) {
        postMessage({ type: "count", id: request.id, total: finding.total, complete: false,
                      ordinal: null, done: finding.known, of: blocks });
        await pause();
        slice = performance.now();
        if (job.stopped || !live()) {
          end();
          return undefined;
        }
      }
    }
  }
  end();
  if (row >= 0 && finding.known === blocks)
    postMessage({ type: "count", id: request.id, ...(await findReport(finding, row, false)) });
  return undefined; // answered already
}
