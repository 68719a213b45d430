import { describe, expect, it } from 'vitest';
import {
  CUT6,
  EXACT,
  FIXED6,
  formatNumber,
  formatUnits,
  shortenMiddle,
  type NumberRule,
  type UnitsRule,
} from './format';

const HALF_UP6: UnitsRule = { places: 6, round: 'half-up', group: false };
const DENOM8: UnitsRule = { places: 8, group: false };
const TWO_53_PLUS_1 = '9007199254740993';
const HUGE = '123456789012345678901234567890';

describe('formatUnits', () => {
  // Each rule is what one display showed before the formatter was shared; the
  // expected texts are those displays' own outputs on the same inputs.
  it.each<[string | bigint, number, UnitsRule, string]>([
    // Grouped, every decimal (balances, fees, history).
    ['1234567890', 6, {}, '1,234.56789'],
    ['5', 6, {}, '0.000005'],
    ['1000000', 6, {}, '1'],
    ['-2500000', 6, {}, '-2.5'],
    ['1234', 0, {}, '1,234'],
    ['0', 6, {}, '0'],
    ['', 6, {}, '0'],
    [TWO_53_PLUS_1, 0, {}, '9,007,199,254,740,993'],
    [HUGE, 18, {}, '123,456,789,012.34567890123456789'],
    ['999999999999999999', 18, {}, '0.999999999999999999'],
    // Every decimal, no grouping (the text an amount field takes back; gwei).
    [1_234_500n, 6, EXACT, '1.2345'],
    ['1', 18, EXACT, '0.000000000000000001'],
    [HUGE, 18, EXACT, '123456789012.34567890123456789'],
    ['-1500000000000000000', 18, EXACT, '-1.5'],
    ['1000000001', 9, EXACT, '1.000000001'],
    // At most 6 decimals, cut (ETH and POL in the vault panels, the speed-up ceiling).
    [0n, 18, CUT6, '0'],
    [1n, 18, CUT6, '0'],
    [999_999_999_999n, 18, CUT6, '0'],
    [1_000_000_000_000n, 18, CUT6, '0.000001'],
    [999_999_999_999_999_999n, 18, CUT6, '0.999999'],
    [1_500_000_000_000_000_000n, 18, CUT6, '1.5'],
    [BigInt(TWO_53_PLUS_1), 18, CUT6, '0.009007'],
    [BigInt(HUGE), 18, CUT6, '123456789012.345678'],
    [-1n, 18, CUT6, '-0'],
    [-1_500_000_000_000_000_000n, 18, CUT6, '-1.5'],
    // Exactly 6 decimals, cut (what a gas payer or a vault holds).
    [0n, 18, FIXED6, '0.000000'],
    [999_999_999_999n, 18, FIXED6, '0.000000'],
    [1_500_000_000_000_000_000n, 18, FIXED6, '1.500000'],
    [BigInt(HUGE), 18, FIXED6, '123456789012.345678'],
    // Fixed places over any decimals (swap outputs): padded when places exceed decimals.
    ['4177738309606', 12, FIXED6, '4.177738'],
    ['5', 2, { ...FIXED6, places: 4 }, '0.0500'],
    ['5', 0, FIXED6, '5.000000'],
    ['123456789', 8, { ...FIXED6, places: 0 }, '1'],
    // At most 8 decimals, cut (claims).
    ['4177738309606', 12, DENOM8, '4.1777383'],
    ['11000000000000000', 18, DENOM8, '0.011'],
    // Rounding half away from zero, with the carry into the whole part.
    [499_999_999_999n, 18, HALF_UP6, '0'],
    [500_000_000_000n, 18, HALF_UP6, '0.000001'],
    [999_999_500_000_000_000n, 18, HALF_UP6, '1'],
    [-500_000_000_000n, 18, HALF_UP6, '-0.000001'],
    [BigInt(HUGE), 18, HALF_UP6, '123456789012.345679'],
    // Text that is not an integer.
    ['1.5', 6, {}, '1.5'],
    ['0x1f', 6, FIXED6, ''],
    ['abc', 18, { ...CUT6, otherwise: '?' }, '?'],
  ])('formatUnits(%s, %i, %j) = %s', (amount, decimals, rule, want) => {
    expect(formatUnits(amount, decimals, rule)).toBe(want);
  });
});

describe('formatNumber', () => {
  // The texts an English web view's own formatting gives; the wallet gives
  // them in every web view, whatever its locale data.
  it.each<[number, NumberRule, string]>([
    [1834567.12, { min: 2, max: 2 }, '1,834,567.12'],
    [1234.5, { min: 2, max: 2 }, '1,234.50'],
    [1234567, {}, '1,234,567'],
    [999, {}, '999'],
    [0, { min: 2, max: 2 }, '0.00'],
    [1.005, { max: 2 }, '1.01'],
    [0.125, { max: 2 }, '0.13'],
    [-0.125, { max: 2 }, '-0.13'],
    [-1234.567, { max: 2 }, '-1,234.57'],
    [9.9999, { max: 3 }, '10'],
    [999.9999, { min: 2, max: 2 }, '1,000.00'],
    [0.00001234567, { max: 6 }, '0.000012'],
    [0.0000004, { max: 6 }, '0'],
    [1e21, { max: 2 }, '1,000,000,000,000,000,000,000'],
    [0.000004567, { significant: 2 }, '0.0000046'],
    [0.0000000012, { significant: 2 }, '0.0000000012'],
    [12345, { significant: 2 }, '12,000'],
    [1e300, { scientific: true, max: 3 }, '1E300'],
    [-2.5e18, { scientific: true, max: 3 }, '-2.5E18'],
    [1.23456e15, { scientific: true, max: 3 }, '1.235E15'],
    [9.99996e15, { scientific: true, max: 3 }, '1E16'],
  ])('formatNumber(%j, %j) = %s', (value, rule, want) => {
    expect(formatNumber(value, rule)).toBe(want);
  });
});

describe('shortenMiddle', () => {
  const t23 = 'abcdefghijklmnopqrstuvw';
  it.each<[string, number, number, number | undefined, string]>([
    // Unchanged while shortening would save nothing (head + tail + 1).
    [t23, 14, 8, undefined, t23],
    [`${t23}x`, 14, 8, undefined, 'abcdefghijklmn…qrstuvwx'],
    ['0x' + 'ab'.repeat(20), 10, 8, undefined, '0xabababab…abababab'],
    ['a'.repeat(19), 10, 8, undefined, 'a'.repeat(19)],
    ['', 10, 8, undefined, ''],
    // A longer text kept whole where a screen says so.
    ['a'.repeat(16), 9, 5, 16, 'a'.repeat(16)],
    ['abcdefghijklmnopq', 9, 5, 16, 'abcdefghi…mnopq'],
  ])('shortenMiddle(%s, %i, %i, %j) = %s', (text, head, tail, whole, want) => {
    expect(shortenMiddle(text, head, tail, whole)).toBe(want);
  });
});
