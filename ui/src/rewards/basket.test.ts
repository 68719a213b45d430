import { describe, expect, it } from 'vitest';
import { chainById } from '../chains/registry';
import { basketFrom, ethText, isDust, signedEthText, splitDust } from './basket';

const core = chainById('morv')!;
const zidad = chainById('zidad')!;

describe('dust', () => {
  it.each<[string, number, boolean]>([
    ['500', 6, true],
    ['1000', 6, false],
    ['0', 3, true],
    ['1', 3, false],
    ['1', 0, false],
    ['12.5', 6, true],
  ])('%s at %d decimals is dust: %s', (amount, decimals, dust) => expect(isDust(amount, decimals)).toBe(dust));
});

describe('basket', () => {
  it('merges a token earned on two chains, sorts it first, and folds dust out', () => {
    const b = basketFrom([
      {
        chain: core,
        total: [
          { denom: 'umorv', amount: '2000000.9' },
          { denom: 'umorv', amount: '0.4' },
          { denom: '', amount: '9000' },
        ],
      },
      {
        chain: zidad,
        total: [
          { denom: 'ibc/ABC', amount: '0' },
          { denom: zidad.denom, amount: '5000000' },
          { denom: 'umorv', amount: '500' },
        ],
      },
      { chain: { ...zidad, name: 'Other' }, total: [{ denom: zidad.denom, amount: '1000000' }] },
    ]);
    expect(b.items.map((i) => [i.key, i.amount, i.chains])).toEqual([
      [`${zidad.displayDenom}:${zidad.decimals}`, 6000000n, ['Zidad', 'Other']],
      ['MORV:6', 2000000n, ['MORV Core']],
    ]);
    expect([b.dustCount, b.hasAny]).toEqual([1, true]);
  });
  it('nothing answered is nothing to show', () => expect(basketFrom([]).hasAny).toBe(false));
  it('names a chain whose reward total did not read, and adds nothing of it', () => {
    const b = basketFrom([
      { chain: core, total: null },
      { chain: zidad, total: [{ denom: zidad.denom, amount: '5000000' }] },
    ]);
    expect([b.items.map((i) => i.amount), b.unreadable, b.hasAny]).toEqual([[5000000n], ['MORV Core'], true]);
  });
  it('splits a chip row into shown and dust', () => {
    expect(
      splitDust(core, [
        { denom: 'umorv', amount: '500' },
        { denom: 'umorv', amount: '5000' },
      ]),
    ).toEqual({ shown: [{ denom: 'umorv', amount: '5000' }], dust: 1 });
  });
});

it.each<[bigint, string, string]>([
  [1_500_000_000_000_000_000n, '1.5', '+1.5'],
  [-1_000_000_000_000_000n, '0.001', '-0.001'],
  [1n, '0', '+0.000000000000000001'],
])('wei %s', (wei, text, signed) => {
  expect(ethText(wei)).toBe(text);
  expect(signedEthText(wei)).toBe(signed);
});
