import { describe, expect, it } from 'vitest';
import { formatUnits } from './format';

describe('formatUnits', () => {
  it.each([
    ['1234567890', 6, '1,234.56789'],
    ['5', 6, '0.000005'],
    ['1000000', 6, '1'],
    ['-2500000', 6, '-2.5'],
    ['1234', 0, '1,234'],
    ['2000000000000000', 18, '0.002'],
    ['0', 6, '0'],
    ['123456789012345678901234567890', 18, '123,456,789,012.34567890123456789'],
    ['999999999999999999', 18, '0.999999999999999999'],
  ])('formatUnits(%s, %i) = %s, never rounded', (amount, decimals, want) => {
    expect(formatUnits(amount, decimals)).toBe(want);
  });
});
