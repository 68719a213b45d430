import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  canForget,
  canImportKey,
  canReimport,
  canSeal,
  canUnlock,
  isImportableKey,
  isImportablePhrase,
  isValidKey,
  wordCount,
  type GateFields,
} from './rules';

const W12 = 'abandon '.repeat(11) + 'about';
const W24 = 'abandon '.repeat(23) + 'art';
const base: GateFields = {
  phrase: W12,
  key: 'ab'.repeat(32),
  password: 'eight ch',
  confirm: 'eight ch',
  backup: true,
  forget: 'FORGET',
  busy: false,
};

describe('button rules', () => {
  it.each<[string, Partial<GateFields>, boolean[]]>([
    // [seal, import key, unlock, re-import, forget]
    ['everything filled', {}, [true, true, true, true, true]],
    ['busy disables every button', { busy: true }, [false, false, false, false, false]],
    ['no backup tick stops only the seal', { backup: false }, [false, true, true, true, true]],
    ['11 words', { phrase: 'abandon '.repeat(10) + 'about' }, [false, true, true, false, true]],
    ['a 7-character password', { password: 'seven c', confirm: 'seven c' }, [false, false, true, false, true]],
    ['a one-character password still unlocks', { password: 'x', confirm: '' }, [false, false, true, false, true]],
    ['a mismatched confirmation', { confirm: 'eight cx' }, [false, false, true, false, true]],
    ['lower-case forget', { forget: 'forget' }, [true, true, true, true, false]],
    ['an invalid key', { key: 'ab'.repeat(31) }, [true, false, true, true, true]],
    ['an empty password', { password: '', confirm: '' }, [false, false, false, false, true]],
  ])('%s', (_name, change, want) => {
    const f = { ...base, ...change };
    expect([canSeal(f), canImportKey(f), canUnlock(f), canReimport(f), canForget(f)]).toEqual(want);
  });

  it('counts words between runs of white space', () => {
    expect(wordCount('  a \n b\t\tc  ')).toBe(3);
    expect(wordCount('   ')).toBe(0);
  });

  it.each([
    [`0x${'a'.repeat(64)}`, true],
    [`0X${'a'.repeat(64)}`, false],
    [`  ${'Ab'.repeat(32)}\n`, true],
    ['g'.repeat(64), false],
    ['a'.repeat(63), false],
    ['a'.repeat(66), false],
  ])('isValidKey(%j) = %s', (key, ok) => expect(isValidKey(key)).toBe(ok));
});

describe('isImportablePhrase', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ['a valid 12-word phrase', W12, true],
    ['a valid 24-word phrase', W24, true],
    ['blanks and line breaks around and between', `  ${W12.replace(/ /g, ' \n ')}\t`, true],
    ['a wrong checksum word', 'abandon '.repeat(12).trim(), false],
    ['a misspelt word', 'abandon '.repeat(11) + 'abuot', false],
    ['upper case (the list is lower case)', W12.toUpperCase(), false],
    ['13 words', `${W12} abandon`, false],
    ['empty', '', false],
    ['15 words (every length from 12 to 24 in steps of 3)', 'abandon '.repeat(14) + 'address', true],
  ])('%s', (_name, phrase, ok) => {
    expect(isImportablePhrase(phrase)).toBe(ok);
  });

  it("checks the checksum without the page's Web Crypto", () => {
    vi.stubGlobal('crypto', undefined);
    expect(globalThis.crypto).toBeUndefined();
    expect(isImportablePhrase(W24)).toBe(true);
    expect(isImportablePhrase('abandon '.repeat(24).trim())).toBe(false);
  });
});

describe('isImportableKey', () => {
  it.each([
    ['1'.repeat(64), true],
    [' 0x' + '0'.repeat(63) + '1 ', true],
    ['0'.repeat(64), false],
    ['fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140', true],
    ['fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141', false],
    ['f'.repeat(64), false],
    ['1'.repeat(63), false],
  ])('%s -> %s', (key, ok) => {
    expect(isImportableKey(key)).toBe(ok);
  });
});
