// Bytes typed or pasted as hex, over any number of lines: "26 8B 47 08", "268b4708",
// "0x26, 0x8B", "\x26\x8b", C arrays ("{0x26, 0x8B};"), "26h", "$26", "26:8B", "26-8B", and
// xxd's output (its offsets and text column are left out). Blanks, commas, colons, dashes,
// semicolons and braces separate; 0x, \x or $ starts a byte of one or two digits, h ends one;
// a run of bare digits is read two digits a byte.

function hexValue(code) {
  if (code >= 48 && code <= 57) return code - 48; // 0-9
  const lower = code | 0x20;
  if (lower >= 97 && lower <= 102) return lower - 87; // a-f, A-F
  return -1;
}

const separators = new Set([32, 44, 10, 58, 45, 59, 123, 125]); // blank , \n : - ; { }

function isSeparator(text, i) {
  const code = text.charCodeAt(i);
  if (separators.has(code)) return true;
  return (code < 32 || code > 126) && /\s/u.test(text[i]); // tabs, CR, other blanks
}

// A byte ends at a separator, at the next \x, or at the end.
const endsByte = (text, i) =>
  i >= text.length || isSeparator(text, i) || (text[i] === "\\" && text[i + 1] === "x");

// How a character is named in a message: itself when it can be seen, else its code point.
export function describeCharacter(c) {
  const hex = "U+" + c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0");
  return /[\p{L}\p{N}\p{P}\p{S}]/u.test(c) ? `“${c}” (${hex})` : hex;
}

// "line L, column C" of the character at index `at`, counting columns in characters seen (a
// character outside the BMP is one column, not two).
function place(text, at) {
  let line = 1;
  let column = 1;
  for (let i = 0; i < at; i++) {
    const code = text.charCodeAt(i);
    if (code === 10) {
      line += 1;
      column = 1;
    } else if (code < 0xdc00 || code > 0xdfff) {
      column += 1; // the second half of a surrogate pair starts no column
    }
  }
  return `line ${line}, column ${column}`;
}

function badCharacter(text, i) {
  const c = String.fromCodePoint(text.codePointAt(i));
  return {
    error:
      `${describeCharacter(c)} at ${place(text, i)} is not a hex digit or a separator ` +
      `(blanks, commas, colons, dashes, 0x, \\x, $ and a closing h are).`,
    at: i,
    length: c.length,
  };
}

function badToken(text, start, end, why) {
  return { error: `“${text.slice(start, end)}” at ${place(text, start)} ${why}`, at: start,
           length: end - start };
}

// The parts of xxd's lines that are no bytes: "00000010: 0e1f ba24  ...$" has its offset
// (with the colon) and, after two blanks, its text column left out. Returns [start, end)
// ranges, in order.
function xxdSkips(text) {
  const skips = [];
  const line = /^([ \t]*[0-9a-fA-F]{4,}:)[ \t]+([^\n]*)$/gm;
  let m;
  while ((m = line.exec(text)) !== null) {
    const start = m.index;
    skips.push([start, start + m[1].length]);
    const rest = start + m[0].length - m[2].length;
    const gap = m[2].indexOf("  ");
    if (gap >= 0) skips.push([rest + gap, start + m[0].length]);
  }
  return skips;
}

// Returns { bytes: Uint8Array } or { error: message, at, length } where `at` is the index of
// the text that is wrong.
export function parseHex(text) {
  const bytes = new Uint8Array(Math.ceil(text.length / 2));
  const skips = xxdSkips(text);
  let skip = 0;
  let count = 0;
  let i = 0;
  while (i < text.length) {
    if (skip < skips.length && i >= skips[skip][0]) {
      i = Math.max(i, skips[skip++][1]);
      continue;
    }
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
      while (i < text.length && hexValue(text.charCodeAt(i)) >= 0)
        value = value * 16 + hexValue(text.charCodeAt(i++));
      if (!endsByte(text, i)) return badCharacter(text, i);
      const digits = i - start - prefix;
      if (digits === 0) return badToken(text, start, i, "has no hex digit after it.");
      if (digits > 2) {
        const lead = text.slice(start, start + prefix);
        return badToken(text, start, i, `holds more than one byte: after ${lead} come one or two hex digits.`);
      }
      bytes[count++] = value;
    } else if (hexValue(text.charCodeAt(i)) >= 0) {
      while (i < text.length && hexValue(text.charCodeAt(i)) >= 0) i += 1;
      if ((text[i] === "h" || text[i] === "H") && endsByte(text, i + 1)) {
        // 26h: one byte, of one or two digits
        if (i - start > 2) return badToken(text, start, i + 1, "holds more than one byte: before h come one or two hex digits.");
        let value = 0;
        for (let k = start; k < i; k++) value = value * 16 + hexValue(text.charCodeAt(k));
        bytes[count++] = value;
        i += 1;
        continue;
      }
      if (!endsByte(text, i)) return badCharacter(text, i);
      if ((i - start) % 2 !== 0)
        return badToken(text, start, i, "has an odd number of hex digits: a byte takes two.");
      for (let k = start; k < i; k += 2)
        bytes[count++] = hexValue(text.charCodeAt(k)) * 16 + hexValue(text.charCodeAt(k + 1));
    } else {
      return badCharacter(text, i);
    }
  }
  if (count === 0)
    return { error: "No bytes: type or paste hex such as 26 8B 47 08.", at: 0, length: 0 };
  return { bytes: bytes.slice(0, count) };
}

// Packed upper-case hex, the form of the shared link.
export function formatHex(bytes) {
  const digits = "0123456789ABCDEF";
  let text = "";
  for (const b of bytes) text += digits[b >> 4] + digits[b & 15];
  return text;
}
