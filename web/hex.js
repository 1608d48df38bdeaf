// Bytes typed or pasted, over any number of lines, in the forms other tools write them:
//   hex: "26 8B 47 08", "268b4708", "0x26, 0x8B", "\x26\x8b", "26h", "$26", "26:8B", "26-8B",
//     braces ("{0x26, 0x8B}"), and xxd's output (its offsets and text column are left out);
//     blanks, commas, colons, dashes and braces separate; 0x, \x or $ starts a byte of one or
//     two digits, h ends one; a run of bare digits is read two digits a byte;
//   assembler data lines: "db 26h, 8Bh", "dw 1234h", "dd 0x12345678", "msg: db 'Hi', 13, 10"
//     (bare digits are decimal there, as an assembler reads them; any case);
//   C and C++ array declarations, whole ("unsigned char a[] = {0x26, 139};", what xxd -i
//     writes): the bytes between the braces, as C reads them;
//   Python bytes literals: b'\x26\x8bG'.
// A comment after ";", "//" or "#" runs to the end of its line. A text that could be read two
// ways ("db" alone, "db 26": the byte DBh or a data line?) is refused rather than guessed.
// (Joined to the worker's script too: the names here stay clear of worker.js's.)

function hexValue(code) {
  if (code >= 48 && code <= 57) return code - 48; // 0-9
  const lower = code | 0x20;
  if (lower >= 97 && lower <= 102) return lower - 87; // a-f, A-F
  return -1;
}

const separators = new Set([32, 44, 10, 58, 45, 123, 125]); // blank , \n : - { }

function isSeparator(text, i) {
  const code = text.charCodeAt(i);
  if (separators.has(code)) return true;
  return (code < 32 || code > 126) && /\s/u.test(text[i]); // tabs, CR, other blanks
}

// How a character is named in a message: itself when it can be seen, else its code point.
export function describeCharacter(c) {
  const hex = "U+" + c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0");
  return /[\p{L}\p{N}\p{P}\p{S}]/u.test(c) ? `“${c}” (${hex})` : hex;
}

// The line starts of the last text asked about: a data line read two ways makes a message for
// the way not taken, and a large paste has many such lines.
let lineStarts = { text: null, starts: [] };

// "line L, column C" of the character at index `at`, counting columns in characters seen (a
// character outside the BMP is one column, not two).
function hexPlace(text, at) {
  if (lineStarts.text !== text) {
    const starts = [0];
    for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) starts.push(i + 1);
    lineStarts = { text, starts };
  }
  const starts = lineStarts.starts;
  let low = 0; // the last line that starts at or before `at`
  for (let high = starts.length - 1; low < high; ) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle] <= at) low = middle;
    else high = middle - 1;
  }
  let column = 1;
  for (let i = starts[low]; i < at; i++) {
    const code = text.charCodeAt(i);
    if (code < 0xdc00 || code > 0xdfff) column += 1; // a surrogate pair's second half starts none
  }
  return `line ${low + 1}, column ${column}`;
}

function badCharacter(text, i) {
  const c = String.fromCodePoint(text.codePointAt(i));
  return {
    error:
      `${describeCharacter(c)} at ${hexPlace(text, i)} is not a hex digit or a separator ` +
      `(blanks, commas, colons, dashes, 0x, \\x, $ and a closing h are).`,
    at: i,
    length: c.length,
  };
}

function badToken(text, start, end, why) {
  return { error: `“${text.slice(start, end)}” at ${hexPlace(text, start)} ${why}`, at: start,
           length: end - start };
}

// The bytes read so far, in an array that grows.
class HexBytes {
  constructor(size) {
    this.array = new Uint8Array(Math.max(16, size));
    this.count = 0;
  }

  push(value) {
    if (this.count === this.array.length) {
      const grown = new Uint8Array(this.array.length * 2);
      grown.set(this.array);
      this.array = grown;
    }
    this.array[this.count++] = value;
  }

  get bytes() {
    return this.array.slice(0, this.count);
  }
}

// Where the comment of the line [from, to) starts (";", "//" or "#", outside quotes), else `to`.
function commentStart(text, from, to) {
  let quote = 0;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (quote !== 0) {
      if (c === 92) i += 1; // a backslash escapes the next character
      else if (c === quote) quote = 0;
    } else if (c === 39 || c === 34) {
      quote = c;
    } else if (c === 59 || c === 35 || (c === 47 && text.charCodeAt(i + 1) === 47)) {
      return i;
    }
  }
  return to;
}

// --- Hex ---------------------------------------------------------------------------------

// A byte ends at a separator, at the next \x, or at the end of its span.
const endsByte = (text, i, to) =>
  i >= to || isSeparator(text, i) || (text[i] === "\\" && text[i + 1] === "x");

// Reads the hex of [from, to) into `out`; returns an error, or null.
function readHexSpan(text, from, to, out) {
  let i = from;
  while (i < to) {
    const c = text[i];
    if (isSeparator(text, i)) {
      i += 1;
      continue;
    }
    const start = i;
    const prefix =
      (c === "0" && (text[i + 1] === "x" || text[i + 1] === "X")) || (c === "\\" && text[i + 1] === "x")
        ? 2
        : c === "$"
          ? 1
          : 0;
    if (prefix > 0) {
      i += prefix;
      let value = 0;
      while (i < to && hexValue(text.charCodeAt(i)) >= 0)
        value = value * 16 + hexValue(text.charCodeAt(i++));
      if (!endsByte(text, i, to)) return badCharacter(text, i);
      const digits = i - start - prefix;
      if (digits === 0) return badToken(text, start, i, "has no hex digit after it.");
      if (digits > 2) {
        const lead = text.slice(start, start + prefix);
        return badToken(text, start, i, `holds more than one byte: after ${lead} come one or two hex digits.`);
      }
      out.push(value);
    } else if (hexValue(text.charCodeAt(i)) >= 0) {
      while (i < to && hexValue(text.charCodeAt(i)) >= 0) i += 1;
      if ((text[i] === "h" || text[i] === "H") && endsByte(text, i + 1, to)) {
        // 26h: one byte, of one or two digits
        if (i - start > 2) return badToken(text, start, i + 1, "holds more than one byte: before h come one or two hex digits.");
        let value = 0;
        for (let k = start; k < i; k++) value = value * 16 + hexValue(text.charCodeAt(k));
        out.push(value);
        i += 1;
        continue;
      }
      if (!endsByte(text, i, to)) return badCharacter(text, i);
      if ((i - start) % 2 !== 0)
        return badToken(text, start, i, "has an odd number of hex digits: a byte takes two.");
      for (let k = start; k < i; k += 2)
        out.push(hexValue(text.charCodeAt(k)) * 16 + hexValue(text.charCodeAt(k + 1)));
    } else {
      return badCharacter(text, i);
    }
  }
  return null;
}

// --- Python bytes literals -----------------------------------------------------------------

const pythonEscapes = { n: 10, t: 9, r: 13, a: 7, b: 8, f: 12, v: 11, "\\": 92, "'": 39, '"': 34 };

// Reads the literal b'...' (or b"...") that starts at `at`; returns the index after it, or an
// error.
function readPython(text, at, to, out) {
  const quote = text[at + 1];
  let i = at + 2;
  while (i < to && text[i] !== quote) {
    const code = text.charCodeAt(i);
    if (text[i] === "\\") {
      const e = text[i + 1];
      if (e === "x") {
        const high = hexValue(text.charCodeAt(i + 2));
        const low = hexValue(text.charCodeAt(i + 3));
        if (high < 0 || low < 0 || i + 3 >= to)
          return badToken(text, i, Math.min(to, i + 4), "is not an escape of a byte: \\x takes two hex digits.");
        out.push(high * 16 + low);
        i += 4;
      } else if (e >= "0" && e <= "7") {
        let k = i + 1;
        let value = 0;
        while (k < i + 4 && k < to && text[k] >= "0" && text[k] <= "7") value = value * 8 + (text.charCodeAt(k++) - 48);
        if (value > 255) return badToken(text, i, k, "is more than a byte.");
        out.push(value);
        i = k;
      } else if (e in pythonEscapes) {
        out.push(pythonEscapes[e]);
        i += 2;
      } else {
        return badToken(text, i, Math.min(to, i + 2), "is no escape of a Python bytes literal.");
      }
    } else if (code < 32 || code > 126) {
      return badToken(text, i, i + 1, "cannot stand in a Python bytes literal: only ASCII can.");
    } else {
      out.push(code);
      i += 1;
    }
  }
  if (i >= to) return badToken(text, at, to, "has no closing quote.");
  return i + 1;
}

const startsPython = (text, i) =>
  (text[i] === "b" || text[i] === "B") && (text[i + 1] === "'" || text[i + 1] === '"');

// A line of Python bytes literals: `[name =] [(] b'..' [b'..']... [)]`. Returns true when
// the line is one (and reads it), false when it is not, or an error.
function readPythonLine(text, from, to, out) {
  let i = from;
  while (i < to && /\s/.test(text[i])) i++;
  const assignment = /^[A-Za-z_]\w*\s*=\s*/.exec(text.slice(i, to));
  let j = assignment ? i + assignment[0].length : i;
  while (j < to && (text[j] === "(" || /\s/.test(text[j]))) j++;
  if (!startsPython(text, j)) return false;
  i = j;
  while (i < to) {
    const c = text[i];
    if (/\s/.test(c) || c === "(" || c === ")" || c === "+" || c === ",") {
      i += 1;
    } else if (startsPython(text, i)) {
      const end = readPython(text, i, to, out);
      if (typeof end !== "number") return end;
      i = end;
    } else {
      return badCharacter(text, i);
    }
  }
  return true;
}

// --- Assembler data lines ------------------------------------------------------------------

const directives = { db: 1, dw: 2, dd: 4 };

// The directive that starts the line [from, to), after an optional label: { name, at, rest },
// rest the index after it; null when the line has none.
function directiveOf(text, from, to) {
  // A label ends in a colon, or holds a letter past f: "AD DB 26" is hex.
  const m = /^(\s*)(?:[A-Za-z_.@?][\w.@?$]*:\s*|(?=[\w.@?$]*[g-zG-Z_.@?$])[A-Za-z_.@?][\w.@?$]*\s+)?(db|dw|dd)(?=\s|$)/i.exec(text.slice(from, to));
  if (!m) return null;
  const name = m[2].toLowerCase();
  return { name, width: directives[name], at: from + m[0].length - 2, rest: from + m[0].length };
}

// One value of a data line, [start, end), pushed as `width` bytes, low byte first.
function readDataValue(text, start, end, width, out) {
  const token = text.slice(start, end);
  const sizeName = ["", "a byte", "a word", "", "a double word"][width];
  if (/^'.*'$|^".*"$/s.test(token)) {
    if (width !== 1) return badToken(text, start, end, "is a string: only db takes strings here.");
    for (let k = 1; k < token.length - 1; k++) {
      const code = token.charCodeAt(k);
      if (code > 255) return badToken(text, start + k, start + k + 1, "is not a byte: a db string takes Latin-1 characters.");
      out.push(code);
    }
    return null;
  }
  let m;
  let value;
  const negative = token.startsWith("-");
  const digits = negative ? token.slice(1) : token;
  if ((m = /^(?:0x|\$)([0-9a-f]+)$/i.exec(digits)) || (m = /^([0-9][0-9a-f]*)h$/i.exec(digits)))
    value = parseInt(m[1], 16);
  else if ((m = /^([0-9]+)d?$/i.exec(digits))) value = parseInt(m[1], 10);
  else if ((m = /^([01]+)b$/i.exec(digits))) value = parseInt(m[1], 2);
  else if (/^[0-9a-f]+h?$/i.test(digits))
    return badToken(text, start, end, "is no number of a data line: hex takes a digit first and an h (0FFh, 8Bh) or 0x; decimal is digits alone.");
  else return badToken(text, start, end, "is no value of a data line: give numbers (26h, 0x26, 38) or a 'string'.");
  const limit = 2 ** (8 * width);
  if (negative) value = value > limit / 2 ? NaN : (limit - value) % limit;
  if (!(value < limit)) return badToken(text, start, end, `is more than ${sizeName}.`);
  for (let k = 0; k < width; k++) {
    out.push(value % 256);
    value = Math.floor(value / 256);
  }
  return null;
}

// The values of a data line after its directive, [from, to), separated by commas.
function readDataValues(text, from, to, width, out) {
  let i = from;
  for (;;) {
    while (i < to && /\s/.test(text[i])) i++;
    const start = i;
    if (text[i] === "'" || text[i] === '"') {
      const close = text.indexOf(text[i], i + 1);
      if (close < 0 || close >= to) return badToken(text, i, to, "has no closing quote.");
      i = close + 1;
    } else {
      while (i < to && text[i] !== "," && !/\s/.test(text[i])) i++;
    }
    if (i === start) return badToken(text, start, start + 1, "is no value: a value is missing there.");
    const error = readDataValue(text, start, i, width, out);
    if (error) return error;
    while (i < to && /\s/.test(text[i])) i++;
    if (i >= to) return null;
    if (text[i] !== ",") return badToken(text, i, i + 1, "stands where a comma should: a data line separates its values with commas.");
    i += 1;
  }
}

// Looks like an assembler's data line rather than hex: commas, quotes, or numbers that a hex
// dump would not write (26h, 0x26, $26). (38d and 101b are numbers of a data line too, but
// 2d and 8b are hex as well.)
function looksLikeData(text, from, to) {
  const rest = text.slice(from, to);
  return /[,'"]/.test(rest) || /(^|\s)(?:-?[0-9][0-9a-f]*h|0x[0-9a-f]+|\$[0-9a-f]+)(?=\s|$)/i.test(rest);
}

// A line that starts with db, dw or dd; returns an error or null.
function readDataLine(text, line, to, directive, out) {
  const { name, at, rest, width } = directive;
  if (!/\S/.test(text.slice(rest, to))) {
    const why = name === "dw"
      ? "has no value: write its values after it (dw 1234h)."
      : `alone could be the byte ${name.toUpperCase()}h or a data line with no value: write 0x${name.toUpperCase()} for the byte, or values after it (${name} 26h).`;
    return badToken(text, at, at + 2, why);
  }
  if (name === "dw" || looksLikeData(text, rest, to)) return readDataValues(text, rest, to, width, out);
  // Bare digits only: db 26 is the data byte 1Ah, and the hex DB 26 too; a line of a hex
  // dump that starts with DB or DD is no data line (db 26 8b: no commas, 8b no number).
  const asData = new HexBytes(16);
  const dataError = readDataValues(text, rest, to, width, asData);
  const asHex = new HexBytes(16);
  const hexError = readHexSpan(text, line, to, asHex);
  if (dataError === null && hexError === null)
    return badToken(text, at, at + 2, `could be the byte ${name.toUpperCase()}h or a data line (its values read as an assembler reads them): write 0x${name.toUpperCase()} for the byte, or the values with an h or commas (${name} 26h).`);
  const chosen = dataError === null ? asData : hexError === null ? asHex : null;
  if (chosen === null) return dataError;
  for (let k = 0; k < chosen.count; k++) out.push(chosen.array[k]);
  return null;
}

// --- C and C++ arrays ------------------------------------------------------------------------

// Blanks the comments of C (/* */ and //) and the lines of the preprocessor, keeping every
// other character where it was.
function blankCComments(text) {
  return text.replace(/\/\*[\s\S]*?\*\/|\/\/[^\n]*|^[ \t]*#[^\n]*/gm, (m) => m.replace(/[^\n]/g, " "));
}

// (Each name taken whole, \b, so that a long one that fails is not tried in every split.)
const cDeclaration = /^\s*(?:[A-Za-z_]\w*\b(?:::[A-Za-z_]\w*\b)*(?:<[^<>{};=]*>)?[\s*&]*)+(?:\[[^\][{};=]*\]\s*)*=?\s*$/;
const cStatement = /^\s*(?:[A-Za-z_]\w*\b[\s*&]*)+=\s*(?:0x[0-9a-f]+|[0-9]+)[ul]*\s*$/i;

// Reads the C or C++ array declarations of `text` ("unsigned char a[] = {...};" and the like,
// what xxd -i writes whole); returns null when the text is no such declaration.
function readCArrays(text, out) {
  const first = text.indexOf("{");
  if (first < 0) return null;
  const clean = blankCComments(text);
  if (!/[A-Za-z_]/.test(clean.slice(0, first)) || !cDeclaration.test(clean.slice(0, first))) return null;
  let i = first;
  for (;;) {
    const close = clean.indexOf("}", i);
    if (close < 0) return badToken(text, i, i + 1, "opens an array that no } closes.");
    const inner = clean.indexOf("{", i + 1);
    if (inner >= 0 && inner < close) return badToken(text, inner, inner + 1, "opens an array inside an array: only arrays of bytes are read.");
    const error = readCValues(text, clean, i + 1, close, out);
    if (error) return error;
    // Then ";" and more declarations, or statements such as xxd's "unsigned int a_len = 2;".
    const next = clean.indexOf("{", close);
    const tail = clean.slice(close + 1, next < 0 ? clean.length : next);
    const statements = tail.split(";");
    if (next >= 0 && !cDeclaration.test(statements.pop())) return badCTail(text, clean, close + 1);
    if (statements.length > 0 && statements[0].trim() !== "" && next < 0)
      return badCTail(text, clean, close + 1);
    for (const statement of statements.slice(1))
      if (statement.trim() !== "" && !cStatement.test(statement)) return badCTail(text, clean, close + 1);
    if (next < 0) return true;
    i = next;
  }
}

function badCTail(text, clean, from) {
  let i = from;
  while (i < clean.length && /[\s;]/.test(clean[i])) i++;
  let end = i;
  while (end < clean.length && !/[\s;]/.test(clean[end])) end++;
  return badToken(text, i, Math.max(end, i + 1), "follows an array's closing brace, where only declarations can.");
}

// The values between an array's braces, [from, to), as C reads them: 0x26, 38, '&', '\x26'.
function readCValues(text, clean, from, to, out) {
  let i = from;
  for (;;) {
    while (i < to && /\s/.test(clean[i])) i++;
    if (i >= to) return null;
    const start = i;
    let value;
    if (clean[i] === "'") {
      const m = /^'(?:\\x([0-9a-f]{1,2})|\\([0-7]{1,3})|\\([ntr0\\'"])|([ -~]))'/i.exec(clean.slice(i, to));
      if (!m) return badToken(text, i, i + 1, "starts a character that is not read here: write it as 0x26.");
      const escapes = { n: 10, t: 9, r: 13, 0: 0, "\\": 92, "'": 39, '"': 34 };
      value = m[1] !== undefined ? parseInt(m[1], 16) : m[2] !== undefined ? parseInt(m[2], 8)
        : m[3] !== undefined ? escapes[m[3]] : m[4].charCodeAt(0);
      i += m[0].length;
    } else {
      while (i < to && clean[i] !== "," && !/\s/.test(clean[i])) i++;
      const token = clean.slice(start, i);
      let m;
      if ((m = /^0x([0-9a-f]+)[ul]*$/i.exec(token))) value = parseInt(m[1], 16);
      else if (/^(?:0|[1-9][0-9]*)[ul]*$/i.test(token)) value = parseInt(token, 10);
      else if (/^0[0-7]+$/.test(token))
        return badToken(text, start, i, "is octal in C: write it as hex (0x..) or in decimal without the leading 0.");
      else return badToken(text, start, i, "is no byte of a C array: write 0x26, 38 or '&'.");
    }
    if (value > 255) return badToken(text, start, i, "is more than a byte.");
    out.push(value);
    while (i < to && /\s/.test(clean[i])) i++;
    if (i >= to) return null;
    if (clean[i] !== ",") return badToken(text, i, i + 1, "stands where a comma should: an array separates its values with commas.");
    i += 1;
  }
}

// --- The whole text ----------------------------------------------------------------------------

const xxdLine = /^([ \t]*[0-9a-fA-F]{4,}:)[ \t]+/;

// Returns { bytes: Uint8Array } or { error: message, at, length } where `at` is the index of
// the text that is wrong.
export function parseHex(text) {
  try {
    return readHexText(text);
  } finally {
    lineStarts = { text: null, starts: [] }; // the text is not kept
  }
}

function readHexText(text) {
  const out = new HexBytes(Math.ceil(text.length / 2));
  const c = readCArrays(text, out);
  if (c !== null && c !== true) return c;
  if (c === null) {
    let line = 0;
    while (line <= text.length) {
      let end = text.indexOf("\n", line);
      if (end < 0) end = text.length;
      const error = readLine(text, line, end, out);
      if (error) return error;
      line = end + 1;
    }
  }
  if (out.count === 0)
    return { error: "No bytes: type or paste hex such as 26 8B 47 08.", at: 0, length: 0 };
  return { bytes: out.bytes };
}

// One line of the text, [from, to): xxd's, a data line, Python literals or hex.
function readLine(text, from, to, out) {
  // xxd: "00000010: 0e1f ba24  ...$", its offset (with the colon) and, after two blanks, its
  // text column left out (which may hold anything, a ";" or "#" too).
  const xxd = xxdLine.exec(text.slice(from, to));
  if (xxd) {
    const start = from + xxd[1].length;
    const gap = text.indexOf("  ", start + 1);
    return readHexSpan(text, start, gap >= 0 && gap < to ? gap : to, out);
  }
  const end = commentStart(text, from, to);
  const directive = directiveOf(text, from, end);
  if (directive) return readDataLine(text, from, end, directive, out);
  const python = readPythonLine(text, from, end, out);
  if (python !== false) return python === true ? null : python;
  return readHexSpan(text, from, end, out);
}

// Packed upper-case hex, the form of the shared link.
export function formatHex(bytes) {
  const digits = "0123456789ABCDEF";
  let text = "";
  for (const b of bytes) text += digits[b >> 4] + digits[b & 15];
  return text;
}
