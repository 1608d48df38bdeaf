// Bytes typed or pasted as hex: "26 8B 47 08", "268b4708", "0x26, 0x8B", "\x26\x8b", over any
// number of lines. Blanks and commas separate; 0x or \x starts a byte of one or two digits;
// a run of bare digits is read two digits a byte.

function hexValue(code) {
  if (code >= 48 && code <= 57) return code - 48; // 0-9
  const lower = code | 0x20;
  if (lower >= 97 && lower <= 102) return lower - 87; // a-f, A-F
  return -1;
}

function isSeparator(text, i) {
  const code = text.charCodeAt(i);
  if (code === 32 || code === 44 || code === 10) return true; // blank, comma, new line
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
      `(blanks, commas, 0x and \\x are).`,
  };
}

// Returns { bytes: Uint8Array } or { error: message }.
export function parseHex(text) {
  const bytes = new Uint8Array(Math.ceil(text.length / 2));
  let count = 0;
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (isSeparator(text, i)) {
      i += 1;
      continue;
    }
    const start = i;
    const prefixed =
      (c === "0" && (text[i + 1] === "x" || text[i + 1] === "X")) ||
      (c === "\\" && text[i + 1] === "x");
    if (prefixed) {
      i += 2;
      let value = 0;
      while (i < text.length && hexValue(text.charCodeAt(i)) >= 0)
        value = value * 16 + hexValue(text.charCodeAt(i++));
      if (!endsByte(text, i)) return badCharacter(text, i);
      const digits = i - start - 2;
      const token = `“${text.slice(start, i)}”`;
      if (digits === 0)
        return { error: `${token} at ${place(text, start)} has no hex digit after it.` };
      if (digits > 2) {
        return {
          error:
            `${token} at ${place(text, start)} holds more than one byte: ` +
            `after ${c}x come one or two hex digits.`,
        };
      }
      bytes[count++] = value;
    } else if (hexValue(text.charCodeAt(i)) >= 0) {
      while (i < text.length && hexValue(text.charCodeAt(i)) >= 0) i += 1;
      if (!endsByte(text, i)) return badCharacter(text, i);
      if ((i - start) % 2 !== 0) {
        return {
          error:
            `“${text.slice(start, i)}” at ${place(text, start)} has an odd number of hex ` +
            `digits: a byte takes two.`,
        };
      }
      for (let k = start; k < i; k += 2)
        bytes[count++] = hexValue(text.charCodeAt(k)) * 16 + hexValue(text.charCodeAt(k + 1));
    } else {
      return badCharacter(text, i);
    }
  }
  if (count === 0) return { error: "No bytes: type or paste hex such as 26 8B 47 08." };
  return { bytes: bytes.slice(0, count) };
}

// Packed upper-case hex, the form of the shared link.
export function formatHex(bytes) {
  const digits = "0123456789ABCDEF";
  let text = "";
  for (const b of bytes) text += digits[b >> 4] + digits[b & 15];
  return text;
}
