export type TabKey =
  | 'portfolio'
  | 'wallet'
  | 'rewards'
  | 'staking'
  | 'validators'
  | 'vaults'
  | 'fundcash'
  | 'mine'
  | 'provider'
  | 'policy';

export interface TabDef {
  key: TabKey;
  label: string;
  nativeOnly: boolean;
}

export const TABS: readonly TabDef[] = [
  { key: 'portfolio', label: 'Portfolio', nativeOnly: false },
  { key: 'wallet', label: 'Wallet', nativeOnly: false },
  { key: 'rewards', label: 'Rewards', nativeOnly: false },
  { key: 'staking', label: 'Staking', nativeOnly: false },
  { key: 'validators', label: 'Validators', nativeOnly: false },
  { key: 'vaults', label: 'Vaults', nativeOnly: false },
  { key: 'fundcash', label: 'Fund', nativeOnly: false },
  { key: 'mine', label: 'Mine', nativeOnly: false },
  { key: 'provider', label: 'Provider', nativeOnly: true },
  { key: 'policy', label: 'Policy', nativeOnly: true },
];

export const SWIPE_TABS: readonly TabKey[] = ['portfolio', 'wallet', 'rewards', 'staking', 'validators', 'vaults'];

export function visibleTabs(native: boolean): TabDef[] {
  return TABS.filter((t) => native || !t.nativeOnly);
}

export function isMobileAgent(userAgent: string): boolean {
  return /android|iphone|ipad|ipod/i.test(userAgent);
}

/**
 * The tab a finished swipe leads to, or undefined when it does nothing:
 * at least 60 px sideways and 1.5 times the vertical travel, swipe tabs only,
 * no wrap-around at either end.
 */
export function swipeTarget(current: TabKey, dx: number, dy: number): TabKey | undefined {
  if (Math.abs(dx) < 60 || Math.abs(dx) < 1.5 * Math.abs(dy)) return undefined;
  const at = SWIPE_TABS.indexOf(current);
  if (at < 0) return undefined;
  const next = dx < 0 ? at + 1 : at - 1;
  return next >= 0 && next < SWIPE_TABS.length ? SWIPE_TABS[next] : undefined;
}
