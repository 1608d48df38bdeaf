// Bytes typed or pasted as hex: "26 8B 47 08", "268b4708", "0x26, 0x8B", "\x26\x8b", over any
// number of lines. Blanks and commas separate; 0x or \x starts a byte of one or two digits;
// a run of bare digits is read two digits a byte.

const hexValue = (c) => {
  if (c >= "0" && c <= "9") return c.charCodeAt(0) - 48;
  if (c >= "a" && c <= "f") return c.charCodeAt(0) - 87;
  if (c >= "A" && c <= "F") return c.charCodeAt(0) - 55;
  return -1;
};

const isSeparator = (c) => c === "," || /\s/u.test(c);

// A byte ends at a separator, at the next \x, or at the end.
const endsByte = (chars, i) =>
  i >= chars.length || isSeparator(chars[i]) || (chars[i] === "\\" && chars[i + 1] === "x");

// How a character is named in a message: itself when it can be seen, else its code point.
export function describeCharacter(c) {
  const code = c.codePointAt(0);
  const hex = "U+" + code.toString(16).toUpperCase().padStart(4, "0");
  return /[\p{L}\p{N}\p{P}\p{S}]/u.test(c) ? `“${c}” (${hex})` : hex;
}

// Returns { bytes: Uint8Array } or { error: message }.
export function parseHex(text) {
  const chars = Array.from(text); // code points, so that columns count what is seen
  const lines = [];               // line and column of every character
  let line = 1;
  let column = 1;
  for (const c of chars) {
    lines.push([line, column]);
    if (c === "\n") {
      line += 1;
      column = 1;
    } else {
      column += 1;
    }
  }
  const place = (i) => `line ${lines[i][0]}, column ${lines[i][1]}`;
  const token = (from, to) => `“${chars.slice(from, to).join("")}”`;

  const bytes = [];
  let i = 0;
  while (i < chars.length) {
    const c = chars[i];
    if (isSeparator(c)) {
      i += 1;
      continue;
    }
    const prefixed =
      (c === "0" && (chars[i + 1] === "x" || chars[i + 1] === "X")) ||
      (c === "\\" && chars[i + 1] === "x");
    if (prefixed) {
      const start = i;
      i += 2;
      let value = 0;
      let digits = 0;
      while (i < chars.length && hexValue(chars[i]) >= 0) {
        value = value * 16 + hexValue(chars[i]);
        digits += 1;
        i += 1;
      }
      if (!endsByte(chars, i)) return badCharacter(chars[i], place(i));
      if (digits === 0) {
        return { error: `${token(start, i)} at ${place(start)} has no hex digit after it.` };
      }
      if (digits > 2) {
        return {
          error:
            `${token(start, i)} at ${place(start)} holds more than one byte: ` +
            `after ${chars[start]}x come one or two hex digits.`,
        };
      }
      bytes.push(value);
    } else if (hexValue(c) >= 0) {
      const start = i;
      while (i < chars.length && hexValue(chars[i]) >= 0) i += 1;
      if (!endsByte(chars, i)) return badCharacter(chars[i], place(i));
      if ((i - start) % 2 !== 0) {
        return {
          error:
            `${token(start, i)} at ${place(start)} has an odd number of hex digits: ` +
            `a byte takes two.`,
        };
      }
      for (let k = start; k < i; k += 2) bytes.push(hexValue(chars[k]) * 16 + hexValue(chars[k + 1]));
    } else {
      return badCharacter(c, place(i));
    }
  }
  if (bytes.length === 0) return { error: "No bytes: type or paste hex such as 26 8B 47 08." };
  return { bytes: Uint8Array.from(bytes) };
}

function badCharacter(c, where) {
  return {
    error:
      `${describeCharacter(c)} at ${where} is not a hex digit or a separator ` +
      `(blanks, commas, 0x and \\x are).`,
  };
}

// Packed upper-case hex, the form of the shared link.
export function formatHex(bytes) {
  let text = "";
  for (const b of bytes) text += (b < 16 ? "0" : "") + b.toString(16).toUpperCase();
  return text;
}
