import { describe, expect, it } from 'vitest';
import intents from '../../../src/lib/tests/fixtures/liquid/intents.json';
import cases from '../../../vault/tests/fixtures/canonical_json_cases.json';
import {
  JsonDouble,
  doubleText,
  legacyLocaleValueJson,
  legacyLocaleValueRoot,
  parseJsonKeepingKinds,
  stableValueJson,
  stableValueRoot,
  textRoot,
  type CanonicalValue,
} from './canonicalJson';

interface Case {
  case: string;
  input: string;
  stable: string;
  legacy_locale: string;
  stable_root?: string;
  legacy_locale_root?: string;
}

// The same table the native writer is held to (vault/tests/canonical_json_test.cpp).
describe('the table of canonical cases', () => {
  it.each((cases as Case[]).map((c) => [c.case, c] as const))('%s', (_name, c) => {
    const v = parseJsonKeepingKinds(c.input);
    expect(stableValueJson(v)).toBe(c.stable);
    expect(legacyLocaleValueJson(v)).toBe(c.legacy_locale);
    if (c.stable_root) {
      expect(stableValueRoot(v)).toBe(c.stable_root);
      expect(legacyLocaleValueRoot(v)).toBe(c.legacy_locale_root);
    }
  });
});

describe('values the page builds', () => {
  it.each<[string, CanonicalValue, string]>([
    ['a whole number is the integer JSON.stringify sends', 24, '24'],
    ['a marked double keeps its point', new JsonDouble(24), '24.0'],
    ['a fraction is a double', 1.5, '1.5'],
    ['minus zero is sent as 0', -0, '0'],
    // JSON.stringify writes large whole numbers with their shortest digits
    // and zeros; the native reader classifies that literal.
    ['2^63 is sent as 9223372036854776000, an unsigned integer', 2 ** 63, '9223372036854776000'],
    ['2^64-2048 is sent as 18446744073709550000, an unsigned integer', 2 ** 64 - 2048, '18446744073709550000'],
    ['2^64 is beyond every integer: a double', 2 ** 64, '1.8446744073709552e+19'],
    ['1e21 is written by JSON.stringify in exponent form: a double', 1e21, '1e+21'],
    [
      '-2^63 is sent as -9223372036854776000, below every signed integer: a double',
      -(2 ** 63),
      '-9.223372036854776e+18',
    ],
    ['-2^53 is a signed integer', -(2 ** 53), '-9007199254740992'],
    ['a bigint past 64 bits is a double', 2n ** 64n, '1.8446744073709552e+19'],
    ['an exact bigint keeps its digits', 9007199254740993n, '9007199254740993'],
    ['members holding undefined are left out', { b: undefined, a: 1 } as CanonicalValue, '{"a":1}'],
    ['undefined array elements are null', [undefined, 1] as unknown as CanonicalValue, '[null,1]'],
    ['a member named __proto__ is a member', JSON.parse('{"__proto__":1}') as CanonicalValue, '{"__proto__":1}'],
  ])('%s', (_name, v, text) => {
    expect(stableValueJson(v)).toBe(text);
  });

  it('agrees with what the page sends whenever the value holds no marked double', () => {
    const v = { b: [1, 2.5, -3, 1e-7, 'x\u2028'], A: { z: null, y: true }, n: 2 ** 53 + 2 };
    // The native side reads JSON.stringify's text; reading it back here with
    // the kinds kept gives the same canonical text.
    expect(stableValueJson(parseJsonKeepingKinds(JSON.stringify(v)))).toBe(stableValueJson(v));
  });
});

describe('doubleText', () => {
  it('switches form at the edges of the positional range', () => {
    expect(doubleText(9.999999999999999e-6)).toBe('9.999999999999999e-6');
    expect(doubleText(1e-5)).toBe('0.00001');
    expect(doubleText(9.999999999999998e15)).toBe('9999999999999998.0');
    expect(doubleText(1e16)).toBe('1e+16');
    expect(doubleText(-1e-6)).toBe('-1e-6');
  });
});

describe('parseJsonKeepingKinds', () => {
  it('keeps integers that fit 64 bits as bigints and makes every other number a double', () => {
    expect(parseJsonKeepingKinds('[1,-1,18446744073709551615,18446744073709551616,1.0,1e0]')).toEqual([
      1n,
      -1n,
      18446744073709551615n,
      new JsonDouble(18446744073709551616),
      new JsonDouble(1),
      new JsonDouble(1),
    ]);
  });

  it.each([
    ['', 'nothing'],
    ['{"a":1,}', 'a trailing comma'],
    ['01', 'a leading zero'],
    ['[1] x', 'trailing content'],
    ['"\\ud800"', 'a lone high surrogate'],
    ['"\\udc00x"', 'a lone low surrogate'],
    ['"a\tb"', 'a raw control character'],
    ['"\\x"', 'an unknown escape'],
    ['\ufeff{}', 'a byte-order mark'],
    ['['.repeat(65) + ']'.repeat(65), 'nesting deeper than 64 levels'],
  ])('refuses %j (%s)', (text) => {
    expect(() => parseJsonKeepingKinds(text)).toThrow(SyntaxError);
  });

  it('accepts 64 levels of nesting', () => {
    expect(stableValueJson(parseJsonKeepingKinds('['.repeat(64) + ']'.repeat(64)))).toBe(
      '['.repeat(64) + ']'.repeat(64),
    );
  });
});

describe('roots', () => {
  it('are 64 lower-case hex digits of SHA-256 over the UTF-8 text', () => {
    expect(textRoot('')).toBe('e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
    expect(textRoot('é')).toBe('4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c');
  });
});

// The intents the native submission tests sign carry the roots written here.
describe('the liquid intents of the native tests', () => {
  it.each([
    ['bond', intents.bond, intents.bond_canonical],
    ['lp', intents.lp, intents.lp_canonical],
  ])('%s: roots and body text of this encoder', (_kind, intent, canonical) => {
    expect(stableValueRoot(intent.message.packet)).toBe(intent.packetRoot);
    expect(stableValueRoot(intent.message)).toBe(intent.messageRoot);
    expect(legacyLocaleValueRoot(intent.message.packet)).not.toBe(intent.packetRoot);
    expect(stableValueJson(intent)).toBe(canonical);
  });
});
