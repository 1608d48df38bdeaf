// window.vorn, for scripts: vorn.list(bytes, options) resolves to exactly the bytes that the
// command line writes for a file holding `bytes`; options.terminal and options.utf8 ask for
// the terminal form and the banner in UTF-8, as the C API's VORN_TERMINAL and VORN_UTF8.
// The Uint8Array is of the listing's own size, over a buffer that holds nothing else.
import { Engine, TERMINAL, UTF8 } from "./engine.js";

// One worker for scripts, apart from the one that the page's view lists with (a new file
// given to the page stops a listing in progress there, never here).
let engine = null;
export function scriptEngine() {
  if (engine === null) engine = new Engine();
  return engine;
}

export function formatSize(size) {
  if (size === 1) return "1 byte";
  if (size < 1024) return `${size} bytes`;
  if (size < 1 << 20) return `${(size / 1024).toFixed(1)} KiB`;
  if (size < 1 << 30) return `${(size / (1 << 20)).toFixed(1)} MiB`;
  return `${(size / (1 << 30)).toFixed(2)} GiB`;
}

export async function list(bytes, options = {}) {
  if (!(bytes instanceof Uint8Array)) throw new TypeError("vorn.list takes a Uint8Array");
  const flags = (options.terminal ? TERMINAL : 0) | (options.utf8 ? UTF8 : 0);
  const result = await scriptEngine().list(bytes, { flags });
  return result.bytes;
}

export const api = {
  list,
  started: true,
  get version() {
    return scriptEngine().ready;
  },
};
