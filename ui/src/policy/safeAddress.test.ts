import { bech32 } from '@scure/base';
import { describe, expect, it } from 'vitest';
import { badSafeField, saveErrorText } from './safeAddress';

const cosmos = (bytes: number) => bech32.encode('cosmos', bech32.toWords(new Uint8Array(bytes).fill(3)));
const ETH = '0x' + 'Ab'.repeat(20);

describe('badSafeField', () => {
  it.each([
    ['both valid', cosmos(20), ETH, ''],
    ['only Ethereum', '', ETH, ''],
    ['a 32-byte Cosmos id', cosmos(32), ETH, /^Cosmos safe: /],
    ['Cosmos text that is not bech32', 'cosmos1nope', '', /^Cosmos safe: /],
    ['39 hex digits', cosmos(20), '0x' + 'a'.repeat(39), /^Ethereum safe: /],
    ['a letter beyond f', '', '0x' + 'g'.repeat(40), /^Ethereum safe: /],
  ])('%s', (_, c, e, want) => {
    if (typeof want === 'string') expect(badSafeField(c, e)).toBe(want);
    else expect(badSafeField(c, e)).toMatch(want);
  });
});

describe('saveErrorText', () => {
  it.each([
    [
      'address encoding failed',
      'Safe address not saved: address encoding failed — check the Cosmos and Ethereum safe fields.',
    ],
    ['wrong password', 'Safe address not saved: wrong password'],
    ['', 'could not save the safe address'],
  ])('%j', (text, want) => {
    expect(saveErrorText(text)).toBe(want);
  });
});
