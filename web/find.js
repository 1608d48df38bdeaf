// Find over every line of a listing, as the lines are drawn (after the cursor moves), not only
// over those on screen. Long listings are searched in slices so that the page stays live.
import { renderCells } from "./terminal.js";

const sliceMilliseconds = 12;

// A zero-delay yield to the event loop (setTimeout waits at least 4 ms once nested).
function pause() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

const lower = (code) => (code >= 65 && code <= 90 ? code + 32 : code);

export class Finder {
  constructor() {
    this.search = 0; // the number of the search that runs; a newer one stops an older
    this.codes = new Int32Array(512);
  }

  cancel() {
    this.search += 1;
  }

  // Looks for `query` (any case) from the line after `from` on, or before it when `backwards`,
  // round the end of the listing. Resolves to { line, from, to } (columns), to null when no
  // line holds it, or to undefined when a newer search replaced this one.
  async find(listing, query, from, backwards = false) {
    const search = ++this.search;
    const needle = Int32Array.from(Array.from(query.toLowerCase(), (c) => c.codePointAt(0)));
    if (needle.length === 0 || listing === null || listing.lineCount === 0) return null;
    const count = listing.lineCount;
    const step = backwards ? count - 1 : 1;
    let line = from;
    let started = performance.now();
    for (let n = 0; n < count; n++) {
      line = (line + step) % count;
      const match = this.match(listing, line, needle);
      if (match >= 0) return { line, from: match, to: match + needle.length };
      if ((n & 1023) === 1023 && performance.now() - started > sliceMilliseconds) {
        await pause();
        if (search !== this.search) return undefined;
        started = performance.now();
      }
    }
    return null;
  }

  // The first column of line `line` where `needle` stands, or -1.
  match(listing, line, needle) {
    const { bytes, start, end } = listing.line(line);
    const codes = this.codes;
    const width = renderCells(bytes, start, end, codes, null);
    const first = needle[0];
    const last = width - needle.length;
    for (let i = 0; i <= last; i++) {
      if (lower(codes[i]) !== first) continue;
      let k = 1;
      while (k < needle.length && lower(codes[i + k]) === needle[k]) k++;
      if (k === needle.length) return i;
    }
    return -1;
  }
}
