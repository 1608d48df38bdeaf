// The page: a file or pasted hex in, the listing on screen, find, go to, branches to follow,
// copy, save and a shared link. Whatever comes from outside (file names, pasted text, the
// link) is only ever set as text.
import { api, formatSize, scriptEngine } from "./api.js";
import { Engine } from "./engine.js";
import { formatHex, parseHex } from "./hex.js";
import { Listing } from "./listing.js";
import { ListingView } from "./view.js";

// Onto the object that boot.js made, its getters kept as getters.
Object.defineProperties(self.vorn, Object.getOwnPropertyDescriptors(api));

const linkLimit = 32 << 10; // bytes a shared link carries at most
const copyLimit = 100000; // rows copied at most
const progressInterval = 40;
const bigPaste = 256 << 10; // characters of hex read in the worker rather than at once

const $ = (id) => document.getElementById(id);
const hex = (n) => n.toString(16);
const count = (n, one, many) => `${n.toLocaleString("en")} ${n === 1 ? one : many}`;

// An offset typed into Go to: 0x1A2B, 1A2Bh, $1A2B and digits with a-f are hex, else decimal.
export function parseOffset(text) {
  const t = text.trim();
  let m;
  if ((m = /^(?:0x|\$)([0-9a-f]+)$/i.exec(t)) || (m = /^([0-9a-f]+)h$/i.exec(t)))
    return parseInt(m[1], 16);
  if (/^[0-9]+$/.test(t)) return parseInt(t, 10);
  if (/^[0-9a-f]+$/i.test(t)) return parseInt(t, 16);
  return NaN;
}

function startPage() {
  const ui = {};
  for (const id of ["file", "hex", "list-hex", "message", "progress", "stop", "summary", "find",
                    "find-next", "find-previous", "find-status", "goto", "back", "file-form",
                    "copy", "save", "share", "share-reason", "share-link", "listing", "status",
                    "empty", "example", "keys", "keys-button"])
    ui[id.replace(/-(\w)/g, (_, c) => c.toUpperCase())] = $(id);
  const engine = new Engine();
  scriptEngine(); // started now, so that the first script call finds it warm
  const frame = engine.request({ type: "frame" });
  let listing = null;
  let current = null; // { name, blob }: what the listing on screen is of
  let opening = null; // the open job in progress
  let work = null; // the find or save job in progress, which Stop stops
  let finding = null; // { needle, row, ordinal, total, complete, wrapped } of the last find
  let visited = []; // lines to go back to
  let generation = 0; // counts the inputs given, so that a file read late is not listed

  const view = new ListingView(ui.listing, {
    onSelect: (line) => describe(line),
    onFollow: (line) => follow(line),
    onBack: () => back(),
  });

  function say(text, isError = false) {
    ui.message.textContent = text;
    ui.message.classList.toggle("error", isError);
    ui.message.setAttribute("role", isError ? "alert" : "status");
  }

  function setEnabled() {
    const ready = listing !== null && listing.complete;
    for (const control of [ui.save, ui.find, ui.findNext, ui.findPrevious, ui.goto, ui.copy])
      control.disabled = !ready || (control === ui.save && work !== null);
    ui.back.disabled = visited.length === 0;
    const tooLong = ready && current.blob.size > linkLimit;
    ui.share.disabled = !ready || tooLong;
    ui.shareReason.textContent = tooLong
      ? `A link carries at most ${formatSize(linkLimit)}; save the file instead.`
      : "";
    ui.empty.hidden = listing !== null;
    document.body.classList.toggle("listed", listing !== null);
  }

  function showProgress(value, max) {
    ui.progress.max = Math.max(1, max);
    ui.progress.value = value;
    ui.progress.hidden = false;
  }

  function hideProgress() {
    ui.progress.hidden = true;
    ui.stop.hidden = true;
  }

  // Stops the find or save in progress; its promise then rejects with an AbortError.
  function stopWork() {
    if (work !== null) {
      engine.stop(work.id);
      work = null;
    }
  }

  function clearListing() {
    stopWork();
    if (opening !== null) {
      engine.stop(opening.id);
      engine.forget(opening.id);
      opening = null;
    }
    listing = null;
    current = null;
    finding = null;
    visited = [];
    view.setListing(null);
    hideProgress();
    ui.shareLink.hidden = true;
    ui.shareLink.value = "";
    ui.summary.textContent = "";
    ui.findStatus.textContent = "";
    ui.status.textContent = "";
    setEnabled();
  }

  // Takes the current listing away, and stops one in progress.
  function begin(text) {
    clearListing();
    say(text);
    return ++generation;
  }

  function setBusy(value) {
    ui.listing.setAttribute("aria-busy", String(value));
  }

  // Lists `blob` under `name`. `from` says where it came from: "file", "hex" or "link"; the
  // other inputs are cleared so that all of them show what is listed.
  // How long something took, as a person reads it.
  function took(milliseconds) {
    if (milliseconds < 1000) return `${Math.max(1, Math.round(milliseconds))} ms`;
    return `${(milliseconds / 1000).toFixed(2)} s`;
  }

  async function show(name, blob, from, started = performance.now()) {
    const given = begin(`Listing ${name}…`);
    if (from !== "file") ui.file.value = "";
    if (from !== "hex" && from !== "link") ui.hex.value = "";
    if (from !== "link" && location.hash.startsWith("#hex="))
      replaceAddress(location.pathname + location.search);
    setBusy(true);
    showProgress(0, blob.size);
    const shown = await frame;
    if (given !== generation) return;
    listing = new Listing(engine, shown, (error) => {
      // A file changed or gone since it was picked can no longer be read.
      if (error) say(`${name} could not be read again: ${error.message}`, true);
      else view.draw(view.offsetNow());
    });
    current = { name, blob };
    view.setListing(listing, blob.size);
    setEnabled();
    let focused = false;
    let refreshed = 0;
    const grow = (message) => {
      listing.rowCount = message.rows;
      listing.longest = message.longest;
      const now = performance.now();
      if (now - refreshed >= progressInterval) {
        refreshed = now;
        view.refresh();
      }
      if (!focused && message.rows > 0) {
        focused = true;
        showListing();
      }
      ui.progress.value = message.done;
      ui.summary.textContent = `${name}: ${formatSize(blob.size)}, ${count(message.rows, "row", "rows")} so far…`;
    };
    opening = engine.request({ type: "open", blob }, { onProgress: grow });
    ui.stop.hidden = false;
    try {
      const result = await opening;
      if (given !== generation) return;
      opening = null;
      listing.rowCount = result.rows;
      listing.longest = result.longest;
      listing.unended = result.unended;
      listing.complete = true;
      // How many parts of the input the index took from maps listed apart (for the tests).
      ui.listing.dataset.mapped = result.mapped;
      view.refresh();
      if (!focused) showListing();
      else scrollToListing();
      ui.summary.textContent =
        `${name}: ${formatSize(blob.size)}, ${listing.lineCount.toLocaleString("en")} lines ` +
        `of listing in ${took(performance.now() - started)}`;
      say("");
    } catch (error) {
      if (given !== generation) return;
      if (error.name === "AbortError") {
        // Stopped: the rows indexed so far stay readable.
        opening = null;
        view.refresh();
        say(`Stopped after ${count(listing.rowCount, "row", "rows")}; those can be read, ` +
            "but find and save need the whole listing.");
        return;
      }
      listing = null;
      view.setListing(null);
      say(`${name} could not be listed: ${error.message}`, true);
    } finally {
      if (given === generation) {
        setBusy(false);
        hideProgress();
        setEnabled();
      }
    }
  }

  // The listing takes the focus once it shows. On a phone the controls fill the first screen:
  // the page scrolls down to the listing as well (the controls are a swipe up), and again when
  // the listing is complete (the summary above it may have grown), unless the page has been
  // scrolled since.
  let scrolledTo = null;
  function showListing() {
    ui.listing.focus({ preventScroll: true });
    scrolledTo = null;
    scrollToListing();
  }
  function scrollToListing() {
    if (!matchMedia("(max-width: 600px)").matches) return;
    if (scrolledTo !== null && scrollY !== scrolledTo) return;
    // Once what the same task shows around it (the summary, the progress bar) is laid out.
    requestAnimationFrame(() => {
      ui.listing.scrollIntoView({ block: "end" });
      scrolledTo = scrollY;
    });
  }

  function replaceAddress(url) {
    try {
      window.history.replaceState(null, "", url);
    } catch {
      // a page from disk may refuse some addresses; the hash then stays
    }
  }

  // Pasted hex and a link's fragment get the same messages; the caret goes to a bad character.
  // Large pastes are read in the worker, and the time shown counts the reading.
  async function showHex(text, from = "hex") {
    const started = performance.now();
    let parsed;
    if (text.length > bigPaste) {
      const given = begin("Reading the hex…");
      try {
        parsed = await engine.request({ type: "hex", text });
      } catch (error) {
        if (given === generation) say(`The hex could not be read: ${error.message}`, true);
        return;
      }
      if (given !== generation) return;
    } else {
      parsed = parseHex(text);
    }
    if (parsed.error) {
      begin("");
      say(parsed.error, true);
      if (from === "hex" && parsed.at !== undefined) {
        ui.hex.focus();
        ui.hex.setSelectionRange(parsed.at, parsed.at + (parsed.length || 1));
      }
      return;
    }
    show("bytes", new Blob([parsed.bytes]), from, started);
  }

  // The fragment of a shared link: #hex=<bytes>, and &name=<file name> when it had one.
  function showFragment() {
    const hash = location.hash;
    if (!hash.startsWith("#hex=")) return;
    const [bytes, ...rest] = hash.slice(5).split("&");
    let text = bytes;
    let name = "bytes";
    try {
      text = decodeURIComponent(text);
    } catch {
      // left as it is: the hex reader names the first character that is wrong
    }
    for (const part of rest)
      if (part.startsWith("name="))
        try {
          name = decodeURIComponent(part.slice(5)) || name;
        } catch {
          // a name that does not decode is left out
        }
    ui.hex.value = text;
    const parsed = parseHex(text);
    if (parsed.error) {
      begin("");
      say(parsed.error, true);
      return;
    }
    show(name, new Blob([parsed.bytes]), "link");
  }

  // The file input keeps showing the file listed: cleared only while a new pick is made, and
  // put back when the pick is cancelled.
  let picked = null;
  ui.file.addEventListener("click", () => {
    picked = ui.file.files;
    ui.file.value = "";
  });
  ui.file.addEventListener("cancel", () => {
    if (picked && current) ui.file.files = picked;
  });
  ui.file.addEventListener("change", () => {
    const file = ui.file.files[0];
    if (file) show(file.name, file, "file");
  });
  ui.listHex.addEventListener("click", () => showHex(ui.hex.value));
  // Pasted bytes are listed at once, once the box holds them.
  ui.hex.addEventListener("paste", () => setTimeout(() => showHex(ui.hex.value)));
  ui.hex.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      showHex(ui.hex.value);
    }
  });
  ui.example.addEventListener("click", () => {
    const text = self.vornSources["example.com"];
    const bytes = Uint8Array.from(text.match(/../g), (h) => parseInt(h, 16));
    show("example.com", new File([bytes], "example.com"), "example");
  });

  // A file dropped anywhere on the page; other drags (text into the hex box) go on as usual.
  let dragDepth = 0;
  const carriesFiles = (event) => event.dataTransfer && event.dataTransfer.types.includes("Files");
  document.addEventListener("dragenter", (event) => {
    if (!carriesFiles(event)) return;
    dragDepth += 1;
    document.body.classList.add("dropping");
  });
  document.addEventListener("dragleave", (event) => {
    if (!carriesFiles(event)) return;
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) document.body.classList.remove("dropping");
  });
  document.addEventListener("dragover", (event) => {
    if (carriesFiles(event)) event.preventDefault();
  });
  document.addEventListener("drop", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth = 0;
    document.body.classList.remove("dropping");
    const files = event.dataTransfer.files;
    if (files.length > 0) {
      try {
        ui.file.files = files; // the file input names what is listed
      } catch {
        // an older browser: the input stays as it was
      }
      show(files[0].name, files[0], "file");
    }
  });

  // --- The selected row, go to, branches and back --------------------------------------

  function lineKind(line) {
    if (line < listing.head) return "the banner";
    return "the closing line";
  }

  function describe(line) {
    if (listing === null) return;
    const got = listing.line(line);
    if (!got || !got.row) {
      ui.status.textContent = got ? `Line ${line + 1}: ${lineKind(line)}` : "";
      return;
    }
    const row = got.row;
    const parts = [
      `Offset ${hex(row.offset)}h (${row.offset.toLocaleString("en")})`,
      count(row.length, "byte", "bytes"),
      `echo ${row.echo}`,
    ];
    if (row.target >= 0) parts.push(`branch to ${hex(row.target)}h: Enter or a click follows it`);
    const selection = view.selection;
    if (selection && selection[1] > selection[0])
      parts.push(`${count(selection[1] - selection[0] + 1, "line", "lines")} selected`);
    ui.status.textContent = parts.join(" · ");
  }

  // Selects the row that holds input offset `offset`; resolves to its row, or null.
  async function goToOffset(offset, remember = true) {
    const { row } = await engine.request({ type: "locate", offset });
    if (row < 0) return null;
    if (remember && view.cursor >= 0) visited.push(view.cursor);
    view.select(listing.head + row);
    await listing.fetch(row, 1).catch(() => {});
    view.draw(view.offsetNow());
    describe(listing.head + row);
    setEnabled();
    return listing.line(listing.head + row).row;
  }

  async function follow(line) {
    const got = listing && listing.line(line);
    if (!got || !got.row || got.row.target < 0) return;
    const target = got.row.target;
    const row = await goToOffset(target);
    if (row && row.offset !== target)
      say(`The branch's target, ${hex(target)}h, falls inside the row at ${hex(row.offset)}h.`);
    else say("");
  }

  function back() {
    if (visited.length === 0) return;
    view.select(visited.pop());
    setEnabled();
  }
  ui.back.addEventListener("click", () => {
    back();
    ui.listing.focus({ preventScroll: true });
  });

  ui.goto.addEventListener("keydown", async (event) => {
    if (event.key !== "Enter" || listing === null) return;
    event.preventDefault();
    const offset = parseOffset(ui.goto.value);
    if (!Number.isFinite(offset)) {
      say(`“${ui.goto.value.trim()}” is not an offset: give hex as 1A2Bh, 0x1A2B or $1A2B, or decimal digits.`, true);
      return;
    }
    if (offset >= current.blob.size) {
      say(`${hex(offset)}h (${offset.toLocaleString("en")}) is past the end: the input has ${formatSize(current.blob.size)}.`, true);
      return;
    }
    say("");
    await goToOffset(offset);
    ui.listing.focus({ preventScroll: true });
  });

  ui.fileForm.addEventListener("change", () => view.setFileForm(ui.fileForm.checked));

  // --- Copy ------------------------------------------------------------------------------

  // The selected lines, as a file holds them.
  async function selectedText() {
    const [first, last] = view.selection;
    if (last - first + 1 > copyLimit)
      throw new RangeError(`at most ${count(copyLimit, "row", "rows")} are copied at once; save the listing instead`);
    const lines = [];
    const decoder = new TextDecoder();
    const rowFrom = Math.max(first, listing.head) - listing.head;
    const rowTo = Math.min(last + 1, listing.head + listing.rowCount) - listing.head;
    for (let line = first; line < Math.min(last + 1, listing.head); line++)
      lines.push(decoder.decode(listing.line(line).bytes));
    if (rowTo > rowFrom) for (const row of await listing.rows(rowFrom, rowTo - rowFrom)) lines.push(row.file);
    for (let line = Math.max(first, listing.head + listing.rowCount); line <= last; line++)
      lines.push(decoder.decode(listing.line(line).bytes));
    return lines.join("\n") + "\n";
  }

  // The same lines, at once, when they are all in the cache.
  function selectedTextNow() {
    const [first, last] = view.selection;
    const lines = [];
    const decoder = new TextDecoder();
    for (let line = first; line <= last; line++) {
      const got = listing.line(line);
      if (!got) return null;
      lines.push(got.row ? got.row.file : decoder.decode(got.bytes));
    }
    return lines.join("\n") + "\n";
  }

  async function copyRows() {
    if (listing === null || !view.selection) return;
    try {
      const text = await selectedText();
      await navigator.clipboard.writeText(text);
      const [first, last] = view.selection;
      say(`${count(last - first + 1, "line", "lines")} copied.`);
    } catch (error) {
      say(`The rows could not be copied: ${error.message}`, true);
    }
  }
  ui.copy.addEventListener("click", copyRows);
  document.addEventListener("copy", (event) => {
    if (listing === null || !view.selection || !ui.listing.contains(document.activeElement))
      return;
    const chosen = getSelection();
    if (chosen && !chosen.isCollapsed) return; // text chosen with the mouse is copied as usual
    event.preventDefault();
    const text = selectedTextNow();
    if (text !== null) event.clipboardData.setData("text/plain", text);
    else copyRows();
  });

  // --- Find ------------------------------------------------------------------------------

  function findText(report) {
    if (report.row < 0) return `No row holds “${finding.query}”.`;
    let text = report.ordinal
      ? `Match ${report.ordinal.toLocaleString("en")} of ${report.total.toLocaleString("en")}`
      : `A match; ${report.total.toLocaleString("en")} so far, counting…`;
    if (report.wrapped) text += finding.backwards ? " (went round to the end)" : " (went round to the top)";
    return text;
  }

  async function findNext(backwards) {
    const query = ui.find.value;
    if (listing === null || !listing.complete || query === "") return;
    stopWork();
    if (finding && finding.job) engine.forget(finding.job.id); // its count, still going on
    const mark = view.mark;
    const cursor = view.cursor;
    let from;
    if (mark && finding && finding.query === query) from = mark.line - listing.head;
    else if (cursor >= 0) from = cursor - listing.head + (backwards ? 0 : 0);
    else from = backwards ? view.first - listing.head : view.first - listing.head - 1;
    const job = engine.request(
      { type: "find", needle: query.toLowerCase(), from, backwards },
      {
        keep: true,
        onProgress: (message) => {
          if (message.type === "progress") {
            showProgress(message.done, message.total);
            ui.findStatus.textContent = `Looking… ${Math.round((100 * message.done) / message.total)}%`;
          } else if (finding && finding.job === job && finding.report && message.complete) {
            finding.report = { ...finding.report, ...message, wrapped: finding.report.wrapped };
            ui.findStatus.textContent = findText(finding.report);
          }
        },
      },
    );
    finding = { query, backwards, job, report: null };
    work = job;
    ui.stop.hidden = false;
    ui.findStatus.textContent = "Looking…";
    let report;
    try {
      report = await job;
    } catch (error) {
      if (finding === null || finding.job !== job) return; // another input or find took over
      if (error.name === "AbortError") ui.findStatus.textContent = "Stopped.";
      else ui.findStatus.textContent = `Find failed: ${error.message}`;
      return;
    } finally {
      if (work === job) {
        work = null;
        hideProgress();
      }
    }
    if (finding === null || finding.job !== job) return;
    finding.report = report;
    ui.findStatus.textContent = findText(report);
    if (report.row < 0) {
      view.setMark(null);
      return;
    }
    const [row] = await listing.rows(report.row, 1);
    listing.cache.set(report.row, row);
    const needle = query.toLowerCase();
    const at = row.file.toLowerCase().indexOf(needle);
    view.setMark({ line: listing.head + report.row, ranges: [[at, at + needle.length]] });
    describe(listing.head + report.row);
  }
  ui.find.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      findNext(event.shiftKey);
    }
  });
  ui.find.addEventListener("input", () => {
    ui.findStatus.textContent = "";
  });
  ui.findNext.addEventListener("click", () => findNext(false));
  ui.findPrevious.addEventListener("click", () => findNext(true));
  ui.stop.addEventListener("click", () => {
    if (opening !== null) engine.stop(opening.id);
    stopWork();
    hideProgress();
  });

  // --- Save ------------------------------------------------------------------------------

  // Where the listing goes: a file chosen with the File System Access API where the browser
  // has it, else a download of a Blob made of the parts (each part its own Blob, which the
  // browser may keep on disk).
  async function saveTarget(name) {
    if (typeof window.showSaveFilePicker === "function") {
      const handle = await window.showSaveFilePicker({ suggestedName: name });
      const stream = await handle.createWritable();
      return {
        write: (bytes) => stream.write(bytes),
        close: () => stream.close(),
        abort: () => stream.abort(),
      };
    }
    const parts = [];
    return {
      write: (bytes) => parts.push(new Blob([bytes])),
      close: () => {
        const url = URL.createObjectURL(new Blob(parts, { type: "application/octet-stream" }));
        const link = document.createElement("a");
        link.href = url;
        link.download = name;
        document.body.append(link);
        link.click();
        link.remove();
        // The download has its own hold on the data once it starts.
        setTimeout(() => URL.revokeObjectURL(url), 10_000);
      },
      abort: () => {},
    };
  }

  ui.save.addEventListener("click", async () => {
    if (current === null || work !== null) return;
    const name = `${current.name}.lst`;
    let target;
    try {
      target = await saveTarget(name);
    } catch (error) {
      if (error.name !== "AbortError") say(`The listing could not be saved: ${error.message}`, true);
      return;
    }
    const size = current.blob.size;
    const started = performance.now();
    const job = engine.request(
      { type: "save" },
      {
        onPart: async (message) => {
          await target.write(message.bytes);
          showProgress(message.done, size);
          say(`Saving ${name}… ${formatSize(message.written)} written`);
        },
      },
    );
    work = job;
    ui.stop.hidden = false;
    setEnabled();
    const given = generation;
    try {
      const { written } = await job;
      await target.close();
      say(`Saved ${name}: ${formatSize(written)} in ${took(performance.now() - started)}.`);
    } catch (error) {
      target.abort();
      if (given !== generation) return;
      if (error.name === "AbortError") say("The save was stopped.");
      else say(`The listing could not be saved: ${error.message}`, true);
    } finally {
      if (work === job) work = null;
      if (given === generation) {
        hideProgress();
        setEnabled();
      }
    }
  });

  // --- Share -----------------------------------------------------------------------------

  ui.share.addEventListener("click", async () => {
    if (current === null) return;
    const bytes = new Uint8Array(await current.blob.arrayBuffer());
    let hash = "#hex=" + formatHex(bytes);
    if (current.name !== "bytes") hash += "&name=" + encodeURIComponent(current.name);
    const served = location.protocol === "http:" || location.protocol === "https:";
    replaceAddress(hash);
    ui.shareLink.hidden = false;
    if (!served) {
      // A link to a file on this machine opens nowhere else: the fragment is what carries.
      ui.shareLink.value = hash;
      ui.shareLink.select();
      say("This page is opened from disk, so a link to it works on this machine only. " +
          "Served from a web server, it gives a link to share; here is the part that carries " +
          "the bytes, to add to such a link.");
      return;
    }
    ui.shareLink.value = location.href;
    ui.shareLink.select();
    try {
      await navigator.clipboard.writeText(location.href);
      say("The link is copied; opening it lists these bytes.");
    } catch {
      say("Copy the link from the box; opening it lists these bytes.");
    }
  });

  // --- Keys ------------------------------------------------------------------------------

  // The keys of a code viewer. Ctrl+F, F3 and Ctrl+G are taken from the browser only while a
  // listing can be searched (the page has the focus when its keys come here at all); on the
  // empty page, or while a listing is still being made, they stay the browser's.
  const typing = (element) =>
    element instanceof HTMLTextAreaElement ||
    (element instanceof HTMLInputElement && !["checkbox", "button", "file"].includes(element.type)) ||
    (element instanceof HTMLElement && element.isContentEditable);

  function openFind() {
    ui.find.focus();
    ui.find.select();
  }

  function openGoto() {
    ui.goto.focus();
    ui.goto.select();
  }

  function toggleKeys(show = ui.keys.hidden) {
    ui.keys.hidden = !show;
    ui.keysButton.setAttribute("aria-expanded", String(show));
  }
  ui.keysButton.addEventListener("click", () => toggleKeys());

  document.addEventListener("keydown", (event) => {
    const ready = listing !== null && listing.complete && document.hasFocus();
    const control = (event.ctrlKey || event.metaKey) && !event.altKey;
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
    if (control && !event.shiftKey && (key === "f" || key === "g")) {
      if (!ready) return;
      event.preventDefault();
      if (key === "f") openFind();
      else openGoto();
      return;
    }
    if (event.key === "F3" && !control && !event.altKey) {
      if (!ready) return;
      event.preventDefault();
      if (ui.find.value === "") openFind();
      else findNext(event.shiftKey);
      return;
    }
    if (event.key === "Escape") {
      if (!ui.keys.hidden) {
        toggleKeys(false);
        event.preventDefault();
      }
      if (listing !== null && (event.target === ui.find || event.target === ui.goto)) {
        event.preventDefault();
        ui.listing.focus({ preventScroll: true });
      }
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey || typing(event.target)) return;
    if (event.key === "?") {
      event.preventDefault();
      toggleKeys();
    } else if (ready && (event.key === "/" || event.key === "g")) {
      event.preventDefault();
      if (event.key === "/") openFind();
      else openGoto();
    }
  });

  window.addEventListener("hashchange", showFragment);
  setEnabled();
  showFragment();
}

if (document.getElementById("listing")) startPage();
