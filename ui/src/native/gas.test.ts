import { afterEach, describe, expect, it, vi } from 'vitest';
import { gasFromSimulated, ibcTimeoutNs, positiveIntString } from './gas';

afterEach(() => {
  vi.useRealTimers();
});

describe('gas rules', () => {
  it.each<[string | number, number]>([
    [50000, 200000],
    [100000, 250000],
    [1000000, 2000000],
    [79999.6, 200000],
    [120000, 300000],
    [900000, 2000000],
    ['  120000 ', 300000],
    ['', 200000],
    ['lots', 200000],
    [-5000, 200000],
    [0, 200000],
    [Number.POSITIVE_INFINITY, 200000],
  ])('gasFromSimulated(%j) is %d', (used, want) => {
    expect(gasFromSimulated(used)).toBe(want);
  });

  it.each<[string, string | undefined]>([
    ['0', undefined],
    ['000', undefined],
    [' 0250 ', '0250'],
    ['1.5', undefined],
    ['-3', undefined],
    ['', undefined],
    ['12a', undefined],
    ['99999999999999999999999', '99999999999999999999999'],
  ])('positiveIntString(%j) is %j', (text, want) => {
    expect(positiveIntString(text)).toBe(want);
  });

  it('times out an IBC transfer exactly, in nanoseconds, from the injected time', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const now = 1_700_000_000_123;
    vi.setSystemTime(now);
    expect(ibcTimeoutNs()).toBe(((BigInt(now) + 600_000n) * 1_000_000n).toString());
    expect(ibcTimeoutNs()).toBe('1700000600123000000');
    expect(ibcTimeoutNs(30)).toBe('1700000030123000000');
  });
});
