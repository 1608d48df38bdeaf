// Save, in the listing worker (joined after worker.js, whose doc, engine and readers it uses):
// the listing as a file holds it, made in parts from the index, and its framing.
"use strict";

const saveWindow = 256 << 10; // input bytes listed at once to save (about 4 MiB of listing)

// The framing of a listing in the form `flags`: the banner before the rows and the closing line
// after them, from the engine's own listing of one byte.
function framing(flags) {
  const whole = listBytes(new Uint8Array([0x90]), flags);
  const rows = listBytes(new Uint8Array([0x90]), flags | 4);
  let at = 0;
  search: for (; at + rows.length <= whole.length; at++) {
    for (let k = 0; k < rows.length; k++) if (whole[at + k] !== rows[k]) continue search;
    break;
  }
  return { banner: whole.slice(0, at), closing: whole.slice(at + rows.length) };
}

function listBytes(bytes, flags) {
  return list({ id: 0, input: bytes.slice().buffer, flags })[0].bytes;
}

// The listing as a file holds it, in parts of a few MiB, each posted once the page has taken
// the one before (so that parts never pile up in memory).
async function save(request, job) {
  if (doc === null || doc.indexed < doc.size) throw new Error("the listing is not ready");
  const { banner, closing } = framing(0);
  let written = 0;
  const send = async (bytes, done) => {
    written += bytes.length;
    const taken = new Promise((resolve) => (job.taken = resolve));
    postMessage({ type: "part", id: request.id, bytes, done, total: doc.size, written },
                [bytes.buffer]);
    await taken;
  };
  await send(banner, 0);
  let at = 0;
  let row = 0;
  const input = new InOrder(doc.blob);
  while (at < doc.size) {
    if (job.stopped) {
      input.cancel();
      return null;
    }
    let window = saveWindow;
    let r;
    for (;;) {
      const to = Math.min(doc.size, at + window);
      await input.fill(at, to);
      r = scan(at, to, row, allRows, KEEP, input);
      if (r.rows > 0 || to >= doc.size) break;
      window *= 2;
    }
    const bytes = engine.HEAPU8.slice(engine._vorn_page_scanned(page),
                                      engine._vorn_page_scanned(page) + r.listed);
    at += r.bytes;
    row += r.rows;
    await send(bytes, at);
  }
  if (job.stopped) return null;
  await send(doc.unended ? closing.slice(1) : closing, doc.size);
  return { written };
}

// The banner and closing lines as a terminal shows them, for the view.
function frame() {
  const { banner, closing } = framing(1 | 2);
  const decoder = new TextDecoder();
  return { banner: decoder.decode(banner), closing: decoder.decode(closing) };
}
