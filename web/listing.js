// The listing on screen, as the page holds it: its banner and closing lines, the number of
// rows, and a cache of the rows lately drawn. Rows come from the worker on demand; the page
// never holds the whole listing, nor the input.
const encoder = new TextEncoder();
const cacheRows = 4096; // rows kept; the screen shows a hundred at most
const around = 96; // rows asked for before and after those in view

// A row: its input offset and length, its branch target (-1 for none), the rows that jump to
// it (-1 until known) and its line in the
// terminal form (UTF-8 bytes, the cursor move kept) and as a file holds it (text).
export class Row {
  constructor([offset, length, target, terminal, file, callers = -1]) {
    this.offset = offset;
    this.callers = callers; // rows whose branch goes here, -1 where not known
    this.length = length;
    this.target = target;
    this.terminal = encoder.encode(terminal);
    this.file = file;
    // The characters written before the move to the text's column: the position and echo
    // side, which the text may overwrite on a terminal.
    const move = terminal.indexOf("\x1b[");
    this.head = move < 0 ? file.length : move;
    this.column = move < 0 ? -1 : Number(/\x1b\[(\d+)G/.exec(terminal)[1]) - 1;
  }

  // The echo, as the row shows it (a file's form, which nothing overwrites).
  get echo() {
    const m = /^(?:[0-9a-f]{4} )?([0-9A-F]+)/.exec(this.file);
    return m ? m[1] : "";
  }

  // The terminal's column of character `i` of the file form, or -1 where the text covers it.
  columnOf(i) {
    if (this.column < 0) return i;
    if (i >= this.head) return this.column + (i - this.head);
    return i < this.column ? i : -1;
  }
}

export class Listing {
  // `engine` lists; `frame` holds the banner and closing lines as text.
  constructor(engine, frame, onRows) {
    this.engine = engine;
    this.banner = frame.banner.split("\n").slice(0, -1).map((t) => encoder.encode(t));
    this.closingLines = frame.closing.split("\n").slice(0, -1);
    this.rowCount = 0;
    this.complete = false;
    this.unended = false;
    this.longest = 0;
    this.cache = new Map();
    this.pending = null; // [first, count] asked for
    this.onRows = onRows; // called when asked rows have come
  }

  get head() {
    return this.banner.length;
  }

  // The closing lines, once every row is known: the first, blank, is the end of the last row
  // when the input ends inside a run of prefixes.
  get tail() {
    if (!this.complete) return [];
    return (this.unended ? this.closingLines.slice(1) : this.closingLines).map((t) =>
      encoder.encode(t),
    );
  }

  get lineCount() {
    return this.head + this.rowCount + this.tail.length;
  }

  // Line `i`: { bytes } for the banner and closing lines, { row } for a row in the cache, or
  // null for a row still to come.
  line(i) {
    if (i < this.head) return { bytes: this.banner[i] };
    const r = i - this.head;
    if (r >= this.rowCount) return { bytes: this.tail[r - this.rowCount] };
    const row = this.cache.get(r);
    return row ? { row } : null;
  }

  // Asks for the rows of lines [first, first + count) that the cache lacks.
  want(first, count) {
    const from = Math.max(0, first - this.head);
    const to = Math.min(this.rowCount, first + count - this.head);
    let missing = false;
    for (let r = from; r < to && !missing; r++) missing = !this.cache.has(r);
    if (!missing || this.pending) return;
    const ask = Math.max(0, from - around);
    const n = Math.min(this.rowCount, to + around) - ask;
    this.fetch(ask, n).then(
      () => this.onRows(),
      (error) => this.onRows(error),
    );
  }

  // Rows [first, first + count) into the cache; resolves once they are in.
  async fetch(first, count) {
    const pending = this.engine.request({ type: "rows", first, count });
    this.pending = [first, count];
    try {
      const { rows } = await pending;
      if (this.cache.size + rows.length > cacheRows) this.cache.clear();
      rows.forEach((fields, i) => this.cache.set(first + i, new Row(fields)));
    } finally {
      this.pending = null;
    }
  }

  // Rows [first, first + count), fetched where the cache lacks them.
  async rows(first, count) {
    const out = [];
    const step = 2048;
    for (let r = first; r < first + count; r += step) {
      const n = Math.min(step, first + count - r);
      let have = true;
      for (let k = r; k < r + n && have; k++) have = this.cache.has(k);
      if (have) {
        for (let k = r; k < r + n; k++) out.push(this.cache.get(k));
      } else {
        const { rows } = await this.engine.request({ type: "rows", first: r, count: n });
        for (const fields of rows) out.push(new Row(fields));
      }
    }
    return out;
  }
}
