// The page: a file or pasted hex in, the listing on screen, find, go to, branches to follow,
// copy, save and a shared link. Whatever comes from outside (file names, pasted text, the
// link) is only ever set as text.
import { api, formatSize, scriptEngine } from "./api.js";
import { Engine } from "./engine.js";
import { formatHex, parseHex } from "./hex.js";
import { Listing } from "./listing.js";
import { ListingView } from "./view.js";
import { bytesKey, fileKey, fragment, parseFragment, Places } from "./places.js";

// Onto the object that boot.js made, its getters kept as getters.
Object.defineProperties(self.vorn, Object.getOwnPropertyDescriptors(api));

const linkLimit = 32 << 10; // bytes a shared link carries at most
const copyLimit = 100000; // rows copied at most
const progressInterval = 40;
const bigPaste = 256 << 10; // characters of hex read in the worker rather than at once
const jumpTableLimit = 16 << 20; // input bytes up to which the worker keeps a table of jumps

const $ = (id) => document.getElementById(id);
const hex = (n) => n.toString(16);
const count = (n, one, many) => `${n.toLocaleString("en")} ${n === 1 ? one : many}`;

// What is typed into Go to, read as the page shows its numbers: plain digits are hex (as the
// offsets and positions are), and so are 0x1A2B, 1A2Bh and $1A2B; decimal takes a # (#6699); a
// p before the digits makes them a position (p0032), as the rows show them. Returns
// { kind: "offset" | "position", value, how: "hex" | "decimal" }, or null.
export function parseGoto(text) {
  let t = text.trim();
  let kind = "offset";
  if (/^p/i.test(t)) {
    kind = "position";
    t = t.slice(1).trim();
  }
  let m;
  if ((m = /^(?:0x|\$)([0-9a-f]+)$/i.exec(t)) || (m = /^([0-9a-f]+)h$/i.exec(t)) ||
      (m = /^([0-9a-f]+)$/i.exec(t)))
    return { kind, value: parseInt(m[1], 16), how: "hex" };
  if ((m = /^#([0-9]+)$/.exec(t))) return { kind, value: parseInt(m[1], 10), how: "decimal" };
  return null;
}

// The offsets that position `position` stands for in `size` bytes: the listing counts
// positions from 1 and wraps them at 16 bits.
export function positionPlaces(position, size) {
  const first = (position + 0xffff) & 0xffff;
  return { first, count: first < size ? Math.floor((size - 1 - first) / 0x10000) + 1 : 0 };
}

const ordinalWord = (n) => {
  const tens = n % 100;
  const suffix = tens >= 11 && tens <= 13 ? "th" : ["th", "st", "nd", "rd"][n % 10] || "th";
  return `${n.toLocaleString("en")}${suffix}`;
};

function startPage() {
  const ui = {};
  for (const id of ["file", "hex", "list-hex", "message", "progress", "stop", "summary", "find",
                    "find-next", "find-previous", "find-status", "goto", "goto-status", "back", "forward", "pick-again", "file-form",
                    "copy", "save", "share", "share-reason", "share-link", "listing", "status",
                    "empty", "example", "keys", "keys-button", "fold", "jumps", "jumps-button",
                    "outline-button", "jumps-title", "jumps-status", "jumps-list", "jumps-close",
                    "map"])
    ui[id.replace(/-(\w)/g, (_, c) => c.toUpperCase())] = $(id);
  const engine = new Engine();
  scriptEngine(); // started now, so that the first script call finds it warm
  const frame = engine.request({ type: "frame" });
  let listing = null;
  let current = null; // { name, blob }: what the listing on screen is of
  let opening = null; // the open job in progress
  let work = null; // the find or save job in progress, which Stop stops
  let finding = null; // { needle, row, ordinal, total, complete, wrapped } of the last find
  const places = new Places(); // the places visited, in the browser's history
  let generation = 0; // counts the inputs given, so that a file read late is not listed

  const view = new ListingView(ui.listing, {
    onSelect: (line) => {
      describe(line);
      const place = placeNow();
      if (place) places.note(place);
    },
    onFollow: (line) => follow(line),
  });

  function say(text, isError = false) {
    ui.message.textContent = text;
    ui.message.classList.toggle("error", isError);
    ui.message.setAttribute("role", isError ? "alert" : "status");
  }

  function setEnabled() {
    const ready = listing !== null && listing.complete;
    for (const control of [ui.save, ui.find, ui.findNext, ui.findPrevious, ui.goto, ui.copy,
                           ui.jumpsButton, ui.outlineButton])
      control.disabled = !ready || (control === ui.save && work !== null);
    ui.back.disabled = !places.canBack;
    ui.forward.disabled = !places.canForward;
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
    places.end();
    view.setListing(null);
    hideProgress();
    ui.shareLink.hidden = true;
    ui.shareLink.value = "";
    ui.summary.textContent = "";
    ui.findStatus.textContent = "";
    ui.gotoStatus.textContent = "";
    ui.status.textContent = "";
    ui.jumps.hidden = true;
    delete ui.listing.dataset.jumps;
    delete ui.map.dataset.slices;
    setEnabled();
  }

  // Takes the current listing away, and stops one in progress.
  function begin(text) {
    clearListing();
    ui.pickAgain.hidden = true;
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

  // `key` names the bytes (places.js) and `shared` is { hex, name, place } of a link's.
  async function show(name, blob, from, key, shared = null, started = performance.now()) {
    const given = begin(`Listing ${name}…`);
    if (from !== "file") ui.file.value = "";
    if (from !== "hex" && from !== "link") ui.hex.value = "";
    if (from !== "link" && location.hash.startsWith("#hex="))
      replaceAddress(location.pathname + location.search);
    // The place to show once the rows are indexed: the link's, else the one this entry of the
    // history had for the same bytes (a reload, a file picked again).
    const file = from === "file" ? { name, size: blob.size } : null;
    const kept = places.begin(key, shared && { hex: shared.hex, name: shared.name }, file,
                              shared && shared.place);
    let arrival = (shared && shared.place) || (kept && kept.at !== null ? kept : null);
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
    makeMap(given, blob.size);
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
      if (blob.size <= jumpTableLimit) makeJumpTable(given);
      if (arrival) {
        const place = { at: arrival.at, from: arrival.from ?? arrival.at };
        arrival = null;
        await selectPlace(place);
        if (given !== generation) return;
      }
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
      window.history.replaceState(window.history.state, "", url);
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
    show("bytes", new Blob([parsed.bytes]), from, bytesKey(parsed.bytes), null, started);
  }

  // The fragment of a shared link: #hex=<bytes>, &at=<place> and &name=<file name> when it
  // had them (places.js).
  function showFragment() {
    const link = parseFragment(location.hash);
    if (link === null) return;
    let text = link.hex;
    try {
      text = decodeURIComponent(text);
    } catch {
      // left as it is: the hex reader names the first character that is wrong
    }
    ui.hex.value = text;
    const parsed = parseHex(text);
    if (parsed.error) {
      begin("");
      say(parsed.error, true);
      return;
    }
    show(link.name || "bytes", new Blob([parsed.bytes]), "link", bytesKey(parsed.bytes), link);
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
    if (file) show(file.name, file, "file", fileKey(file));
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
    show("example.com", new File([bytes], "example.com"), "example", "example");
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
      show(files[0].name, files[0], "file", fileKey(files[0]));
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

  // The selected rows, as a place (places.js), while their rows are known.
  function placeNow() {
    if (listing === null || view.cursor < 0) return null;
    const cursor = listing.line(view.cursor);
    const anchor = listing.line(view.anchor);
    if (!cursor || !cursor.row) return null;
    return { at: cursor.row.offset, from: anchor && anchor.row ? anchor.row.offset : cursor.row.offset };
  }

  async function rowAt(offset) {
    const { row } = await engine.request({ type: "locate", offset });
    return row;
  }

  // Selects the rows of `place`; resolves to the cursor's row, or null.
  async function selectPlace(place) {
    const [from, row] = await Promise.all([rowAt(place.from), rowAt(place.at)]);
    if (row < 0) return null;
    view.select(listing.head + (from >= 0 ? from : row));
    if (from >= 0 && from !== row) view.select(listing.head + row, true);
    await listing.fetch(row, 1).catch(() => {});
    view.draw(view.offsetNow());
    describe(listing.head + row);
    return listing.line(listing.head + row).row;
  }

  // Selects the row that holds input offset `offset`, an entry of the history pushed for it
  // (after the one on screen noted where it came from); resolves to its row, or null.
  async function goToOffset(offset) {
    const before = placeNow();
    if (before) places.note(before, true);
    const row = await selectPlace({ at: offset, from: offset });
    if (row) places.push({ at: row.offset, from: row.offset });
    setEnabled();
    return row;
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

  // Back and Forward walk the history's entries of this listing; the place shows once the
  // browser has moved to the entry (popstate).
  function walk(by) {
    if (by < 0 ? !places.canBack : !places.canForward) return false;
    window.history.go(by);
    return true;
  }
  ui.back.addEventListener("click", () => {
    walk(-1);
    ui.listing.focus({ preventScroll: true });
  });
  ui.forward.addEventListener("click", () => {
    walk(1);
    ui.listing.focus({ preventScroll: true });
  });

  async function arrive() {
    const link = parseFragment(location.hash);
    // Another link's bytes: hashchange lists them.
    if (link && !places.carries(link)) return;
    setEnabled();
    if (listing === null || !listing.complete) return;
    let state = places.state;
    if (state === null && link && link.place) {
      // The address edited by hand: its place, in an entry of its own.
      places.begin(places.key, places.shared, null, link.place);
      state = places.state;
    }
    if (!places.mine(state)) {
      if (state) say("That place was in another listing; list it again to go back there.");
      return;
    }
    if (state.at !== null) await selectPlace({ at: state.at, from: state.from ?? state.at });
    setEnabled();
  }
  window.addEventListener("popstate", arrive);

  // Reads Go to's entry; the status beside it says how it was read. A position stands for an
  // offset in every 64 KiB of the file: the first one after the selected row is taken, so that
  // Enter again goes round them.
  async function goTo() {
    const entry = ui.goto.value.trim();
    const read = parseGoto(entry);
    const size = current.blob.size;
    ui.gotoStatus.textContent = "";
    if (read === null || read.value > (read.kind === "position" ? 0xffff : Number.MAX_SAFE_INTEGER)) {
      say(`“${entry}” is not an offset: write hex as shown (1A2B, 0x1A2B, 1A2Bh or $1A2B), ` +
          "decimal with a # (#6699), a position with a p (p0032).", true);
      return;
    }
    let offset = read.value;
    let place = "";
    const shown = (n) => `${hex(n)}h (${n.toLocaleString("en")})`;
    if (read.kind === "position") {
      const { first, count: places } = positionPlaces(read.value, size);
      const name = `Position ${read.value.toString(16).padStart(4, "0")}`;
      if (places === 0) {
        say(`${name} is past the end: it stands for offset ${shown(first)}, and the input has ${formatSize(size)}.`, true);
        return;
      }
      const got = view.cursor >= 0 ? listing.line(view.cursor) : null;
      const last = got && got.row ? got.row.offset + got.row.length - 1 : -1;
      // The first place after the selected row, round the end.
      let k = last < first ? 0 : Math.floor((last - first) / 0x10000) + 1;
      if (k >= places) k = 0;
      offset = first + k * 0x10000;
      place = `${name}: ${shown(offset)}, the ${ordinalWord(k + 1)} of ${count(places, "place", "places")}`;
      if (places > 1) place += " (Enter again: the next)";
    } else if (offset >= size) {
      say(`${shown(offset)}, read as ${read.how}, is past the end: the input has ${formatSize(size)}.`, true);
      return;
    }
    say("");
    ui.gotoStatus.textContent = place || `${shown(offset)}, read as ${read.how}`;
    await goToOffset(offset);
    ui.listing.focus({ preventScroll: true });
  }

  ui.goto.addEventListener("keydown", (event) => {
    if (event.key !== "Enter" || listing === null) return;
    event.preventDefault();
    goTo();
  });
  ui.goto.addEventListener("input", () => {
    ui.gotoStatus.textContent = "";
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
    // From now on the address carries the bytes, and the place as it changes.
    places.shared = { hex: formatHex(bytes), name: current.name === "bytes" ? null : current.name };
    const hash = fragment(places.shared.hex, places.shared.name, placeNow());
    const served = location.protocol === "http:" || location.protocol === "https:";
    replaceAddress(location.pathname + location.search + hash);
    places.note(placeNow(), true);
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

  // --- The map of the file --------------------------------------------------------------------

  // A strip beside the listing over the whole file: per slice, the share of code, of data rows
  // (dc.b) and of zero runs, from a sample of each slice listed in the worker as the index is
  // made; the view's place is marked, and a click goes there.
  const mapSlices = 256;
  let mapShares = null; // { data, zeros, size } of the listing shown
  function makeMap(given, size) {
    mapShares = null;
    drawMap();
    engine.request({ type: "map", slices: mapSlices }).then(
      (answer) => {
        if (given !== generation) return;
        mapShares = { ...answer, size };
        // Per slice, for the tests: c code, d data, z zeros (the larger share past a half).
        ui.map.dataset.slices = answer.data
          .map((d, k) => (answer.zeros[k] > 0.5 ? "z" : d > 0.5 ? "d" : "c"))
          .join("");
        drawMap();
      },
      () => {},
    );
  }

  function drawMap() {
    const canvas = ui.map;
    const context = canvas.getContext("2d");
    const height = canvas.height;
    const width = canvas.width;
    context.clearRect(0, 0, width, height);
    if (mapShares === null || listing === null) return;
    const style = getComputedStyle(document.documentElement);
    const colour = (name) => style.getPropertyValue(name).trim();
    const [code, data, zero] = [colour("--mnemonic"), colour("--echo"), colour("--line")];
    const n = mapShares.data.length;
    for (let k = 0; k < n; k++) {
      const y = Math.floor((k * height) / n);
      const h = Math.max(1, Math.floor(((k + 1) * height) / n) - y);
      const d = mapShares.data[k];
      const z = mapShares.zeros[k];
      const dw = Math.round(d * width);
      const zw = Math.round(z * width);
      context.fillStyle = code;
      context.fillRect(0, y, width, h);
      context.fillStyle = data;
      context.fillRect(0, y, dw, h);
      context.fillStyle = zero;
      context.fillRect(width - zw, y, zw, h);
    }
    // The view's place.
    const got = listing.line(Math.max(view.first, listing.head));
    if (got && got.row && mapShares.size > 0) {
      const y = Math.floor((got.row.offset / mapShares.size) * height);
      context.fillStyle = colour("--text");
      context.fillRect(0, Math.max(0, y - 1), width, 3);
    }
  }
  ui.listing.addEventListener("scroll", () => requestAnimationFrame(drawMap));
  ui.map.addEventListener("click", async (event) => {
    if (listing === null || !listing.complete || mapShares === null) return;
    const box = ui.map.getBoundingClientRect();
    const share = Math.min(1, Math.max(0, (event.clientY - box.top) / box.height));
    const offset = Math.min(mapShares.size - 1, Math.floor(share * mapShares.size));
    await goToOffset(offset);
    drawMap();
    ui.listing.focus({ preventScroll: true });
  });
  matchMedia("(prefers-color-scheme: dark)").addEventListener("change", drawMap);

  // --- Who jumps here ---------------------------------------------------------------------

  // Up to 16 MiB the worker keeps a table of every branch once the index is made: the rows on
  // screen then show a mark where others jump to them.
  function makeJumpTable(given) {
    engine.request({ type: "jumps", from: 0, to: 0, table: true }).then(
      async () => {
        if (given !== generation || listing === null) return;
        // The rows in view again, with their callers, in place of those cached (whose
        // elements stay: a row drawn is only marked); the others are asked for anew.
        const first = Math.max(0, view.first - listing.head);
        const last = Math.min(listing.rowCount, view.first - listing.head + view.rows.length);
        for (const r of [...listing.cache.keys()]) if (r < first || r >= last) listing.cache.delete(r);
        if (last > first) await listing.fetch(first, last - first).catch(() => {});
        if (given !== generation) return;
        view.draw(view.offsetNow());
        ui.listing.dataset.jumps = "table";
      },
      () => {}, // a new input came, or the pass failed: the rows go without marks
    );
  }

  function showJumps(title, status) {
    ui.jumps.hidden = false;
    ui.jumpsTitle.textContent = title;
    ui.jumpsStatus.textContent = status;
    ui.jumpsList.replaceChildren();
  }

  function jumpLink(offset, text) {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.className = "jump";
    button.dataset.offset = String(offset);
    button.textContent = text;
    item.append(button);
    return item;
  }

  // Runs a question of jumps.js with progress and Stop; resolves to its answer, or null.
  async function askJumps(request) {
    stopWork();
    const job = engine.request(request, {
      onProgress: (message) => {
        showProgress(message.done, message.total);
        ui.jumpsStatus.textContent = `Looking… ${Math.round((100 * message.done) / message.total)}%`;
      },
    });
    work = job;
    ui.stop.hidden = false;
    const given = generation;
    try {
      return await job;
    } catch (error) {
      if (given === generation)
        ui.jumpsStatus.textContent = error.name === "AbortError" ? "Stopped." : `The pass failed: ${error.message}`;
      return null;
    } finally {
      if (work === job) {
        work = null;
        hideProgress();
      }
    }
  }

  async function whoJumps() {
    if (listing === null || !listing.complete) return;
    const got = view.cursor >= 0 ? listing.line(view.cursor) : null;
    if (!got || !got.row) {
      showJumps("Who jumps here", "Select a row first: the rows that jump to it are listed here.");
      return;
    }
    const row = got.row;
    const given = generation;
    showJumps(`Who jumps to ${hex(row.offset)}h`, "Looking…");
    const answer = await askJumps({ type: "jumps", from: row.offset, to: row.offset + row.length });
    if (answer === null || given !== generation) return;
    let text = answer.count === 0 ? "No row jumps here." : `${count(answer.count, "row jumps", "rows jump")} here`;
    if (answer.count > answer.sources.length)
      text += ` (the first ${answer.sources.length.toLocaleString("en")} listed)`;
    ui.jumpsStatus.textContent = answer.count === 0 ? text : `${text}:`;
    ui.jumpsList.replaceChildren(...answer.sources.map((offset, i) =>
      jumpLink(offset, `${hex(offset)}h${answer.calls[i] ? ", a call" : ""}`)));
  }

  async function showOutline() {
    if (listing === null || !listing.complete) return;
    if (current.blob.size > jumpTableLimit) {
      showJumps("Outline", `The outline is made for inputs up to ${formatSize(jumpTableLimit)}.`);
      return;
    }
    const given = generation;
    showJumps("Outline: the targets of the calls", "Looking…");
    const answer = await askJumps({ type: "outline" });
    if (answer === null || given !== generation) return;
    let text = answer.count === 0 ? "No call (bsr) in the input." : `${count(answer.count, "call target", "call targets")}`;
    if (answer.count > answer.targets.length)
      text += ` (the first ${answer.targets.length.toLocaleString("en")} listed)`;
    ui.jumpsStatus.textContent = answer.count === 0 ? text : `${text}:`;
    ui.jumpsList.replaceChildren(...answer.targets.map(([offset, calls]) =>
      jumpLink(offset, `${hex(offset)}h · ${count(calls, "call", "calls")}`)));
  }

  ui.jumpsButton.addEventListener("click", whoJumps);
  ui.outlineButton.addEventListener("click", showOutline);
  ui.jumpsClose.addEventListener("click", () => {
    ui.jumps.hidden = true;
    ui.listing.focus({ preventScroll: true });
  });
  ui.jumpsList.addEventListener("click", async (event) => {
    const link = event.target.closest("button.jump");
    if (!link || listing === null) return;
    await goToOffset(Number(link.dataset.offset));
    ui.listing.focus({ preventScroll: true });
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

  // The controls fold into the one bar of the listing's tools (the title and the inputs go),
  // and stay folded across reloads once the user chose so. With no listing the inputs show.
  const foldKey = "vorn.folded";
  function fold(folded, keep = true) {
    document.body.classList.toggle("folded", folded);
    ui.fold.setAttribute("aria-expanded", String(!folded));
    ui.fold.textContent = folded ? "Controls" : "Fold controls";
    ui.fold.title = folded ? "Show the title and the inputs again" :
      "Fold the title and the inputs away, for room for the listing";
    if (keep)
      try {
        localStorage.setItem(foldKey, folded ? "1" : "0");
      } catch {
        // no storage (a private window may refuse it): folded for this page only
      }
  }
  ui.fold.addEventListener("click", () => fold(!document.body.classList.contains("folded")));
  try {
    fold(localStorage.getItem(foldKey) === "1", false);
  } catch {
    fold(false, false);
  }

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
    if (event.altKey && !control && (event.key === "ArrowLeft" || event.key === "ArrowRight")) {
      // Anywhere on the page, while there is a place of this listing to go back or on to.
      if (listing !== null && walk(event.key === "ArrowLeft" ? -1 : 1)) event.preventDefault();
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
    } else if (ready && event.key === "x") {
      event.preventDefault();
      whoJumps();
    } else if (ready && (event.key === "/" || event.key === "g")) {
      event.preventDefault();
      if (event.key === "/") openFind();
      else openGoto();
    }
  });

  // A link's bytes other than those listed are listed; the same bytes at another place are
  // gone to (popstate).
  window.addEventListener("hashchange", () => {
    const link = parseFragment(location.hash);
    if (link && places.carries(link)) return;
    showFragment();
  });
  ui.pickAgain.addEventListener("click", () => ui.file.click());
  setEnabled();
  // A reload forgets the file picked: the page cannot open it by itself, so it asks for it
  // again, and takes up the entry's place when the same file comes.
  const before = places.state;
  const navigation = performance.getEntriesByType("navigation")[0];
  const reloaded = navigation && (navigation.type === "reload" || navigation.type === "back_forward");
  if (reloaded && parseFragment(location.hash) === null && before && before.file) {
    const name = String(before.file.name);
    say(`${name} (${formatSize(Number(before.file.size))}) was listed here before the page ` +
        "was reloaded, and a page cannot open a file again by itself: pick it again.");
    ui.pickAgain.textContent = `Pick ${name} again`;
    ui.pickAgain.hidden = false;
  }
  showFragment();
}

if (document.getElementById("listing")) startPage();
