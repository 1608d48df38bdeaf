// The places visited in a listing, kept in the browser's history: following a branch and going
// to an offset push an entry, so that the browser's Back and Forward (its buttons, a mouse's,
// Alt+Left and Alt+Right) walk them; the entry on screen notes the selection as it changes.
// A shared listing's address carries its place too: #hex=<bytes>&at=<offset>[&name=<name>],
// `at` the selected row's offset in hex, or <anchor>-<cursor> for several rows.

// A place: { at, from }: the input offsets of the selected row (the cursor) and of the row the
// selection was started from.
export function formatPlace(place) {
  if (!place) return "";
  const at = place.at.toString(16);
  return place.from === place.at ? at : `${place.from.toString(16)}-${at}`;
}

export function parsePlace(text) {
  const m = /^([0-9a-f]{1,13})(?:-([0-9a-f]{1,13}))?$/i.exec(text || "");
  if (!m) return null;
  const first = parseInt(m[1], 16);
  return m[2] === undefined ? { at: first, from: first } : { at: parseInt(m[2], 16), from: first };
}

// A shared listing's fragment: { hex, name, place } (hex as written, still encoded), or null.
export function parseFragment(hash) {
  if (!hash.startsWith("#hex=")) return null;
  const [hex, ...rest] = hash.slice(5).split("&");
  let name = null;
  let place = null;
  for (const part of rest) {
    if (part.startsWith("name="))
      try {
        name = decodeURIComponent(part.slice(5)) || null;
      } catch {
        // a name that does not decode is left out
      }
    else if (part.startsWith("at=")) place = parsePlace(part.slice(3));
  }
  return { hex, name, place };
}

export function fragment(hex, name, place) {
  let hash = "#hex=" + hex;
  if (place) hash += "&at=" + formatPlace(place);
  if (name && name !== "bytes") hash += "&name=" + encodeURIComponent(name);
  return hash;
}

// Names the bytes of a listing in the history's entries (FNV-1a over them, and their size), so
// that an entry is taken up again only by a listing of the same bytes.
export function bytesKey(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
  return `bytes:${bytes.length}:${h.toString(16)}`;
}

export function fileKey(file) {
  return `file:${file.size}:${file.lastModified || 0}:${file.name}`;
}

// The entries of one page: each holds { vorn: 1, listing, first, step, at, from, file }, steps
// counting up through the entries of a listing from `first`, its first.
export class Places {
  constructor() {
    this.key = null;
    this.shared = null; // { hex, name } of a listing that its address carries
    this.forwardTo = -1; // the last step pushed, for Forward
    this.noting = 0;
  }

  // Whether `link` (parseFragment's) is of the listing that the address carries now.
  carries(link) {
    return this.shared !== null && link.hex === this.shared.hex && link.name === this.shared.name;
  }

  get state() {
    const state = window.history.state;
    return state && state.vorn === 1 ? state : null;
  }

  address(state) {
    if (this.shared === null) return undefined; // as it is
    return location.pathname + location.search +
      fragment(this.shared.hex, this.shared.name, state.at === null || state.at === undefined ? null : state);
  }

  write(push, state) {
    try {
      if (push) window.history.pushState(state, "", this.address(state));
      else window.history.replaceState(state, "", this.address(state));
    } catch {
      // a page from disk may refuse some addresses; the entry then stays as it was
    }
  }

  // A listing begins: the entry on screen becomes its first, unless it is of the same bytes
  // already (a reload, a link opened again), whose entries then stay. Returns that entry when
  // it kept one.
  begin(key, shared, file = null, place = null) {
    clearTimeout(this.noting);
    this.key = key;
    this.shared = shared;
    this.forwardTo = -1;
    const state = this.state;
    if (state && state.listing === key) {
      this.write(false, place ? { ...state, at: place.at, from: place.from } : state);
      return state;
    }
    const step = state ? state.step : 0;
    this.write(false, { vorn: 1, listing: key, first: step, step, at: place ? place.at : null,
                        from: place ? place.from : null, file });
    return null;
  }

  // The listing is taken away: its entries stay in the history, but lead nowhere.
  end() {
    clearTimeout(this.noting);
    this.key = null;
    this.shared = null;
    this.forwardTo = -1;
  }

  mine(state = this.state) {
    return state !== null && this.key !== null && state.listing === this.key;
  }

  get canBack() {
    const state = this.state;
    return this.mine(state) && state.step > state.first;
  }

  get canForward() {
    const state = this.state;
    return this.mine(state) && state.step < this.forwardTo;
  }

  // The selection changed: the entry on screen (and a shared listing's address) notes it, a
  // moment later, so that moving row by row writes no entry per row.
  note(place, now = false) {
    clearTimeout(this.noting);
    const write = () => {
      const state = this.state;
      if (this.mine(state)) this.write(false, { ...state, at: place ? place.at : null,
                                                from: place ? place.from : null });
    };
    if (now) write();
    else this.noting = setTimeout(write, 150);
  }

  // A move to `place`, after the entry on screen has noted where it came from.
  push(place) {
    clearTimeout(this.noting);
    const state = this.state;
    if (!this.mine(state)) return;
    const step = state.step + 1;
    this.forwardTo = step;
    this.write(true, { ...state, step, at: place.at, from: place.from });
  }
}
