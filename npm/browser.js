// vorn for bundlers and browsers: list, rows and version over the same WebAssembly core. The
// wasm is embedded (wasm.js), so nothing is fetched. listFile reads files, which only Node can.
export { list, rows, version } from "./core.js";

export async function listFile() {
  throw new Error("listFile: files are listed under Node only; in a browser, use list(bytes)");
}
