// Types of the vorn package: list, rows, listFile and version.

declare global {
  // Merges with the URL of Node's or the DOM's types; the package needs neither to compile.
  // eslint-disable-next-line @typescript-eslint/no-empty-interface
  interface URL {}
}

/** Bytes to list: read in place, never changed. A Node Buffer is a Uint8Array. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView | SharedArrayBuffer;

/** The forms of the listing, as the C API's flags VORN_TERMINAL, VORN_UTF8, VORN_ROWS_ONLY. */
export interface ListOptions {
  /** The terminal form: the text at column 30 through ESC[30G. Default false. */
  terminal?: boolean;
  /** The banner's é in UTF-8 instead of the byte 0x82 (code page 437). Default false. */
  utf8?: boolean;
  /** The rows alone, without banner and closing line, every row ending in "\n". */
  rowsOnly?: boolean;
}

/**
 * The listing of `data`, exactly what `vorn FILE` writes for a file of those bytes (to a file
 * or a pipe, or in the form that `options` asks for). The array is the listing's own: its
 * buffer is exactly its size. Rejects with a TypeError for a wrong argument.
 */
export function list(data: Bytes, options?: ListOptions): Promise<Uint8Array>;

/** One row of the listing. */
export interface Row {
  /** Where the row's first byte stands in the data, from 0. */
  readonly offset: number;
  /** How many bytes of the data the row lists, at least 1. */
  readonly length: number;
  /** The position that the row's line shows ((offset + 1) % 65536); null for a row without. */
  readonly position: number | null;
  /** The hex echo of the row's bytes. */
  readonly echo: string;
  /** The instruction text ("" for a prefix run that the data ends inside). */
  readonly text: string;
  /** The whole line, as a file holds it, without its line end. */
  readonly line: string;
  /** The offset that a relative jump, call, branch or loop goes to, when inside the data. */
  readonly target: number | null;
}

export interface RowsOptions {
  /** The offset to start from (0 to data's length): the rows of a listing that starts there,
   * with the offsets and positions of the whole data. Default 0. */
  start?: number;
}

/** The rows, one at a time: an iterator over a copy of the data, freed at its end (or on
 * break, or by return()). */
export interface Rows extends IterableIterator<Row> {
  next(): IteratorResult<Row, undefined>;
  return(value?: unknown): IteratorResult<Row, undefined>;
  [Symbol.iterator](): Rows;
}

/**
 * The rows of `data` from `options.start`, made one by one as they are asked for. Rejects with
 * a TypeError for a wrong argument and a RangeError for a start past the end of the data.
 */
export function rows(data: Bytes, options?: RowsOptions): Promise<Rows>;

/**
 * Where listFile writes: any writable stream of Node's (process.stdout, a file stream, ...), or
 * an object with these methods alone. A Node stream's block is written when its callback
 * comes, and the stream has finished when it emits 'finish'; another object's block is written
 * when write() returns (an error passed to the callback while the listing goes on, or thrown by
 * write(), rejects), it is done when end() returns, and it emits 'drain' after a write()
 * that returned false.
 */
export interface WritableLike {
  write(chunk: Uint8Array, callback?: (error?: Error | null) => void): boolean;
  end(): unknown;
  on(event: string, listener: (...args: any[]) => void): unknown;
  off(event: string, listener: (...args: any[]) => void): unknown;
}

export interface ListFileOptions extends ListOptions {
  /** End the writable when the listing is written (never process.stdout or stderr). Default true. */
  end?: boolean;
}

/**
 * Streams the listing of the file at `path` to `writable`, in blocks, with the writable's
 * back-pressure, in constant memory whatever the file's size. Rejects with the system's error
 * when the file cannot be opened or read (ENOENT, EISDIR, ...) or with the writable's error
 * (ENOSPC from a full disk, or what its write() threw); the file is closed in every case. After
 * a failure the writable keeps a listener of 'error', so that the stream's own report of that
 * error does not end the process. Node only: in a browser it rejects.
 */
export function listFile(
  path: string | URL | Uint8Array,
  writable: WritableLike,
  options?: ListFileOptions,
): Promise<void>;

/** The version of the listing core, "1.2.0" for example: the package's version. */
export function version(): Promise<string>;
