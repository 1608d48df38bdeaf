// The page: a file or pasted hex in, the listing on screen, find, save and a shared link.
// Whatever comes from outside (file names, pasted text, the link) is only ever set as text.
import { api, formatSize, list, scriptEngine, tooLarge } from "./api.js";
import { Engine, LIMIT, TERMINAL, UTF8 } from "./engine.js";
import { Finder } from "./find.js";
import { formatHex, parseHex } from "./hex.js";
import { Listing } from "./listing.js";
import { ListingView } from "./view.js";

// Onto the object that boot.js made, its getters kept as getters.
Object.defineProperties(self.vorn, Object.getOwnPropertyDescriptors(api));

const linkLimit = 32 << 10; // bytes a shared link carries at most

const $ = (id) => document.getElementById(id);

function startPage() {
  const ui = {
    file: $("file"),
    hex: $("hex"),
    listHex: $("list-hex"),
    message: $("message"),
    progress: $("progress"),
    summary: $("summary"),
    find: $("find"),
    findNext: $("find-next"),
    findPrevious: $("find-previous"),
    findStatus: $("find-status"),
    save: $("save"),
    share: $("share"),
    shareLink: $("share-link"),
    listing: $("listing"),
  };
  const engine = new Engine();
  scriptEngine(); // started now, so that the first script call finds it warm
  const view = new ListingView(ui.listing);
  const finder = new Finder();
  let current = null; // { name, bytes }: what the listing on screen is of
  let listing = null;
  let busy = false;
  let generation = 0; // counts the inputs given, so that a file read late is not listed

  function say(text, isError = false) {
    ui.message.textContent = text;
    ui.message.classList.toggle("error", isError);
    ui.message.setAttribute("role", isError ? "alert" : "status");
  }

  function setEnabled() {
    const ready = listing !== null && !busy;
    ui.save.disabled = !ready;
    ui.find.disabled = !ready;
    ui.findNext.disabled = !ready;
    ui.findPrevious.disabled = !ready;
    const tooLong = ready && current.bytes.length > linkLimit;
    ui.share.disabled = !ready || tooLong;
    ui.share.title = tooLong ? `A link carries at most ${formatSize(linkLimit)}.` : "";
  }

  function clearListing() {
    finder.cancel();
    listing = null;
    current = null;
    view.setListing(null);
    ui.progress.hidden = true;
    ui.shareLink.hidden = true;
    ui.summary.textContent = "";
    ui.findStatus.textContent = "";
    setEnabled();
  }

  // Takes the current listing away, and stops one in progress.
  function begin(text) {
    if (busy) engine.cancel();
    setBusy(false);
    clearListing();
    say(text);
    return ++generation;
  }

  function setBusy(value) {
    busy = value;
    ui.listing.setAttribute("aria-busy", String(value));
  }

  async function show(name, bytes) {
    begin(`Listing ${name}…`);
    if (bytes.length > LIMIT) {
      say(`${name}: ${tooLarge(bytes.length)}`, true);
      return;
    }
    setBusy(true);
    ui.progress.max = Math.max(1, bytes.length);
    ui.progress.value = 0;
    ui.progress.hidden = false;
    const started = performance.now();
    try {
      const result = await engine.list(bytes, {
        flags: TERMINAL | UTF8,
        index: true,
        onProgress: (done) => {
          ui.progress.value = done;
        },
      });
      ui.progress.value = ui.progress.max;
      ui.progress.hidden = true;
      listing = new Listing(result.bytes, result.ends);
      current = { name, bytes };
      setBusy(false);
      view.setListing(listing);
      const seconds = ((performance.now() - started) / 1000).toFixed(2);
      ui.summary.textContent =
        `${name}: ${formatSize(bytes.length)}, ${listing.lineCount.toLocaleString("en")} lines ` +
        `of listing in ${seconds} s`;
      say("");
    } catch (error) {
      if (error.name === "AbortError") return; // replaced by a newer listing
      setBusy(false);
      ui.progress.hidden = true;
      say(`${name} could not be listed: ${error.message}`, true);
    } finally {
      setEnabled();
    }
  }

  async function showFile(file) {
    const given = begin(`Reading ${file.name}…`);
    if (file.size > LIMIT) {
      say(`${file.name}: ${tooLarge(file.size)}`, true);
      return;
    }
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      if (given === generation) say(`${file.name} could not be read: ${error.message}`, true);
      return;
    }
    if (given === generation) await show(file.name, bytes);
  }

  // Pasted hex and a link's fragment get the same messages.
  function showHex(text) {
    const parsed = parseHex(text);
    if (parsed.error) {
      begin("");
      say(parsed.error, true);
      return;
    }
    show("bytes", parsed.bytes);
  }

  // The fragment of a shared link: #hex=<bytes>.
  function showFragment() {
    const hash = location.hash;
    if (!hash.startsWith("#hex=")) return;
    let text = hash.slice(5);
    try {
      text = decodeURIComponent(text);
    } catch {
      // left as it is: the hex reader names the first character that is wrong
    }
    ui.hex.value = text;
    showHex(text);
  }

  ui.file.addEventListener("change", () => {
    const file = ui.file.files[0];
    ui.file.value = ""; // so that picking the same file again lists it again
    if (file) showFile(file);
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

  // A file dropped anywhere on the page.
  let dragDepth = 0;
  document.addEventListener("dragenter", (event) => {
    if (!event.dataTransfer.types.includes("Files")) return;
    dragDepth += 1;
    document.body.classList.add("dropping");
  });
  document.addEventListener("dragleave", () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) document.body.classList.remove("dropping");
  });
  document.addEventListener("dragover", (event) => event.preventDefault());
  document.addEventListener("drop", (event) => {
    event.preventDefault();
    dragDepth = 0;
    document.body.classList.remove("dropping");
    const files = event.dataTransfer.files;
    if (files.length > 0) showFile(files[0]);
  });

  async function findNext(backwards) {
    if (listing === null || ui.find.value === "") return;
    // On from the row found last while it is in view, else from the rows in view.
    const mark = view.mark;
    const inView = mark && mark.line >= view.first && mark.line < view.first + view.visibleRows;
    const from = inView ? mark.line : backwards ? view.first : view.first - 1;
    ui.findStatus.textContent = "Searching…";
    const found = await finder.find(listing, ui.find.value, from, backwards);
    if (found === undefined) return;
    if (found === null) {
      ui.findStatus.textContent = `No line holds “${ui.find.value}”.`;
      view.setMark(null);
      return;
    }
    const count = listing.lineCount.toLocaleString("en");
    ui.findStatus.textContent = `Line ${(found.line + 1).toLocaleString("en")} of ${count}`;
    view.setMark(found);
  }
  ui.find.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      findNext(event.shiftKey);
    }
  });
  ui.find.addEventListener("input", () => {
    finder.cancel();
    ui.findStatus.textContent = "";
  });
  ui.findNext.addEventListener("click", () => findNext(false));
  ui.findPrevious.addEventListener("click", () => findNext(true));

  ui.save.addEventListener("click", async () => {
    if (current === null) return;
    const { name, bytes } = current;
    ui.save.disabled = true;
    try {
      const listed = await list(bytes);
      const url = URL.createObjectURL(new Blob([listed], { type: "application/octet-stream" }));
      const link = document.createElement("a");
      link.href = url;
      link.download = `${name}.lst`;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60_000);
    } catch (error) {
      say(`The listing could not be saved: ${error.message}`, true);
    } finally {
      setEnabled();
    }
  });

  ui.share.addEventListener("click", async () => {
    if (current === null) return;
    const hash = "#hex=" + formatHex(current.bytes);
    history.replaceState(null, "", hash);
    ui.shareLink.value = location.href;
    ui.shareLink.hidden = false;
    ui.shareLink.select();
    try {
      await navigator.clipboard.writeText(location.href);
      say("The link is copied; opening it lists these bytes.");
    } catch {
      say("Copy the link from the box; opening it lists these bytes.");
    }
  });

  window.addEventListener("hashchange", showFragment);
  setEnabled();
  showFragment();
}

if (document.getElementById("listing")) startPage();
