// Types of the vorn package: list, rows (with each row's instruction record), listFile and
// version.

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

/** How control leaves an instruction. */
export type Flow = "next" | "jump" | "branch" | "loop" | "call" | "return" | "interrupt";

/** What every operand has. */
interface OperandBase {
  /** As the row shows it; for an operand not shown, as it would be shown. */
  readonly text: string;
  /** Bytes: of the register, of the value, of the memory access (0 where the instruction sets
   * no size), of the displacement (relative), 4 or 6 (far). */
  readonly size: number;
  /** false for an operand that the text leaves out (the registers of exg from 91-97, Cl of
   * shld/shrd by Cl, the repeated register of muls, the base of aam/aad, ...). */
  readonly shown: boolean;
}

export interface RegisterOperand extends OperandBase {
  readonly kind: "register";
  /** Its name as the text writes it: "Al", "A", "Ae", "es", "cr0"... */
  readonly register: string;
}

export interface MemoryOperand extends OperandBase {
  readonly kind: "memory";
  /** The segment override ("es"...), or null. */
  readonly segment: string | null;
  /** The base register ("B", "Bp", "Si", "Di", "Ae"...), or null. */
  readonly base: string | null;
  /** The index register, or null. */
  readonly index: string | null;
  /** 1, 2, 4 or 8 with an index, else 0. */
  readonly scale: number;
  /** As stored (unsigned, as the text shows it); the address itself when `absolute`. */
  readonly displacement: number;
  /** 0, 1, 2 or 4 bytes. */
  readonly displacementSize: number;
  /** An absolute address (in `displacement`), no register. */
  readonly absolute: boolean;
}

export interface ImmediateOperand extends OperandBase {
  readonly kind: "immediate";
  /** As stored, not sign-extended. */
  readonly value: number;
}

export interface RelativeOperand extends OperandBase {
  readonly kind: "relative";
  /** The branch's displacement, sign-extended from its size. */
  readonly displacement: number;
}

export interface FarOperand extends OperandBase {
  readonly kind: "far";
  /** The segment of the segment:offset pointer. */
  readonly segment: number;
  readonly offset: number;
}

/** One operand, by its kind. */
export type Operand =
  | RegisterOperand
  | MemoryOperand
  | ImmediateOperand
  | RelativeOperand
  | FarOperand;

/** The prefixes of an instruction, also where the text shows none. */
export interface Prefixes {
  /** The segment override: "es", "cs", "ss", "ds", "fs", "gs", or null. */
  readonly segment: string | null;
  /** F0 */
  readonly lock: boolean;
  /** F3 ("rep") or F2 ("repnz"), or null. */
  readonly repeat: "rep" | "repnz" | null;
  /** 66 was present. */
  readonly operandSize: boolean;
  /** 67 was present. */
  readonly addressSize: boolean;
}

/** One row of the listing, and what its instruction is. Its fields are read-only, made when
 * first read. */
export interface Row {
  /** Where the row's first byte stands in the data, from 0. */
  readonly offset: number;
  /** How many bytes of the data the row lists, at least 1. */
  readonly length: number;
  /** The position that the row's line shows ((offset + 1) % 65536); null for a row without. */
  readonly position: number | null;
  /** The hex echo of the row's bytes. */
  readonly echo: string;
  /** The instruction text, without blanks at its end ("" for a prefix run that the data ends
   * inside). */
  readonly text: string;
  /** The whole line, as a file holds it, without its line end. */
  readonly line: string;
  /** The offset that a relative jump, call, branch or loop goes to, when inside the data. */
  readonly target: number | null;
  /** As the text shows it without its suffix: "move", "bne", "dc" for a data row, "" for a
   * prefix run that the data ends inside. */
  readonly mnemonic: string;
  /** ".b", ".w", ".l", ".s" or "". */
  readonly suffix: string;
  /** Bytes, 0 where the instruction has none. */
  readonly operandSize: number;
  readonly prefixes: Prefixes;
  /** In the text's order, source first; those not shown included. */
  readonly operands: readonly Operand[];
  readonly flow: Flow;
  /** A jump or call through a register or memory. */
  readonly indirect: boolean;
  /** A far jump, call or return (braf, bsrf, rts from CA/CB, rei, rtid). */
  readonly far: boolean;
  /** origin + offset. */
  readonly address: number;
  /** A relative branch's target as the processor computes it from `address` (with a 16-bit
   * operand size the low 16 bits wrap, under 66 the low 32 bits), also outside the data; null
   * for other rows and for a branch that the data ends inside. */
  readonly targetAddress: number | null;
  /** A relative branch's displacement, sign-extended; null otherwise. */
  readonly displacement: number | null;
  /** Every field as a plain object (what JSON.stringify and console.log show). */
  toJSON(): RowFields;
}

/** A row's fields as a plain object. */
export type RowFields = { -readonly [K in Exclude<keyof Row, "toJSON">]: Row[K] };

export interface RowsOptions {
  /** The offset to start from (0 to data's length): the rows of a listing that starts there,
   * with the offsets and positions of the whole data. Default 0. */
  start?: number;
  /** Where the data is loaded (0x100 for a DOS .com): each row's `address` is origin +
   * offset, and branches' `targetAddress` are computed from it. Default 0. */
  origin?: number;
}

/** The rows, one at a time: an iterator over a copy of the data (or over a file, read a
 * window at a time), freed at its end (or on break, or by return()). */
export interface Rows extends IterableIterator<Row> {
  next(): IteratorResult<Row, undefined>;
  return(value?: unknown): IteratorResult<Row, undefined>;
  [Symbol.iterator](): Rows;
}

/** An open file of node:fs/promises (a FileHandle), which rows reads without closing it. */
export interface FileHandleLike {
  readonly fd: number;
  stat(): Promise<{ size: number | bigint; isDirectory(): boolean }>;
}

/**
 * The rows of `data` from `options.start`, made as they are asked for. Data is bytes (copied
 * once), or under Node a file, by its path or an open FileHandle, read a window at a time in
 * flat memory whatever its size. Rejects with a TypeError for a wrong argument, a RangeError
 * for a start past the end of the data, and the system's error for a file that cannot be
 * opened or read.
 */
export function rows(
  data: Bytes | string | URL | FileHandleLike,
  options?: RowsOptions,
): Promise<Rows>;
/** rows(data, { start, origin }) with the two as arguments, as in vorn for Python. */
export function rows(
  data: Bytes | string | URL | FileHandleLike,
  start: number,
  origin?: number,
): Promise<Rows>;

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
