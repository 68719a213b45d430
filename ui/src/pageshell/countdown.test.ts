import { describe, expect, it } from 'vitest';
import { countdownText } from './countdown';

describe('countdownText', () => {
  it.each([
    [0, '0s'],
    [-5000, '0s'],
    [999, '0s'],
    [400, '0s'],
    [42_900, '42s'],
    [59_999, '59s'],
    [60_000, '1m 00s'],
    [245_000, '4m 05s'],
    [299_999, '4m 59s'],
    [3_600_000, '60m 00s'],
  ])('%i ms left reads %s', (ms, want) => expect(countdownText(ms)).toBe(want));
});
