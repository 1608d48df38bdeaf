// The listing on screen: a fixed pool of row elements over a scrolling area as tall as the
// listing. Only the rows in view are drawn, from the rows that the listing has in its cache
// (it asks the worker for those it lacks, and the view draws again when they come). Past a few
// hundred thousand rows the area would grow taller than a browser lays out, so its height is
// capped and positions are scaled.
import { MATCH, renderRuns } from "./terminal.js";

const maxHeight = 8e6; // pixels; browsers stop laying out between about 1.7e7 and 3.3e7
const kindClasses = ["", "p", "e", "m", "r", "n"];
const encoder = new TextEncoder();

export class ListingView {
  constructor(scroller, { onSelect = () => {}, onFollow = () => {} } = {}) {
    this.scroller = scroller;
    this.onSelect = onSelect;
    this.onFollow = onFollow;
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
    this.mark = null; // { line, ranges }: the row that find stopped at, file-form columns
    this.anchor = -1; // the selected lines run from anchor to cursor
    this.cursor = -1;
    this.fileForm = false; // the text right after the echo, as a file holds it
    this.gutterDigits = 4;
    this.wheelRows = 0;
    this.codes = new Int32Array(1024);
    this.origin = new Int32Array(1024);
    this.kinds = new Uint8Array(1024);

    scroller.addEventListener("scroll", () => this.onScroll());
    scroller.addEventListener("keydown", (event) => this.onKey(event));
    scroller.addEventListener("wheel", (event) => this.onWheel(event), { passive: false });
    scroller.addEventListener("click", (event) => this.onClick(event));
    // Shift+click extends the selection of rows, not a selection of text.
    scroller.addEventListener("mousedown", (event) => {
      if (event.shiftKey) event.preventDefault();
    });
    new ResizeObserver(() => this.layout()).observe(scroller);
    this.layout();
  }

  get lineCount() {
    return this.listing ? this.listing.lineCount : 0;
  }

  setListing(listing, size = 0) {
    this.listing = listing;
    for (const row of this.rows) row.drawn = "";
    this.mark = null;
    this.anchor = this.cursor = -1;
    this.first = 0;
    this.gutterDigits = Math.max(4, Math.max(0, size - 1).toString(16).length);
    this.refresh();
  }

  // The listing grew (more rows known) or its form changed.
  refresh() {
    const listing = this.listing;
    // As wide as the widest line, so that the width holds still while scrolling.
    const width = listing ? Math.min(listing.longest + 2, 512) + this.gutterDigits + 2 : 0;
    this.pane.style.minWidth = `max(100%, ${width}ch + 1rem)`;
    this.layout();
  }

  setFileForm(on) {
    this.fileForm = on;
    this.draw(this.offsetNow());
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
      const gutter = document.createElement("span");
      gutter.className = "g";
      gutter.setAttribute("aria-hidden", "true");
      const text = document.createElement("span");
      text.className = "t";
      row.append(gutter, text);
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

  offsetNow() {
    return this.scaled ? 0 : this.scroller.scrollTop - this.first * this.rowHeight;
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
    else this.draw(this.offsetNow());
  }

  // Scrolls sideways so that the marked cells (or the row's start) are in view.
  revealColumns() {
    const row = this.rows.find((r) => !r.hidden && Number(r.dataset.line) === this.mark?.line);
    const marked = row && row.querySelector("mark");
    if (!marked) return;
    const box = this.scroller.getBoundingClientRect();
    const cell = marked.getBoundingClientRect();
    const gutter = row.querySelector(".g").getBoundingClientRect().width;
    if (cell.left < box.left + gutter || cell.right > box.right)
      this.scroller.scrollLeft += cell.left - box.left - gutter - box.width / 4;
  }

  setMark(mark) {
    this.mark = mark;
    if (mark) {
      this.select(mark.line, false, false);
      this.reveal(mark.line);
      this.revealColumns();
    } else this.draw(this.offsetNow());
  }

  // Selects line `line` (extending the selection from its anchor with `extend`).
  select(line, extend = false, reveal = true) {
    const last = this.lineCount - 1;
    if (last < 0) return;
    line = Math.max(0, Math.min(last, line));
    this.cursor = line;
    if (!extend || this.anchor < 0) this.anchor = line;
    if (reveal) this.reveal(line);
    else this.draw(this.offsetNow());
    this.onSelect(line);
  }

  // The selected lines, [first, last].
  get selection() {
    if (this.cursor < 0) return null;
    return [Math.min(this.anchor, this.cursor), Math.max(this.anchor, this.cursor)];
  }

  onKey(event) {
    if (event.altKey || event.metaKey || event.ctrlKey) return;
    const page = Math.max(1, this.visibleRows - 1);
    const moves = {
      ArrowDown: 1,
      ArrowUp: -1,
      PageDown: page,
      PageUp: -page,
      " ": event.shiftKey ? -page : page,
    };
    const at = this.cursor >= 0 ? this.cursor : this.first - 1;
    if (event.key === "PageDown" || event.key === "PageUp" || event.key === " ") {
      // The view moves by a page, the selection with it.
      const by = moves[event.key];
      this.scrollToFirst(this.first + by);
      if (this.cursor >= 0) this.select(this.cursor + by, event.shiftKey, false);
    } else if (event.key in moves) {
      this.select(at + moves[event.key], event.shiftKey);
    } else if (event.key === "Home") {
      this.scrollToFirst(0);
      if (this.cursor >= 0) this.select(0, event.shiftKey);
    } else if (event.key === "End") {
      this.scrollToFirst(this.maxFirst);
      if (this.cursor >= 0) this.select(this.lineCount - 1, event.shiftKey);
    } else if (event.key === "Enter" && this.cursor >= 0) {
      this.onFollow(this.cursor);
    } else {
      return;
    }
    event.preventDefault();
  }

  onClick(event) {
    const row = event.target.closest(".row[data-line]");
    if (!row) return;
    const line = Number(row.dataset.line);
    if (event.target.closest(".link")) {
      this.select(line, false, false);
      this.onFollow(line);
      return;
    }
    // A click that ends a selection of text leaves it alone.
    const chosen = getSelection();
    if (chosen && !chosen.isCollapsed && !event.shiftKey) return;
    this.select(line, event.shiftKey, false);
  }

  onWheel(event) {
    // Native scrolling is exact until the height is capped; then a wheel step is a few rows.
    if (!this.scaled || event.ctrlKey || Math.abs(event.deltaX) > Math.abs(event.deltaY)) return;
    event.preventDefault();
    const unit = [1, this.rowHeight, this.scroller.clientHeight][event.deltaMode] || 1;
    this.wheelRows += (event.deltaY * unit) / this.rowHeight;
    const rows = Math.trunc(this.wheelRows);
    if (rows !== 0) {
      this.wheelRows -= rows;
      this.scrollToFirst(this.first + rows);
    }
  }

  // The marked cells of a row, as columns of the form drawn.
  markRanges(line, row) {
    const mark = this.mark && this.mark.line === line ? this.mark : null;
    if (!mark) return null;
    if (this.fileForm || !row) return mark.ranges;
    const cells = [];
    for (const [from, to] of mark.ranges)
      for (let i = from; i < to; i++) {
        const c = row.columnOf(i);
        if (c >= 0) cells.push([c, c + 1]);
      }
    return cells;
  }

  draw(offset) {
    this.track.style.transform = offset ? `translateY(${-offset}px)` : "";
    const listing = this.listing;
    if (listing) listing.want(this.first, this.rows.length);
    const selection = this.selection;
    for (let k = 0; k < this.rows.length; k++) {
      const element = this.rows[k];
      const [gutter, text] = element.children;
      const line = this.first + k;
      if (listing === null || line >= listing.lineCount) {
        element.hidden = true;
        element.removeAttribute("data-line");
        element.className = "row";
        element.drawn = "";
        gutter.textContent = "";
        text.replaceChildren();
        continue;
      }
      element.hidden = false;
      element.dataset.line = String(line);
      const got = listing.line(line);
      const row = got && got.row;
      const marks = this.markRanges(line, row);
      element.className = "row";
      element.classList.toggle("found", marks !== null);
      element.classList.toggle("selected", !!selection && line >= selection[0] && line <= selection[1]);
      element.classList.toggle("waiting", got === null);
      element.classList.toggle("branch", !!row && row.target >= 0);
      element.classList.toggle("called", !!row && row.callers > 0);
      // A row drawn already as it is stays: its elements are kept, not made again.
      const key = got === null ? "" : `${line} ${this.fileForm} ${JSON.stringify(marks)} ${!!row}`;
      if (element.drawn === key && key !== "") continue;
      element.drawn = key;
      gutter.textContent = row ? row.offset.toString(16).padStart(this.gutterDigits, "0") : "";
      element.title = row && row.column >= 0 && row.head > row.column ? row.file : "";
      if (got === null) {
        text.replaceChildren();
        continue;
      }
      const bytes = row ? (this.fileForm ? encoder.encode(row.file) : row.terminal) : got.bytes;
      const runs = renderRuns(bytes, 0, bytes.length, this.codes, this.origin, this.kinds, marks);
      let numbers = 0;
      const parts = runs.map(([part, kind]) => {
        if (kind === 0) return part;
        const span = document.createElement(kind & MATCH ? "mark" : "span");
        let name = kindClasses[kind & 7];
        // The branch's displacement, the last number of its text, follows the branch.
        if ((kind & 7) === 5 && row && row.target >= 0) numbers += 1;
        if (name) span.className = name;
        span.textContent = part;
        return span;
      });
      if (numbers > 0) {
        const spans = parts.filter((p) => typeof p !== "string" && p.classList.contains("n"));
        const link = spans[spans.length - 1];
        link.classList.add("link");
        link.title = `Go to ${row.target.toString(16)} (Enter)`;
      }
      text.replaceChildren(...parts);
    }
  }

  // The text of the rows in view, as drawn.
  visibleText() {
    return this.rows.filter((row) => !row.hidden).map((row) => row.lastChild.textContent);
  }
}
