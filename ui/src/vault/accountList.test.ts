import { describe, expect, it } from 'vitest';
import type { AccountView } from '../native/types';
import { listedAround } from './accountList';
import { matchAccounts } from './accountSearch';

const acct = (index: number, over: Partial<AccountView> = {}): AccountView => ({
  index,
  label: `Account ${index + 1}`,
  morv_address: `morv1${String(index).padStart(38, 'q')}`,
  eth_address: `0x${String(index).padStart(40, 'a')}`,
  active: false,
  hidden: false,
  ...over,
});
const many = (n: number) => Array.from({ length: n }, (_, i) => acct(i));

describe('the drop-down of a long list', () => {
  it.each<[string, number, number, number, [number, number]]>([
    // [case, accounts, active index, size, [first, last] index listed]
    ['every account when they fit', 5, 3, 5, [0, 4]],
    ['the active one in the middle', 1000, 500, 100, [450, 549]],
    ['from the start near it', 1000, 10, 100, [0, 99]],
    ['up to the end near it', 1000, 995, 100, [900, 999]],
    ['from the start when none is active', 1000, 5000, 100, [0, 99]],
    ['an odd size', 10, 5, 3, [4, 6]],
  ])('%s', (_what, n, active, size, [first, last]) => {
    const shown = listedAround(many(n), active, size);
    expect(shown.length).toBe(Math.min(n, size));
    expect([shown[0].index, shown[shown.length - 1].index]).toEqual([first, last]);
    expect(shown.every((a, i) => i === 0 || a.index === shown[i - 1].index + 1)).toBe(true);
  });

  it('follows list order, not index order', () => {
    const list = [acct(7), acct(2), acct(9), acct(4)];
    expect(listedAround(list, 9, 2).map((a) => a.index)).toEqual([2, 9]);
  });
});

describe('finding an account', () => {
  const list = [
    acct(0, { label: 'Savings' }),
    acct(1, { eth_address: null }),
    acct(2, { label: 'Old savings', hidden: true }),
    acct(41, { morv_address: 'morv1zzzyyyx', eth_address: '0xAbCdEf0000000000000000000000000000000001' }),
  ];
  it.each<[string, number[]]>([
    ['', [0, 1, 2, 41]],
    ['   ', [0, 1, 2, 41]],
    ['savings', [0, 2]],
    ['  SAVINGS ', [0, 2]],
    ['account 2', [1]],
    ['zzzy', [41]],
    ['0xabcdef', [41]],
    ['Account 42', [41]],
    ['nothing like it', []],
  ])('%j names %j', (text, want) => {
    expect(matchAccounts(list, text).map((a) => a.index)).toEqual(want);
  });
});
