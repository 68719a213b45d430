// The interface's canonical JSON encoder against the native one, byte for
// byte. Values are generated here from a fixed seed (random nesting, keys
// of mixed case sharing prefixes, integers at the 64-bit edges, doubles over
// the whole exponent range with subnormals, strings with every kind of
// character) and each is written as a JSON text in a random but equivalent
// way (white space, member order, repeated members, escapes, number forms).
// The native program named by MORV_CANONICAL_JSON_LINES reads the texts with
// the command argument reader and writes both canonical forms and their
// roots; the interface writes the generated value itself, and the value it
// reads back from the text, and all must agree. Values built the way a page
// builds them (plain numbers) go through JSON.stringify, as the command
// channel sends them.
import { spawnSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import {
  JsonDouble,
  legacyLocaleValueJson,
  legacyLocaleValueRoot,
  parseJsonKeepingKinds,
  stableValueJson,
  stableValueRoot,
  type CanonicalValue,
} from '../../src/liquid/canonicalJson';

// sfc32: a small seeded generator, so every run writes the same cases.
function generator(seed: number) {
  let a = 0x9e3779b9;
  let b = 0x243f6a88;
  let c = 0xb7e15162;
  let d = seed >>> 0;
  const next = () => {
    a >>>= 0;
    b >>>= 0;
    c >>>= 0;
    d >>>= 0;
    const t = (((a + b) | 0) + d) | 0;
    d = (d + 1) | 0;
    a = b ^ (b >>> 9);
    b = (c + (c << 3)) | 0;
    c = (c << 21) | (c >>> 11);
    c = (c + t) | 0;
    return (t >>> 0) / 4294967296;
  };
  for (let i = 0; i < 16; i++) next();
  const int = (n: number) => Math.floor(next() * n);
  const pick = <T>(items: readonly T[]): T => items[int(items.length)];
  const u32 = () => int(2 ** 32);
  return { next, int, pick, u32 };
}

type Rng = ReturnType<typeof generator>;

interface Generated {
  value: CanonicalValue;
  text: string;
}

const U64_MAX = (1n << 64n) - 1n;
const I64_MIN = -(1n << 63n);
const INTEGER_EDGES = [
  0n,
  1n,
  -1n,
  9n,
  10n,
  -10n,
  24n,
  255n,
  256n,
  65535n,
  2n ** 31n - 1n,
  -(2n ** 31n),
  2n ** 32n,
  2n ** 53n - 1n,
  2n ** 53n,
  2n ** 53n + 1n,
  -(2n ** 53n) - 1n,
  10n ** 15n,
  10n ** 16n,
  10n ** 19n,
  2n ** 63n - 1n,
  2n ** 63n,
  2n ** 63n + 1n,
  U64_MAX - 1n,
  U64_MAX,
  I64_MIN,
  I64_MIN + 1n,
];
// Integer literals outside both 64-bit ranges: the reader makes them doubles.
const OUT_OF_RANGE = [
  U64_MAX + 1n,
  U64_MAX + 2n,
  10n ** 20n,
  10n ** 30n + 7n,
  I64_MIN - 1n,
  -(10n ** 25n),
  2n ** 1023n,
];

function doubleFromBits(hi: number, lo: number): number {
  const view = new DataView(new ArrayBuffer(8));
  view.setUint32(0, hi >>> 0);
  view.setUint32(4, lo >>> 0);
  return view.getFloat64(0);
}

function neighbours(x: number): number[] {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, x);
  const bits = view.getBigUint64(0);
  const out: number[] = [];
  for (const d of [-1n, 1n]) {
    view.setBigUint64(0, bits + d);
    out.push(view.getFloat64(0));
  }
  return out;
}

const BOUNDARIES = [1e-5, 1e-6, 1e15, 1e16, 1e21, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 1];

function randomDouble(r: Rng): number {
  const sign = r.next() < 0.5 ? -1 : 1;
  switch (r.int(7)) {
    case 0: {
      // Any bit pattern but infinities and NaN.
      for (;;) {
        const x = doubleFromBits(r.u32(), r.u32());
        if (Number.isFinite(x)) return x;
      }
    }
    case 1:
      // Subnormal: exponent bits zero.
      return doubleFromBits((r.u32() & 0x000fffff) | (r.next() < 0.5 ? 0x80000000 : 0), r.u32() | 1);
    case 2:
      return sign * Number(`1e${r.int(633) - 324}`);
    case 3:
      return sign * r.pick([...BOUNDARIES, ...BOUNDARIES.flatMap(neighbours).filter(Number.isFinite)]);
    case 4:
      // Whole values, which keep their point.
      return sign * r.int(100000);
    case 5:
      return sign * Number(`${r.int(100000)}.${r.int(100000)}e${r.int(40) - 20}`);
    default:
      return r.pick([0, -0, 24, 0.5, 1.5e-7, 123.45]);
  }
}

// An equivalent double literal: always with a point or an exponent.
function doubleLiteral(x: number, r: Rng): string {
  if (Object.is(x, -0)) return r.pick(['-0.0', '-0e0', '-0.000E+3']);
  const forms = [
    x.toExponential(),
    x.toPrecision(17),
    x.toExponential().replace('e', 'E'),
    x.toExponential().replace('e+', 'e'),
  ];
  forms.push(String(x));
  const m = /^(-?)(\d)\.?(\d*)e([+-]\d+)$/.exec(x.toExponential());
  if (m) {
    // All digits before the exponent, with the exponent moved to match.
    forms.push(`${m[1]}${m[2]}${m[3]}e${Number(m[4]) - m[3].length}`);
    forms.push(`${m[1]}${m[2]}.${m[3]}0e${m[4].replace(/^\+/, '+0')}`);
  }
  const form = r.pick(forms);
  return /[.eE]/.test(form) ? form : `${form}.0`;
}

const KEY_PIECES = [
  'a',
  'A',
  'b',
  'B',
  'z',
  'Z',
  'id',
  'ID',
  'Id',
  '_',
  '-',
  '[',
  '`',
  '~',
  '0',
  '9',
  'é',
  'É',
  'ß',
  'ω',
  'Ω',
  '中',
  '\ue000',
  '\uffff',
  '😀',
  '\u{10ffff}',
  ' ',
  '"',
  '\\',
  '\u0001',
  '\u001f',
  '\u007f',
  '/',
];
const WORDS = ['Bond', 'bond', 'Units', 'units', 'Intent', 'ID', 'Host', 'host', 'Zeta', 'alpha', 'a_b', 'aB'];

function randomKey(r: Rng): string {
  if (r.next() < 0.3) {
    let k = r.pick(WORDS);
    if (r.next() < 0.5) k += r.pick(WORDS);
    return k;
  }
  let k = '';
  for (let i = r.int(5); i >= 0; i--) k += r.pick(KEY_PIECES);
  return k;
}

function randomString(r: Rng): string {
  let s = '';
  for (let i = r.int(12); i > 0; i--) {
    const kind = r.int(5);
    if (kind === 0) s += String.fromCharCode(r.int(0x20));
    else if (kind === 1) s += r.pick(KEY_PIECES);
    else if (kind === 2) s += String.fromCodePoint(0x80 + r.int(0xd800 - 0x80));
    else if (kind === 3) s += String.fromCodePoint(0x10000 + r.int(0x100000));
    else s += String.fromCharCode(0x20 + r.int(0x5f));
  }
  return s;
}

// A string literal with escapes chosen at random, never a raw control character.
function stringLiteral(s: string, r: Rng): string {
  let out = '"';
  for (const ch of s) {
    const cp = ch.codePointAt(0)!;
    const short: Record<string, string> = {
      '"': '\\"',
      '\\': '\\\\',
      '\b': '\\b',
      '\f': '\\f',
      '\n': '\\n',
      '\r': '\\r',
      '\t': '\\t',
    };
    const hex = (u: number) => `\\u${u.toString(16).padStart(4, '0')}`;
    const escapeAll = () =>
      cp > 0xffff ? hex(0xd800 + ((cp - 0x10000) >> 10)) + hex(0xdc00 + ((cp - 0x10000) & 0x3ff)) : hex(cp);
    if (ch in short) out += r.next() < 0.7 ? short[ch] : escapeAll();
    else if (cp < 0x20) out += escapeAll();
    else if (ch === '/' && r.next() < 0.5) out += '\\/';
    else if (r.next() < 0.15) out += r.next() < 0.5 ? escapeAll() : escapeAll().toUpperCase().replace(/\\U/g, '\\u');
    else out += ch;
  }
  return `${out}"`;
}

const space = (r: Rng) => (r.next() < 0.2 ? r.pick([' ', '\t', '  ', ' \t ']) : '');

function generate(r: Rng, depth: number): Generated {
  const kind = depth === 0 ? 7 + r.int(2) : depth >= 7 ? r.int(6) : r.int(9);
  switch (kind) {
    case 0:
      return r.pick([
        { value: null, text: 'null' },
        { value: true, text: 'true' },
        { value: false, text: 'false' },
      ]);
    case 1:
    case 2: {
      const v =
        r.next() < 0.6 ? r.pick(INTEGER_EDGES) : BigInt(r.u32()) * BigInt(r.u32()) * (r.next() < 0.5 ? -1n : 1n);
      const value = v >= I64_MIN && v <= U64_MAX ? v : new JsonDouble(Number(v));
      return { value, text: v.toString() };
    }
    case 3: {
      const v = r.pick(OUT_OF_RANGE);
      return { value: new JsonDouble(Number(v)), text: v.toString() };
    }
    case 4:
    case 5: {
      const x = randomDouble(r);
      return { value: new JsonDouble(x), text: doubleLiteral(x, r) };
    }
    case 6: {
      const s = randomString(r);
      return { value: s, text: stringLiteral(s, r) };
    }
    case 7: {
      const items = Array.from({ length: r.int(6) }, () => generate(r, depth + 1));
      return {
        value: items.map((i) => i.value),
        text: `[${space(r)}${items.map((i) => i.text).join(`${space(r)},${space(r)}`)}${space(r)}]`,
      };
    }
    default: {
      const members = new Map<string, Generated>();
      const base = randomKey(r);
      for (let n = r.int(7); n > 0; n--) {
        // Often a variant of one key: other case, a prefix, a longer key.
        const k =
          r.next() < 0.4
            ? r.pick([
                base.toUpperCase(),
                base.toLowerCase(),
                [...base].slice(0, -1).join(''),
                base + randomKey(r),
                base,
              ])
            : randomKey(r);
        members.set(k, generate(r, depth + 1));
      }
      const entries = [...members.entries()];
      for (let i = entries.length - 1; i > 0; i--) {
        const j = r.int(i + 1);
        [entries[i], entries[j]] = [entries[j], entries[i]];
      }
      const parts: string[] = [];
      const value: Record<string, CanonicalValue> = {};
      for (const [k, g] of entries) {
        // Now and then the text names the member twice; the later value stays.
        if (r.next() < 0.1) parts.push(`${stringLiteral(k, r)}:${generate(r, depth + 1).text}`);
        parts.push(`${stringLiteral(k, r)}${space(r)}:${space(r)}${g.text}`);
        Object.defineProperty(value, k, { value: g.value, enumerable: true });
      }
      return { value, text: `{${space(r)}${parts.join(`${space(r)},${space(r)}`)}${space(r)}}` };
    }
  }
}

// A value built the way a page builds one: plain numbers, no markers.
function pageValue(r: Rng, depth: number): unknown {
  switch (depth >= 5 ? r.int(4) : r.int(6)) {
    case 0:
      return r.pick([null, true, false, randomString(r)]);
    case 1:
      return r.pick([
        r.int(1e6),
        -r.int(1e6),
        Number.MAX_SAFE_INTEGER,
        2 ** 63,
        2 ** 64,
        -(2 ** 63),
        2 ** 64 - 2048,
        1e21,
        1e20,
        123456789012345680000,
      ]);
    case 2:
    case 3:
      return randomDouble(r);
    case 4:
      return Array.from({ length: r.int(5) }, () => pageValue(r, depth + 1));
    default: {
      const o: Record<string, unknown> = {};
      for (let n = r.int(6); n > 0; n--) o[randomKey(r)] = pageValue(r, depth + 1);
      return o;
    }
  }
}

// A chain of objects and arrays `levels` deep around one value.
function nested(levels: number): string {
  let text = '"core"';
  for (let i = 0; i < levels; i++) text = i % 2 ? `[${text}]` : `{"Lv${i}":${text},"lv${i}":${i}}`;
  return text;
}

function runNative(lines: string[]): Buffer[] {
  const program = process.env.MORV_CANONICAL_JSON_LINES;
  if (!program) throw new Error('MORV_CANONICAL_JSON_LINES names the native program');
  const done = spawnSync(program, {
    input: Buffer.from(lines.map((l) => `${l}\n`).join(''), 'utf8'),
    maxBuffer: 1 << 30,
  });
  if (done.status !== 0) throw new Error(`native program failed: ${done.status} ${done.stderr}`);
  const out: Buffer[] = [];
  let start = 0;
  for (let i = 0; i < done.stdout.length; i++) {
    if (done.stdout[i] === 0x0a) {
      out.push(done.stdout.subarray(start, i));
      start = i + 1;
    }
  }
  return out;
}

interface Expected {
  text: string;
  stable: string;
  legacy: string;
}

function compare(cases: Expected[]) {
  const native = runNative(cases.map((c) => c.text));
  expect(native.length).toBe(cases.length * 4);
  let mismatches = 0;
  cases.forEach((c, i) => {
    const [stable, legacy, stableRoot, legacyRoot] = native.slice(4 * i, 4 * i + 4);
    const want = [c.stable, c.legacy, null, null];
    const ok = [
      stable.equals(Buffer.from(c.stable, 'utf8')),
      legacy.equals(Buffer.from(c.legacy, 'utf8')),
      stableRoot.toString('latin1') === stableValueRoot(parseJsonKeepingKinds(c.text)),
      legacyRoot.toString('latin1') === legacyLocaleValueRoot(parseJsonKeepingKinds(c.text)),
    ];
    if (ok.every(Boolean)) return;
    if (mismatches++ < 5) {
      expect.soft({ input: c.text, native: [stable.toString('utf8'), legacy.toString('utf8')] }).toEqual({
        input: c.text,
        native: want.slice(0, 2),
      });
      expect.soft(ok).toEqual([true, true, true, true]);
    }
  });
  expect(mismatches).toBe(0);
}

describe('the canonical encoders of the interface and the native side', () => {
  it('write every generated value alike, and the interface reads each text back to the value it wrote', () => {
    const r = generator(0x6d6f7276);
    const cases: Expected[] = [];
    for (let i = 0; i < 4000; i++) {
      const g = generate(r, 0);
      const stable = stableValueJson(g.value);
      expect(stableValueJson(parseJsonKeepingKinds(g.text))).toBe(stable);
      cases.push({ text: g.text, stable, legacy: legacyLocaleValueJson(g.value) });
    }
    // The edges the generator is there for did occur.
    const all = cases.map((c) => c.stable).join('\n');
    for (const needle of [
      '18446744073709551615',
      '-9223372036854775808',
      '1.8446744073709552e+19',
      'e-32',
      'e+30',
      '-0.0',
      '.0,',
      '"\\u001f',
      '😀',
    ])
      expect(all).toContain(needle);
    expect(cases.filter((c) => c.stable !== c.legacy).length).toBeGreaterThan(300);
    compare(cases);
  }, 120_000);

  it('write values built with plain numbers as the command channel sends them', () => {
    const r = generator(24);
    const cases: Expected[] = [];
    for (let i = 0; i < 1500; i++) {
      const v = pageValue(r, 0) as CanonicalValue;
      cases.push({ text: JSON.stringify(v), stable: stableValueJson(v), legacy: legacyLocaleValueJson(v) });
    }
    compare(cases);
  }, 120_000);

  it('accept 64 levels of nesting and refuse 65 alike', () => {
    const deepest = nested(64);
    compare([
      {
        text: deepest,
        stable: stableValueJson(parseJsonKeepingKinds(deepest)),
        legacy: legacyLocaleValueJson(parseJsonKeepingKinds(deepest)),
      },
    ]);
    expect(() => parseJsonKeepingKinds(nested(65))).toThrow(/nesting deeper than 64/);
    expect(runNative([nested(65)])[0].toString('utf8')).toMatch(/^!.*nesting deeper than 64/);
  });
});
