import { describe, expect, it } from 'vitest';
import { agoText, hueOf, shortenMiddle } from './format';
import { shortParty, timeAgo } from './history';

describe('text helpers', () => {
  it('shortens in the middle only past head + tail + 1', () => {
    const t23 = 'abcdefghijklmnopqrstuvw';
    expect(shortenMiddle(t23, 14, 8)).toBe(t23);
    expect(shortenMiddle(`${t23}x`, 14, 8)).toBe('abcdefghijklmn…qrstuvwx');
    expect(shortenMiddle('a'.repeat(17))).toBe('a'.repeat(17));
    expect(shortenMiddle('a'.repeat(18))).toBe(`${'a'.repeat(10)}…${'a'.repeat(6)}`);
  });

  it.each([
    ['', 0],
    ['a', 97],
    ['ab', 225],
  ])('hueOf(%j) = %d', (text, hue) => expect(hueOf(text)).toBe(hue));

  it.each([
    [2_400, 'now'],
    [2_600, '3s ago'],
    [89_000, '1m ago'],
    [90_000, '2m ago'],
    [3_599_000, '1h ago'],
    [-5_000, 'now'],
  ])('agoText after %d ms is %s', (ms, text) => expect(agoText(1_000_000, 1_000_000 + ms)).toBe(text));

  it('shortParty keeps 16 characters and shortens 17', () => {
    expect(shortParty('a'.repeat(16))).toBe('a'.repeat(16));
    expect(shortParty('abcdefghijklmnopq')).toBe('abcdefghi…mnopq');
  });

  it.each([
    [0, '0s ago'],
    [59, '59s ago'],
    [89 * 60, '1h ago'],
    [36 * 3600, '2d ago'],
    [-30, '0s ago'],
  ])('timeAgo %d s back is %s', (seconds, text) => {
    const now = Date.parse('2025-03-02T10:00:00Z');
    expect(timeAgo(new Date(now - seconds * 1000).toISOString(), now)).toBe(text);
  });

  it('timeAgo is empty without a readable time', () => {
    expect(timeAgo(undefined)).toBe('');
    expect(timeAgo('not a date')).toBe('');
  });
});
