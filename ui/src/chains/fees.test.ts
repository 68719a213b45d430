import { describe, expect, it } from 'vitest';
import { feeAmount, feeTokenChoices } from './fees';
import { chainById, type FeeToken } from './registry';

const core = chainById('morv')!;
const zidad = chainById('zidad')!;
const bridge = chainById('bridge-1')!;
const byGas: FeeToken = { denom: 'ufoo', displayDenom: 'FOO', gasPrice: '0.025' };
const other = { id: 'elsewhere' };

describe('fees', () => {
  it.each<[string, { id: string; zeroFee?: boolean }, FeeToken, number | string, string]>([
    ['the core flat fee', core, core.feeTokens[0], 200000, '2000'],
    ['the core minimum above the flat fee', core, core.feeTokens[0], 1200000, '3000'],
    ['the core minimum rounded up', core, { ...core.feeTokens[0], flatFee: '1' }, 400001, '1001'],
    ['the core minimum of a fractional gas', core, { ...core.feeTokens[0], flatFee: '1' }, 0.2, '1'],
    ['gas times price elsewhere', other, byGas, 200000, '5000'],
    ['the minimum of one unit elsewhere', other, byGas, 1, '1'],
    ['gas times price rounded up', other, byGas, 200001, '5001'],
    ['a zero-fee chain whatever the token', bridge, core.feeTokens[0], 200000, '0'],
    ['a flat fee of 18 decimals', zidad, zidad.feeTokens[7], 200000, '2000000000000000'],
    ['an exact gas text above 2^53 times price', other, byGas, '9007199254740993', '225179981368525'],
    [
      'an exact gas text above 2^53 at the core minimum',
      core,
      { ...core.feeTokens[0], flatFee: '1' },
      '9007199254740993',
      '22517998136853',
    ],
  ])('%s', (_name, chain, token, gas, want) => {
    expect(feeAmount(chain, token, gas)).toBe(want);
  });

  it.each<[string, { denom: string; amount: unknown }[], string[]]>([
    ['no balances: only the first token', [], ['ukelv']],
    [
      'held tokens in registry order',
      [
        { denom: zidad.feeTokens[3].denom, amount: '5' },
        { denom: zidad.feeTokens[1].denom, amount: '1' },
        { denom: 'ukelv', amount: '0' },
      ],
      ['ukelv', zidad.feeTokens[1].denom, zidad.feeTokens[3].denom],
    ],
    [
      'amounts that are zero or not integer texts are not held',
      [
        { denom: zidad.feeTokens[1].denom, amount: '0' },
        { denom: zidad.feeTokens[2].denom, amount: '1.5' },
        { denom: zidad.feeTokens[3].denom, amount: 'lots' },
      ],
      ['ukelv'],
    ],
    ['denoms that are not fee tokens are ignored', [{ denom: 'uother', amount: '9' }], ['ukelv']],
  ])('feeTokenChoices: %s', (_name, balances, want) => {
    expect(feeTokenChoices(zidad, balances).map((t) => t.denom)).toEqual(want);
  });
});
