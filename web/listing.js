// A listing as the page holds it: its bytes in the worker's chunks, and the offset just past
// each line end. A row costs its bytes and four more, never a string of its own.
export class Listing {
  // `chunks`: Uint8Arrays of `chunkSize` bytes but the last; `ends`: Uint32Array.
  constructor(chunks, chunkSize, ends, length) {
    this.chunks = chunks;
    this.chunkSize = chunkSize;
    this.ends = ends;
    this.length = length;
    // A listing that does not end with a line end has one more line.
    const last = ends.length ? ends[ends.length - 1] : 0;
    this.lineCount = ends.length + (length > last ? 1 : 0);
    this.scratch = new Uint8Array(1024);
  }

  // Where line `i` starts and ends in the listing, its line end left out.
  lineStart(i) {
    return i === 0 ? 0 : this.ends[i - 1];
  }
  lineEnd(i) {
    return i < this.ends.length ? this.ends[i] - 1 : this.length;
  }

  // The bytes of line `i` as { bytes, start, end }: a view into a chunk, or a copy for the rare
  // line that two chunks share.
  line(i) {
    const start = this.lineStart(i);
    const end = this.lineEnd(i);
    const k = Math.floor(start / this.chunkSize);
    const offset = start - k * this.chunkSize;
    const chunk = this.chunks[k];
    if (chunk === undefined) return { bytes: this.scratch, start: 0, end: 0 };
    if (offset + (end - start) <= chunk.length) return { bytes: chunk, start: offset, end: offset + end - start };
    const n = end - start;
    if (this.scratch.length < n) this.scratch = new Uint8Array(n * 2);
    const head = chunk.length - offset;
    this.scratch.set(chunk.subarray(offset), 0);
    this.scratch.set(this.chunks[k + 1].subarray(0, n - head), head);
    return { bytes: this.scratch, start: 0, end: n };
  }

  // The widest line, in bytes: the width of the drawn rows is bounded by it.
  get longestLine() {
    if (this.longest === undefined) {
      let longest = 0;
      let previous = 0;
      for (let i = 0; i < this.ends.length; i++) {
        const n = this.ends[i] - previous;
        if (n > longest) longest = n;
        previous = this.ends[i];
      }
      this.longest = Math.max(longest, this.length - previous);
    }
    return this.longest;
  }
}
