import { describe, expect, it } from 'vitest';
import { isMobileAgent, swipeTarget, visibleTabs } from './tabs';
import { isNewerVersion } from './version';

describe('isNewerVersion', () => {
  it.each([
    ['1.2.10', '1.2.9', true],
    ['1.3', '1.3.0', false],
    ['1.2.2', '1.2.2', false],
    ['1.2.2', '1.2.10', false],
    ['v1.3.0', '1.2.2', false],
    ['2.0.0-beta', '1.9.9', true],
    [' 1.2.3 ', '1.2.2', true],
    ['garbage', '0.0.0', false],
  ])('isNewerVersion(%s, %s) = %s', (a, b, want) => {
    expect(isNewerVersion(a, b)).toBe(want);
  });
});

describe('swipeTarget', () => {
  it.each([
    ['wallet', -59, 0, undefined],
    ['wallet', -80, 60, undefined],
    ['wallet', -100, 60, 'rewards'],
    ['wallet', 100, 0, 'portfolio'],
    ['vaults', -200, 0, undefined],
    ['portfolio', 200, 0, undefined],
    ['portfolio', -60, 40, 'wallet'],
    ['fundcash', -200, 0, undefined],
    ['mine', 200, 0, undefined],
    ['provider', -200, 0, undefined],
    ['policy', 200, 0, undefined],
  ] as const)('on %s with dx %i, dy %i goes to %s', (tab, dx, dy, want) => {
    expect(swipeTarget(tab, dx, dy)).toBe(want);
  });
});

describe('tabs', () => {
  it('shows ten tabs in the native window and eight outside it', () => {
    expect(visibleTabs(true).map((t) => t.label)).toEqual([
      'Portfolio',
      'Wallet',
      'Rewards',
      'Staking',
      'Validators',
      'Vaults',
      'Fund',
      'Mine',
      'Provider',
      'Policy',
    ]);
    expect(visibleTabs(false).map((t) => t.key)).not.toContain('provider');
    expect(visibleTabs(false)).toHaveLength(8);
  });

  it.each([
    ['Mozilla/5.0 (Linux; Android 14)', true],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', true],
    ['Mozilla/5.0 (IPAD)', true],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', false],
  ])('isMobileAgent(%s) = %s', (ua, want) => {
    expect(isMobileAgent(ua)).toBe(want);
  });
});
