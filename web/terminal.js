// A line of the listing as a UTF-8 terminal shows it. The terminal form moves the cursor to
// the text's column with ESC[<n>G; what follows overwrites the cells from there, so an echo
// longer than the room before the text keeps only the columns that the text does not cover.

const ESC = 0x1b;

// Decodes the line bytes[start, end) into `cells` (code points, one per column, blanks where
// nothing was written) and `origin` (for each cell, how many cursor moves came before the
// write that left it: 0 for the position and echo side). Returns the width.
export function renderCells(bytes, start, end, cells, origin) {
  let column = 0;
  let width = 0;
  let moves = 0;
  let i = start;
  while (i < end) {
    let code = bytes[i++];
    if (code === ESC) {
      // ESC [ digits G: the cursor to a column, counted from 1; other sequences are skipped.
      if (bytes[i] !== 0x5b) continue;
      let j = i + 1;
      let n = 0;
      while (j < end && bytes[j] >= 0x30 && bytes[j] <= 0x39) n = n * 10 + bytes[j++] - 0x30;
      if (j < end && bytes[j] === 0x47) {
        column = Math.max(1, n || 1) - 1;
        moves += 1;
      }
      i = j + 1;
      continue;
    }
    if (code < 0x20) continue;
    if (code >= 0x80) {
      // UTF-8: a lead byte and its continuation bytes make one column.
      const extra = code >= 0xf0 ? 3 : code >= 0xe0 ? 2 : code >= 0xc0 ? 1 : -1;
      if (extra < 0) {
        code = 0xfffd;
      } else {
        code &= 0x3f >> extra;
        for (let k = 0; k < extra; k++) {
          if (i >= end || (bytes[i] & 0xc0) !== 0x80) {
            code = 0xfffd;
            break;
          }
          code = (code << 6) | (bytes[i++] & 0x3f);
        }
      }
    }
    if (column >= cells.length) {
      // Past the widest row drawn: not drawn, but a cursor move after it (the text's, after
      // a long echo) still comes back into the cells.
      column += 1;
      continue;
    }
    if (column > width) {
      // Cells that the cursor skipped stay blank.
      cells.fill(32, width, column);
      if (origin) origin.fill(moves, width, column);
    }
    cells[column] = code;
    if (origin) origin[column] = moves;
    column += 1;
    if (column > width) width = column;
  }
  return width;
}

// Classes of the parts of a row, for its colours.
export const POSITION = 1;
export const ECHO = 2;
export const MNEMONIC = 3;
export const REGISTER = 4;
export const NUMBER = 5;
export const MATCH = 8; // added to the class of a cell that find matched

const registers = new Set(
  "Al Cl Dl Bl Ah Ch Dh Bh A C D B Sp Bp Si Di Ae Ce De Be Spe Bpe Sie Die es cs ss ds fs gs"
    .split(" ")
    .concat([0, 1, 2, 3, 4, 5, 6, 7].flatMap((n) => ["cr" + n, "dr" + n, "tr" + n])),
);

const isHexUpper = (c) => (c >= 48 && c <= 57) || (c >= 65 && c <= 70);
const isHexLower = (c) => (c >= 48 && c <= 57) || (c >= 97 && c <= 102);
const isDigit = (c) => c >= 48 && c <= 57;
const isWord = (c) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122);

// Marks the instruction text in cells[from, to) of `codes` into `kinds`.
function markText(codes, kinds, from, to) {
  let i = from;
  while (i < to && codes[i] === 32) i++;
  // Prefix texts and the mnemonic: segment "es:", "lock ", "rep ", then the first word.
  for (;;) {
    const start = i;
    while (i < to && codes[i] !== 32 && codes[i] !== 58) i++;
    if (i < to && codes[i] === 58 && i - start === 2) {
      kinds.fill(MNEMONIC, start, ++i);
      continue;
    }
    kinds.fill(MNEMONIC, start, i);
    const word = String.fromCharCode(...codes.subarray(start, i));
    if ((word === "lock" || word === "rep" || word === "repnz") && i < to) {
      i++;
      continue;
    }
    break;
  }
  // Operands: numbers with their # and $ and the .l after an address, and register names.
  while (i < to) {
    const c = codes[i];
    if (c === 35 || c === 36 || isDigit(c) || (c === 45 && isDigit(codes[i + 1]))) {
      const start = i++;
      if (c === 35 && codes[i] === 36) i++;
      while (i < to && (isHexLower(codes[i]) || isHexUpper(codes[i]) || codes[i] === 58)) i++;
      if (codes[i] === 46 && codes[i + 1] === 108) i += 2; // ".l"
      kinds.fill(NUMBER, start, i);
    } else if (isWord(c)) {
      const start = i;
      while (i < to && isWord(codes[i])) i++;
      if (registers.has(String.fromCharCode(...codes.subarray(start, i))))
        kinds.fill(REGISTER, start, i);
    } else {
      i++;
    }
  }
}

// Splits one line into runs of [text, kind] for drawing. `codes` and `origin` are scratch
// arrays at least as long as the widest line.
// `marks` ([from, to] column ranges) flags the cells that find matched.
export function renderRuns(bytes, start, end, codes, origin, kinds, marks = null) {
  const width = renderCells(bytes, start, end, codes, origin);
  kinds.fill(0, 0, width);
  // A row starts with its position ("%04x ") or, for a row without one, its echo.
  let i = 0;
  let echoStart = 0;
  if (width >= 5 && codes[4] === 32 && origin[0] === 0) {
    let hex = true;
    for (let k = 0; k < 4; k++) hex = hex && isHexLower(codes[k]);
    if (hex) {
      kinds.fill(POSITION, 0, 4);
      echoStart = 5;
    }
  }
  i = echoStart;
  while (i < width && origin[i] === 0 && isHexUpper(codes[i])) i++;
  const isRow = i - echoStart >= 2;
  if (isRow) {
    kinds.fill(ECHO, echoStart, i);
    // The text written with the echo (link's, or one of the position's side): up to the
    // first cell of the text after a cursor move.
    let split = i;
    while (split < width && origin[split] === 0) split++;
    markText(codes, kinds, i, split);
    markText(codes, kinds, split, width);
  }
  if (marks)
    for (const [from, to] of marks) for (let k = from; k < Math.min(to, width); k++) kinds[k] |= MATCH;
  const runs = [];
  let runStart = 0;
  for (let k = 1; k <= width; k++) {
    if (k === width || kinds[k] !== kinds[runStart]) {
      let text = "";
      for (let m = runStart; m < k; m++) text += String.fromCodePoint(codes[m]);
      runs.push([text, kinds[runStart]]);
      runStart = k;
    }
  }
  return runs;
}
