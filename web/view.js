// The listing on screen: a fixed pool of row elements over a scrolling area as tall as the
// listing. Only the rows in view are drawn; past a few hundred thousand rows the area would
// grow taller than a browser lays out, so its height is capped and positions are scaled.
import { MATCH, renderRuns } from "./terminal.js";

const maxHeight = 8e6; // pixels; browsers stop laying out between about 1.7e7 and 3.3e7
const kindClasses = ["", "p", "e", "m", "r", "n"];

export class ListingView {
  constructor(scroller) {
    this.scroller = scroller;
    this.sizer = document.createElement("div");
    this.sizer.className = "sizer";
    this.pane = document.createElement("div");
    this.pane.className = "pane";
    this.track = document.createElement("div"); // moved by the part of a row scrolled past
    this.pane.append(this.track);
    this.sizer.append(this.pane);
    scroller.replaceChildren(this.sizer);
    this.rows = [];
    this.listing = null;
    this.first = 0;
    this.expectedTop = -1;
    this.mark = null; // { line, from, to }: the row that find stopped at, and the columns
    this.wheelRows = 0;
    this.codes = new Int32Array(512);
    this.origin = new Int32Array(512);
    this.kinds = new Uint8Array(512);

    scroller.addEventListener("scroll", () => this.onScroll());
    scroller.addEventListener("keydown", (event) => this.onKey(event));
    scroller.addEventListener("wheel", (event) => this.onWheel(event), { passive: false });
    new ResizeObserver(() => this.layout()).observe(scroller);
    this.layout();
  }

  get lineCount() {
    return this.listing ? this.listing.lineCount : 0;
  }

  setListing(listing) {
    this.listing = listing;
    this.mark = null;
    this.first = 0;
    // As wide as the widest line, so that the width holds still while scrolling.
    const width = listing ? Math.min(listing.longestLine, 512) : 0;
    this.pane.style.minWidth = `max(100%, ${width}ch + 1rem)`;
    this.layout();
  }

  // Row height and pool size from the current layout.
  layout() {
    const probe = document.createElement("div");
    probe.className = "row";
    probe.textContent = "0";
    this.track.append(probe);
    this.rowHeight = probe.getBoundingClientRect().height || 16;
    probe.remove();
    const height = this.scroller.clientHeight;
    const count = Math.max(1, Math.ceil(height / this.rowHeight) + 1);
    while (this.rows.length < count) {
      const row = document.createElement("div");
      row.className = "row";
      this.track.append(row);
      this.rows.push(row);
    }
    while (this.rows.length > count) this.rows.pop().remove();
    this.pane.style.height = `${height}px`;
    const total = this.lineCount * this.rowHeight;
    this.scaled = total > maxHeight;
    this.sizer.style.height = `${Math.max(height, this.scaled ? maxHeight : total)}px`;
    this.visibleRows = Math.max(1, Math.floor(height / this.rowHeight));
    this.maxFirst = Math.max(0, this.lineCount - this.visibleRows);
    this.maxTop = Math.max(0, this.sizer.offsetHeight - height);
    // Keeps the line at the top where it was.
    this.scrollToFirst(this.first);
  }

  onScroll() {
    const top = this.scroller.scrollTop;
    if (top === this.expectedTop) return;
    this.expectedTop = -1;
    if (this.scaled) {
      this.first = this.maxTop > 0 ? Math.round((top / this.maxTop) * this.maxFirst) : 0;
      this.draw(0);
    } else {
      this.first = Math.floor(top / this.rowHeight);
      this.draw(top - this.first * this.rowHeight);
    }
  }

  // Puts line `first` at the top (as near as the end of the listing allows).
  scrollToFirst(first) {
    this.first = Math.max(0, Math.min(Math.round(first), this.maxFirst));
    const top = this.scaled
      ? this.maxFirst > 0
        ? Math.round((this.first / this.maxFirst) * this.maxTop)
        : 0
      : this.first * this.rowHeight;
    this.scroller.scrollTop = top;
    this.expectedTop = this.scroller.scrollTop;
    this.draw(0);
  }

  // Brings line `line` into view, a third of the way down when it has to move.
  reveal(line) {
    if (line < this.first || line >= this.first + this.visibleRows)
      this.scrollToFirst(line - Math.floor(this.visibleRows / 3));
    else this.draw(this.scaled ? 0 : this.scroller.scrollTop - this.first * this.rowHeight);
  }

  setMark(mark) {
    this.mark = mark;
    if (mark) this.reveal(mark.line);
    else this.draw(0);
  }

  onKey(event) {
    if (event.altKey || event.metaKey) return;
    const page = Math.max(1, this.visibleRows - 1);
    const moves = {
      ArrowDown: 1,
      ArrowUp: -1,
      PageDown: page,
      PageUp: -page,
      " ": event.shiftKey ? -page : page,
    };
    if (event.key in moves) this.scrollToFirst(this.first + moves[event.key]);
    else if (event.key === "Home") this.scrollToFirst(0);
    else if (event.key === "End") this.scrollToFirst(this.maxFirst);
    else return;
    event.preventDefault();
  }

  onWheel(event) {
    // Native scrolling is exact until the height is capped; then a wheel step is a few rows.
    if (!this.scaled || event.ctrlKey) return;
    event.preventDefault();
    const unit = [1, this.rowHeight, this.scroller.clientHeight][event.deltaMode] || 1;
    this.wheelRows += (event.deltaY * unit) / this.rowHeight;
    const rows = Math.trunc(this.wheelRows);
    if (rows !== 0) {
      this.wheelRows -= rows;
      this.scrollToFirst(this.first + rows);
    }
  }

  draw(offset) {
    this.track.style.transform = offset ? `translateY(${-offset}px)` : "";
    const listing = this.listing;
    for (let k = 0; k < this.rows.length; k++) {
      const row = this.rows[k];
      const line = this.first + k;
      if (listing === null || line >= listing.lineCount) {
        row.hidden = true;
        row.removeAttribute("data-line");
        row.classList.remove("found");
        row.replaceChildren();
        continue;
      }
      row.hidden = false;
      row.dataset.line = String(line);
      const { bytes, start, end } = listing.line(line);
      const mark = this.mark && this.mark.line === line ? this.mark : null;
      row.classList.toggle("found", mark !== null);
      const runs = renderRuns(bytes, start, end, this.codes, this.origin, this.kinds, mark);
      const parts = runs.map(([text, kind]) => {
        if (kind === 0) return text;
        const span = document.createElement(kind & MATCH ? "mark" : "span");
        const name = kindClasses[kind & 7];
        if (name) span.className = name;
        span.textContent = text;
        return span;
      });
      row.replaceChildren(...parts);
    }
  }

  // The text of the rows in view, as drawn.
  visibleText() {
    return this.rows.filter((row) => !row.hidden).map((row) => row.textContent);
  }
}
