// A listing as the page holds it: its bytes and the offset just past each line end. A row
// costs its bytes and four more, never a string of its own.
export class Listing {
  // `bytes`: Uint8Array of the listing; `ends`: Uint32Array, in order.
  constructor(bytes, ends) {
    this.bytes = bytes;
    this.ends = ends;
    // A listing that does not end with a line end has one more line.
    const last = ends.length ? ends[ends.length - 1] : 0;
    this.lineCount = ends.length + (bytes.length > last ? 1 : 0);
  }

  // Where line `i` starts and ends in the listing, its line end left out.
  lineStart(i) {
    return i === 0 ? 0 : this.ends[i - 1];
  }
  lineEnd(i) {
    return i < this.ends.length ? this.ends[i] - 1 : this.bytes.length;
  }

  // The bytes of line `i`, as { bytes, start, end } over the listing's buffer.
  line(i) {
    return { bytes: this.bytes, start: this.lineStart(i), end: this.lineEnd(i) };
  }

  // The widest line in bytes, which bounds the width of the drawn rows.
  get longestLine() {
    if (this.longest === undefined) {
      let longest = 0;
      let previous = 0;
      for (let i = 0; i < this.ends.length; i++) {
        longest = Math.max(longest, this.ends[i] - previous);
        previous = this.ends[i];
      }
      this.longest = Math.max(longest, this.bytes.length - previous);
    }
    return this.longest;
  }
}
