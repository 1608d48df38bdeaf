// window.vorn, for scripts: vorn.list(bytes, options) resolves to exactly the bytes that the
// command line writes for a file holding `bytes`; options.terminal and options.utf8 ask for
// the terminal form and the banner in UTF-8, as the C API's VORN_TERMINAL and VORN_UTF8.
// The Uint8Array views the worker's buffer, sized for the longest listing possible (pages
// never written take no memory): cutting it to size would copy the whole listing once more.
import { Engine, LIMIT, LIMIT_TEXT, TERMINAL, UTF8 } from "./engine.js";

// One worker for scripts and saving, apart from the one that the page's view lists with
// (a new file given to the page stops a listing in progress there, never here).
let engine = null;
export function scriptEngine() {
  if (engine === null) engine = new Engine();
  return engine;
}

export function tooLarge(size) {
  return (
    `${formatSize(size)} is more than the page lists (${LIMIT_TEXT}): ` +
    "its listing would not fit in a browser tab. List it with the command line: " +
    "vorn FILE > FILE.lst"
  );
}

export function formatSize(size) {
  if (size < 1024) return `${size} bytes`;
  if (size < 1 << 20) return `${(size / 1024).toFixed(1)} KiB`;
  return `${(size / (1 << 20)).toFixed(1)} MiB`;
}

export async function list(bytes, options = {}) {
  if (!(bytes instanceof Uint8Array)) throw new TypeError("vorn.list takes a Uint8Array");
  if (bytes.length > LIMIT) throw new RangeError(tooLarge(bytes.length));
  const flags = (options.terminal ? TERMINAL : 0) | (options.utf8 ? UTF8 : 0);
  const result = await scriptEngine().list(bytes, { flags });
  return result.bytes;
}

export const api = {
  list,
  limit: LIMIT,
  get version() {
    return scriptEngine().ready;
  },
};
