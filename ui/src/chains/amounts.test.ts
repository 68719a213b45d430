import { describe, expect, it } from 'vitest';
import { amountAtLeast, canonicalIntegerString, parseAmount, toBaseUnits } from './amounts';

describe('typed amounts', () => {
  it.each<[string, number, string]>([
    [' 1.5 ', 6, '1500000'],
    ['0.000001', 6, '1'],
    ['1', 0, '1'],
    ['0', 6, '0'],
    ['007.25', 2, '725'],
    ['123456789012345678901234567890', 18, '123456789012345678901234567890000000000000000000'],
    ['1.000000000000000001', 18, '1000000000000000001'],
  ])('toBaseUnits(%j, %d) is %s', (text, decimals, want) => {
    expect(toBaseUnits(text, decimals)).toBe(want);
  });

  it.each<[string, number, string]>([
    ['1.2345678', 6, 'amount has more than 6 decimal places'],
    ['1.0', 0, 'amount has more than 0 decimal places'],
    ['1.', 6, 'invalid amount'],
    ['.5', 6, 'invalid amount'],
    ['1e6', 6, 'invalid amount'],
    ['-1', 6, 'invalid amount'],
    ['+1', 6, 'invalid amount'],
    ['1,000', 6, 'invalid amount'],
    ['', 6, 'invalid amount'],
    ['١', 0, 'invalid amount'],
  ])('toBaseUnits(%j, %d) throws %s', (text, decimals, message) => {
    expect(() => toBaseUnits(text, decimals)).toThrow(new Error(message));
  });

  it.each<[string, number, string | undefined]>([
    ['0', 6, undefined],
    ['0.000', 6, undefined],
    ['2.5', 6, '2500000'],
    ['1.2345678', 6, undefined],
    ['abc', 6, undefined],
  ])('parseAmount(%j, %d) is %j', (text, decimals, want) => {
    expect(parseAmount(text, decimals)).toBe(want);
  });

  it.each<[unknown, string | null]>([
    [null, null],
    [undefined, null],
    [' 42 ', '42'],
    ['-7', '-7'],
    ['007', '007'],
    ['1.0', null],
    ['', null],
    [12, '12'],
    [1.5, null],
    [Number.MAX_SAFE_INTEGER + 1, null],
    [Number.NaN, null],
    [10n, null],
    [{}, null],
  ])('canonicalIntegerString(%s) is %j', (value, want) => {
    expect(canonicalIntegerString(value)).toBe(want);
  });

  it.each<[unknown, unknown, boolean]>([
    ['10', '9', true],
    ['10', '10', true],
    ['99999999999999999999', '100000000000000000000', false],
    [5, ' 5 ', true],
    ['x', '1', false],
    ['1', null, false],
  ])('amountAtLeast(%j, %j) is %s', (a, b, want) => {
    expect(amountAtLeast(a, b)).toBe(want);
  });
});
