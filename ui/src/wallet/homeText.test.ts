import { describe, expect, it } from 'vitest';
import { agoText, hueOf } from './homeText';
import { timeAgo } from './history';

describe('text helpers', () => {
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
