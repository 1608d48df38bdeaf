// The index of row starts, in the listing worker (joined after worker.js, whose doc, engine and
// readers it uses): the pass over the input that builds it, taking the rows of the parts' maps
// (helpers.js) where it meets them, and the rows listed again from it on demand.
"use strict";

function popcount(x) {
  x -= (x >>> 1) & 0x55555555;
  x = (x & 0x33333333) + ((x >>> 2) & 0x33333333);
  return Math.imul((x + (x >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24;
}

function hasBit(bits, i) {
  return ((bits[i >>> 5] >>> (i & 31)) & 1) === 1;
}

// The last bit set in bits [0, end), -1 if none.
function lastBit(bits, end) {
  for (let w = (end - 1) >>> 5; w >= 0; w--) {
    let word = bits[w];
    if (w === (end - 1) >>> 5 && (end & 31) !== 0) word &= (1 << (end & 31)) - 1;
    if (word !== 0) return w * 32 + 31 - Math.clz32(word);
  }
  return -1;
}

// Takes the rows of `map` (of the part at input offset `base`) that start in [from, end),
// offsets in the part, into the index: doc.rows is the number of the row at `from`.
function takeRows(map, base, from, end) {
  const bits = map.bits;
  // Rows to pass over before the next row that the index notes.
  let skip = (blockRows - (doc.rows % blockRows)) % blockRows;
  let rows = 0;
  const last = (end - 1) >>> 5;
  for (let w = from >>> 5; w <= last && from < end; w++) {
    let word = bits[w];
    if (w === from >>> 5) word &= -1 << (from & 31);
    if (w === last && (end & 31) !== 0) word &= (1 << (end & 31)) - 1;
    const c = popcount(word);
    rows += c;
    if (c <= skip) {
      skip -= c;
      continue;
    }
    while (word !== 0) {
      const bit = 31 - Math.clz32(word & -word);
      word &= word - 1;
      if (skip === 0) {
        addStart(base + w * 32 + bit);
        skip = blockRows - 1;
      } else {
        skip--;
      }
    }
  }
  doc.rows += rows;
  let longest = map.longest;
  for (let i = from; i < map.heads.length; i++) longest = Math.max(longest, map.heads[i]);
  doc.longest = Math.max(doc.longest, longest);
}

// The pass stands at a row start within the first mapHead bytes of part `k`, whose map is
// `map`: lists its own rows until one that the map has too, and takes the map's rows from
// there. False when the map has none of the pass's rows there.
function meet(map, k, parts) {
  const base = parts.start(k);
  const from = doc.indexed;
  const to = Math.min(doc.size, base + map.heads.length);
  if (to <= from) return false;
  const r = scan(from, to, doc.rows, allRows, ROW_OFFSETS);
  const offsets = u32(engine._vorn_page_found(page), engine._vorn_page_found_count(page));
  let shared = -1;
  for (let i = 0; i < r.rows; i++) {
    if (hasBit(map.bits, from + offsets[i] - base)) {
      shared = i;
      break;
    }
  }
  if (shared < 0) return false;
  const at = from + offsets[shared];
  if (shared > 0) {
    const before = scan(from, to, doc.rows, shared, INDEX);
    const starts = u32(engine._vorn_page_starts(page), engine._vorn_page_starts_count(page));
    for (const s of starts) addStart(from + s);
    doc.rows += shared;
    doc.longest = Math.max(doc.longest, before.longest);
  }
  // The map's last row may have gone on past its part, and is listed by the pass again.
  const atEnd = base + mapPart >= doc.size;
  const end = atEnd ? map.bytes : lastBit(map.bits, map.bits.length * 32);
  if (end > at - base) takeRows(map, base, at - base, end);
  doc.indexed = Math.max(at, base + end);
  if (atEnd) doc.unended = map.unended;
  return true;
}

// The input read where asked, each window on its own.
const direct = {
  async fill() {},
  load,
  cancel() {},
};

// Builds the index of `blob`, posting progress (with the rows known so far) as it goes.
async function open(request, job) {
  dropFinding(); // the last input's find helpers
  doc = {
    id: request.id,
    blob: request.blob,
    size: request.blob.size,
    starts: new Float64Array(1024),
    blocks: 0,
    rows: 0,
    indexed: 0, // input offset of the first row not yet indexed
    longest: 0,
    unended: false,
    finding: null,
    jumps: null, // the table of jumps.js, once made
    jumpsMaking: null,
  };
  const mine = doc;
  const begun = performance.now();
  let parts = doc.size > mapPart && wasm && script ? new Parts(doc.blob) : null;
  if (parts && parts.helpers.length === 0) {
    parts.close();
    parts = null; // the pass alone lists row by row
  }
  try {
    return await index(request, job, mine, parts, begun);
  } finally {
    if (parts) parts.close();
  }
}

async function index(request, job, mine, parts, begun) {
  let reported = -1e9;
  let slice = performance.now();
  let window = indexWindow;
  let next = 1; // the part whose map the pass looks for next
  let met = 0; // parts whose rows came from their maps
  // With parts, the pass itself reads little (a few KiB at each part's start, unless it lists
  // a part row by row), and behind the stream that the parts are read from: it reads where
  // asked. (A new stream at each part instead was seen to stall for good in Chromium.)
  const input = parts ? direct : new InOrder(doc.blob);
  while (doc.indexed < doc.size) {
    const from = doc.indexed;
    let to = Math.min(doc.size, from + window);
    if (parts) {
      while (next < parts.count && from >= parts.start(next) + mapHead) next++;
      const base = next < parts.count ? parts.start(next) : Infinity;
      if (from >= base) {
        const map = await parts.take(next++);
        if (job.stopped || doc !== mine) return null;
        const took = map !== null && meet(map, next - 1, parts);
        parts.recycle(map);
        if (took) {
          met++;
          report();
          if (!(await breathe())) return null;
          continue;
        }
      } else if (window === indexWindow && to > base + partLeeway) {
        // Up to just into the next part, to look for the pass's rows in its map.
        to = base + partLeeway;
      }
    }
    await input.fill(from, to);
    if (job.stopped || doc !== mine) {
      input.cancel();
      return null;
    }
    const r = scan(from, to, doc.rows, allRows, INDEX, input);
    if (r.rows === 0) {
      if (to >= doc.size) throw new Error("the listing failed");
      window *= 2; // one row longer than the window: a long run of prefixes
      continue;
    }
    window = indexWindow;
    const starts = u32(engine._vorn_page_starts(page), engine._vorn_page_starts_count(page));
    for (const s of starts) addStart(from + s);
    doc.rows += r.rows;
    doc.indexed = from + r.bytes;
    doc.longest = Math.max(doc.longest, r.longest);
    doc.unended = to >= doc.size && r.unended;
    report();
    if (!(await breathe())) return null;
  }
  // How many parts after the first the maps gave, of how many (for the tests).
  const mapped = parts ? `${met} of ${parts.count - 1}` : "none";
  return { rows: doc.rows, longest: doc.longest, unended: doc.unended, mapped,
           milliseconds: performance.now() - begun };

  // Lets the messages that came in be taken, once a slice of work is done; false when the
  // index is no longer wanted.
  async function breathe() {
    if (performance.now() - slice < sliceMilliseconds) return true;
    await pause();
    slice = performance.now();
    return !(job.stopped || doc !== mine);
  }

  function report() {
    const now = performance.now();
    if (now - reported >= progressInterval || doc.indexed >= doc.size) {
      reported = now;
      postMessage({ type: "progress", id: request.id, done: doc.indexed, total: doc.size,
                    rows: doc.rows, longest: doc.longest });
    }
  }
}

function checkRows(first, count) {
  if (doc === null) throw new Error("nothing is listed");
  if (!(first >= 0 && count >= 0 && first + count <= doc.rows))
    throw new RangeError(`rows ${first} to ${first + count} are not listed yet`);
}

// Rows [first, first + count): [offset, length, target, terminal form, file form, callers]
// each, callers -1 while jumps.js keeps no table.
function rows(request) {
  const { first, count } = request;
  checkRows(first, count);
  if (count === 0) return { rows: [] };
  const block = Math.floor(first / blockRows);
  const from = doc.starts[block];
  const to = blockEnd(Math.floor((first + count - 1) / blockRows) + 1);
  const size = load(from, to);
  const pointer = engine._vorn_page_view(page, size, to >= doc.size ? 1 : 0, from, doc.size,
                                         first - block * blockRows, count);
  if (pointer === 0) throw new Error("the rows could not be listed");
  const text = engine.UTF8ToString(pointer, engine._vorn_page_view_size(page));
  const out = [];
  for (const line of text.split("\n")) {
    if (line === "") continue;
    const [numbers, terminal, file] = line.split("\t");
    const [offset, length, target] = numbers.split(" ").map(Number);
    out.push([offset, length, target, terminal, file, callersOf(offset, offset + length)]);
  }
  if (out.length !== count) throw new Error("the rows could not be listed");
  return { rows: out };
}

// The number of the row that holds input offset `offset`.
function locate(request) {
  if (doc === null) throw new Error("nothing is listed");
  const offset = request.offset;
  if (!(offset >= 0 && offset < doc.indexed)) return { row: -1 };
  let low = 0;
  let high = doc.blocks - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (doc.starts[middle] <= offset) low = middle;
    else high = middle - 1;
  }
  const first = low * blockRows;
  const count = Math.min(blockRows, doc.rows - first);
  scan(doc.starts[low], blockEnd(low + 1), first, count, ROW_OFFSETS);
  const offsets = u32(engine._vorn_page_found(page), engine._vorn_page_found_count(page));
  let i = 0;
  while (i + 1 < offsets.length && doc.starts[low] + offsets[i + 1] <= offset) i++;
  return { row: first + i };
}
