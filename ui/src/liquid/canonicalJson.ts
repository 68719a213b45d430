// Canonical JSON texts and roots of liquid intents, written exactly as the
// native side writes them: the native check recomputes an intent's
// packetRoot and messageRoot from the intent it receives and refuses it on
// any difference, so this encoder and the native one must agree byte for
// byte (a differential test in ui/tests/native holds them to it).
//
// Text: no white space; strings escape only the quotation mark, the reverse
// solidus and U+0000..U+001F (\b \t \n \f \r, the rest as \u00xx in lower
// case); object members sorted (stable form: by the keys' UTF-8 bytes;
// legacy locale form: by the keys with A-Z folded to a-z, then by their raw
// bytes); arrays kept in order. Integers are written as decimal digits;
// doubles in their shortest round-trip digits, positionally when the decimal
// exponent is from -5 to 15 (always with a point: 24.0, 0.00001), in exponent
// form otherwise (1e+16, 1.5e-7, 5e-324); zero as 0.0 or -0.0.
//
// Number kinds. The native reader tells an integer from a double by the
// literal in the JSON text it received: an integer literal that fits 64 bits
// (unsigned, or signed when negative) is an integer, every other number a
// double, so 24 and 24.0 are written differently. A JS number cannot carry
// that difference, and an intent reaches the native side as the JSON text the
// web view writes for it, which never has a point in a whole number. So:
//  - a plain number is classified by the literal JSON.stringify writes for it
//    (String(x)): 24 → integer 24, 2**63 → integer 9223372036854775808,
//    1e21 → double 1e+21, 1.5 → double; this is what the native side sees for
//    any value the page builds and sends;
//  - a JsonDouble marks a double whose value may be whole (24.0); it comes
//    from parseJsonKeepingKinds and cannot be sent through the command
//    channel (it would arrive as an integer), so the page never puts one in
//    an intent;
//  - a bigint is an integer when it fits 64 bits as above, else a double.
// Object members whose value is undefined are left out and undefined array
// elements written as null, as JSON.stringify does.
import { sha256 } from '@noble/hashes/sha256';
import { bytesToHex } from '@noble/hashes/utils';

/** A double, written as one even when its value is whole. */
export class JsonDouble {
  constructor(readonly value: number) {}
}

export type CanonicalValue =
  | null
  | boolean
  | number
  | bigint
  | string
  | JsonDouble
  | readonly CanonicalValue[]
  | { readonly [key: string]: CanonicalValue | undefined };

export type KeyOrder = 'stable' | 'legacyLocale';

const U64_MAX = (1n << 64n) - 1n;
const I64_MIN = -(1n << 63n);

const fitsInteger = (v: bigint) => v >= I64_MIN && v <= U64_MAX;

/** The shortest-digit double text of the wallet's JSON writer. */
export function doubleText(x: number): string {
  if (!Number.isFinite(x)) return 'null'; // JSON has no such number
  if (x === 0) return Object.is(x, -0) ? '-0.0' : '0.0';
  const sign = x < 0 ? '-' : '';
  // toExponential() gives the shortest digits that read back to x.
  const [mantissa, exponent] = Math.abs(x).toExponential().split('e');
  const digits = mantissa.replace('.', '');
  const e = Number(exponent);
  const n = digits.length;
  if (e >= -5 && e <= 15) {
    if (e >= n - 1) return `${sign}${digits}${'0'.repeat(e - n + 1)}.0`;
    if (e >= 0) return `${sign}${digits.slice(0, e + 1)}.${digits.slice(e + 1)}`;
    return `${sign}0.${'0'.repeat(-e - 1)}${digits}`;
  }
  return `${sign}${digits[0]}${n > 1 ? `.${digits.slice(1)}` : ''}e${e > 0 ? '+' : '-'}${Math.abs(e)}`;
}

function numberText(x: number): string {
  if (!Number.isFinite(x)) return 'null';
  const literal = String(x);
  if (/^-?\d+$/.test(literal) && fitsInteger(BigInt(literal))) return literal;
  return doubleText(x);
}

const SHORT_ESCAPES: Record<string, string> = {
  '"': '\\"',
  '\\': '\\\\',
  '\b': '\\b',
  '\t': '\\t',
  '\n': '\\n',
  '\f': '\\f',
  '\r': '\\r',
};

/** A JSON string literal escaping only what the wallet's JSON writer escapes. */
export function stringText(s: string): string {
  const body = s.replace(
    /["\\\u0000-\u001f]/g,
    (c) => SHORT_ESCAPES[c] ?? `\\u00${c.charCodeAt(0).toString(16).padStart(2, '0')}`,
  );
  return `"${body}"`;
}

const utf8 = new TextEncoder();

function compareBytes(a: Uint8Array, b: Uint8Array, fold: boolean): number {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    let x = a[i];
    let y = b[i];
    if (fold) {
      if (x >= 0x41 && x <= 0x5a) x += 0x20;
      if (y >= 0x41 && y <= 0x5a) y += 0x20;
    }
    if (x !== y) return x - y;
  }
  return a.length - b.length;
}

function sortedKeys(keys: string[], order: KeyOrder): string[] {
  const withBytes = keys.map((k) => ({ k, b: utf8.encode(k) }));
  withBytes.sort((p, q) => {
    if (order === 'legacyLocale') {
      const folded = compareBytes(p.b, q.b, true);
      if (folded !== 0) return folded;
    }
    return compareBytes(p.b, q.b, false);
  });
  return withBytes.map((p) => p.k);
}

function write(v: CanonicalValue | undefined, order: KeyOrder, out: string[]): void {
  if (v === null || v === undefined) {
    out.push('null');
  } else if (typeof v === 'boolean') {
    out.push(v ? 'true' : 'false');
  } else if (typeof v === 'number') {
    out.push(numberText(v));
  } else if (typeof v === 'bigint') {
    out.push(fitsInteger(v) ? v.toString() : doubleText(Number(v)));
  } else if (typeof v === 'string') {
    out.push(stringText(v));
  } else if (v instanceof JsonDouble) {
    out.push(doubleText(v.value));
  } else if (Array.isArray(v)) {
    out.push('[');
    v.forEach((e, i) => {
      if (i > 0) out.push(',');
      write(e, order, out);
    });
    out.push(']');
  } else {
    const obj = v as { readonly [key: string]: CanonicalValue | undefined };
    const keys = sortedKeys(
      Object.keys(obj).filter((k) => obj[k] !== undefined),
      order,
    );
    out.push('{');
    keys.forEach((k, i) => {
      if (i > 0) out.push(',');
      out.push(stringText(k), ':');
      write(obj[k], order, out);
    });
    out.push('}');
  }
}

/** The canonical text of `v` with the members of every object in `order`. */
export function canonicalJson(v: CanonicalValue, order: KeyOrder): string {
  const out: string[] = [];
  write(v, order, out);
  return out.join('');
}

/** The stable canonical text: members in UTF-8 byte order of their keys. */
export const stableValueJson = (v: CanonicalValue): string => canonicalJson(v, 'stable');

/** The legacy locale canonical text: members by their A-Z-folded keys, then their raw keys. */
export const legacyLocaleValueJson = (v: CanonicalValue): string => canonicalJson(v, 'legacyLocale');

/** 64 lower-case hex digits of the SHA-256 of the UTF-8 bytes of `text`. */
export const textRoot = (text: string): string => bytesToHex(sha256(utf8.encode(text)));

/** The root an intent carries as packetRoot or messageRoot. */
export const stableValueRoot = (v: CanonicalValue): string => textRoot(stableValueJson(v));

/** The legacy locale root (accepted by the native bond check only as a pair). */
export const legacyLocaleValueRoot = (v: CanonicalValue): string => textRoot(legacyLocaleValueJson(v));

const NUMBER = /-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?/y;
const SIMPLE_ESCAPES: Record<string, string> = {
  '"': '"',
  '\\': '\\',
  '/': '/',
  b: '\b',
  f: '\f',
  n: '\n',
  r: '\r',
  t: '\t',
};

/** Deepest nesting of arrays and objects the native argument reader accepts. */
export const MAX_JSON_DEPTH = 64;

/** A cursor over one JSON text, reading values the way the native argument reader does. */
class KindsReader {
  at = 0;
  constructor(private readonly text: string) {}

  fail(what: string): never {
    throw new SyntaxError(`${what} at ${this.at}`);
  }

  space() {
    while (this.at < this.text.length && ' \t\n\r'.includes(this.text[this.at])) this.at++;
  }

  expect(token: string) {
    if (!this.text.startsWith(token, this.at)) this.fail(`expected ${token}`);
    this.at += token.length;
  }

  /** Consumes the token when it comes next. */
  take(token: string): boolean {
    if (!this.text.startsWith(token, this.at)) return false;
    this.at += token.length;
    return true;
  }

  hex4(): number {
    const h = this.text.slice(this.at, this.at + 4);
    if (!/^[0-9a-fA-F]{4}$/.test(h)) this.fail('bad \\u escape');
    this.at += 4;
    return parseInt(h, 16);
  }

  /** The escape after a backslash: a \u unit (a surrogate only as a whole pair) or one of the simple ones. */
  escape(): string {
    const e = this.text[this.at++];
    if (e === 'u') {
      const unit = this.hex4();
      if (unit >= 0xdc00 && unit <= 0xdfff) this.fail('lone low surrogate');
      if (unit >= 0xd800 && unit <= 0xdbff) {
        this.expect('\\u');
        const low = this.hex4();
        if (low < 0xdc00 || low > 0xdfff) this.fail('lone high surrogate');
        return String.fromCharCode(unit, low);
      }
      return String.fromCharCode(unit);
    }
    if (e === undefined || !Object.prototype.hasOwnProperty.call(SIMPLE_ESCAPES, e)) this.fail('bad escape');
    return SIMPLE_ESCAPES[e];
  }

  string(): string {
    this.expect('"');
    let out = '';
    for (;;) {
      if (this.at >= this.text.length) this.fail('unterminated string');
      const c = this.text[this.at++];
      if (c === '"') return out;
      if (c.charCodeAt(0) < 0x20) this.fail('control character in string');
      out += c === '\\' ? this.escape() : c;
    }
  }

  number(): CanonicalValue {
    NUMBER.lastIndex = this.at;
    const m = NUMBER.exec(this.text);
    if (!m) return this.fail('bad value');
    this.at += m[0].length;
    if (m[2] === undefined && m[3] === undefined) {
      const v = BigInt(m[0]);
      if (fitsInteger(v)) return v;
    }
    return new JsonDouble(Number(m[0]));
  }

  /** The members of an array, its opening bracket already read. */
  array(depth: number): CanonicalValue[] {
    const arr: CanonicalValue[] = [];
    if (this.take(']')) return arr;
    for (;;) {
      arr.push(this.value(depth + 1));
      this.space();
      if (this.take(']')) return arr;
      this.expect(',');
    }
  }

  /** The members of an object, its opening brace already read; a repeated key keeps its last value. */
  object(depth: number): Record<string, CanonicalValue> {
    const obj: Record<string, CanonicalValue> = {};
    if (this.take('}')) return obj;
    for (;;) {
      this.space();
      const key = this.string();
      this.space();
      this.expect(':');
      // defineProperty, so a key "__proto__" is a member like any other.
      Object.defineProperty(obj, key, {
        value: this.value(depth + 1),
        enumerable: true,
        writable: true,
        configurable: true,
      });
      this.space();
      if (this.take('}')) return obj;
      this.expect(',');
    }
  }

  value(depth: number): CanonicalValue {
    this.space();
    const c = this.text[this.at];
    if (c === '{' || c === '[') {
      if (depth >= MAX_JSON_DEPTH) this.fail(`nesting deeper than ${MAX_JSON_DEPTH} levels`);
      this.at++;
      this.space();
      return c === '[' ? this.array(depth) : this.object(depth);
    }
    if (c === '"') return this.string();
    if (this.take('true')) return true;
    if (this.take('false')) return false;
    if (this.take('null')) return null;
    return this.number();
  }
}

/**
 * One JSON text read like the native argument reader reads it: integer
 * literals that fit 64 bits become bigints, every other number a JsonDouble;
 * a repeated member keeps its last value. Throws a SyntaxError on anything
 * that is not exactly one JSON text, on a lone surrogate escape and on
 * nesting deeper than MAX_JSON_DEPTH.
 */
export function parseJsonKeepingKinds(text: string): CanonicalValue {
  const reader = new KindsReader(text);
  const v = reader.value(0);
  reader.space();
  if (reader.at !== text.length) reader.fail('trailing content');
  return v;
}
