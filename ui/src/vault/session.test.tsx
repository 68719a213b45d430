import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  allAccountsOf,
  loadAccounts,
  readAllAccounts,
  readUnlockedSnapshot,
  readVaultSnapshot,
  type VaultSession,
} from './session';
import { useVaultKeepAlive } from './useVaultKeepAlive';
import { useVaultSession } from './useVaultSession';

type Reply = unknown | Error;
function bridge(replies: Record<string, Reply>) {
  const sent: string[] = [];
  (window as any).__MORV_IPC__ = {
    invoke: async (cmd: string) => {
      sent.push(cmd);
      const r = replies[cmd];
      if (r instanceof Error) throw r.message;
      return r;
    },
  };
  return sent;
}
afterEach(() => delete (window as any).__MORV_IPC__);

const ACCOUNTS = [
  { index: 0, label: 'Account 1', morv_address: 'morv1a', eth_address: null, active: false, hidden: false },
  { index: 3, label: 'Account 4', morv_address: 'morv1d', eth_address: null, active: true, hidden: true },
];

describe('readVaultSnapshot', () => {
  it.each<[string, Record<string, Reply>, string, string, string[]]>([
    ['no vault', { vault_status: false }, 'absent', '', ['vault_status']],
    ['vault status unreadable', { vault_status: new Error('x') }, 'checking', '', ['vault_status']],
    [
      'view-only device',
      { vault_status: true, device_can_sign: false, view_address: 'morv1view', accounts_list: ACCOUNTS },
      'view-only',
      'morv1view',
      ['vault_status', 'device_can_sign', 'view_address', 'accounts_list'],
    ],
    [
      'view-only whose saved address fails goes on to the unlock test',
      { vault_status: true, device_can_sign: false, view_address: new Error('x'), vault_unlocked: false },
      'locked',
      '',
      ['vault_status', 'device_can_sign', 'view_address', 'vault_unlocked'],
    ],
    [
      'locked',
      { vault_status: true, device_can_sign: true, vault_unlocked: false },
      'locked',
      '',
      ['vault_status', 'device_can_sign', 'vault_unlocked'],
    ],
    [
      'unlocked',
      {
        vault_status: true,
        device_can_sign: true,
        vault_unlocked: true,
        account_address: 'morv1me',
        accounts_list: ACCOUNTS,
      },
      'unlocked',
      'morv1me',
      ['vault_status', 'device_can_sign', 'vault_unlocked', 'account_address', 'accounts_list'],
    ],
    [
      'unlocked but the address fails',
      {
        vault_status: true,
        device_can_sign: true,
        vault_unlocked: true,
        account_address: new Error('vault is locked'),
      },
      'locked',
      '',
      ['vault_status', 'device_can_sign', 'vault_unlocked', 'account_address'],
    ],
  ])('%s', async (_name, replies, state, address, order) => {
    const sent = bridge(replies);
    const snap = await readVaultSnapshot();
    expect(snap.state).toBe(state);
    expect(snap.address).toBe(address);
    expect(sent).toEqual(order);
    if (replies.accounts_list) expect(snap.activeIndex).toBe(3);
  });

  it('reports unlocked and calls nothing outside the native window', async () => {
    expect((await readVaultSnapshot()).state).toBe('unlocked');
  });

  it('gives an empty list when the accounts cannot be read', async () => {
    bridge({
      vault_status: true,
      device_can_sign: true,
      vault_unlocked: true,
      account_address: 'morv1me',
      accounts_list: new Error('x'),
    });
    expect(await readVaultSnapshot()).toMatchObject({ state: 'unlocked', accounts: [], activeIndex: 0 });
  });
});

describe('readUnlockedSnapshot', () => {
  const asked = ['device_can_sign', 'account_address', 'accounts_list'];
  it.each<[string, Record<string, Reply>, string | null]>([
    ['an open vault', { device_can_sign: true, account_address: 'morv1me', accounts_list: ACCOUNTS }, 'morv1me'],
    [
      'an unreadable device check goes on, as the whole read does',
      { device_can_sign: new Error('x'), account_address: 'morv1me', accounts_list: ACCOUNTS },
      'morv1me',
    ],
    [
      'a device that cannot sign',
      { device_can_sign: false, account_address: 'morv1me', accounts_list: ACCOUNTS },
      null,
    ],
    [
      'an address that does not come (locked, or the unlock failed)',
      { device_can_sign: true, account_address: new Error('vault is locked'), accounts_list: ACCOUNTS },
      null,
    ],
  ])('%s', async (_name, replies, address) => {
    const sent = bridge(replies);
    const reading = readUnlockedSnapshot();
    expect(sent).toEqual(asked); // all asked before any answer
    const snap = await reading;
    expect(sent).toEqual(asked);
    if (address === null) expect(snap).toBeNull();
    else expect(snap).toMatchObject({ state: 'unlocked', address, activeIndex: 3 });
  });
});

describe('the accounts read', () => {
  const list = (n: number, active: number) =>
    Array.from({ length: n }, (_, i) => ({
      index: i,
      label: `Account ${i + 1}`,
      morv_address: `morv1${i}`,
      eth_address: null,
      active: i === active,
      hidden: false,
    }));
  // accounts_list as the native side answers it, each call's arguments kept.
  function lists(all: ReturnType<typeof list>) {
    const asked: unknown[] = [];
    (window as any).__MORV_IPC__ = {
      invoke: async (cmd: string, args: { from?: number; size?: number }) => {
        if (cmd !== 'accounts_list') throw `unexpected ${cmd}`;
        asked.push(args);
        if (args.from !== undefined)
          return all.slice(args.from, args.size === undefined ? undefined : args.from + args.size);
        const at = Math.max(
          0,
          all.findIndex((a) => a.active),
        );
        const size = Math.min(args.size ?? all.length, all.length);
        const start = Math.min(Math.max(0, at - (size >> 1)), all.length - size);
        return all.slice(start, start + size);
      },
    };
    return asked;
  }

  it('the header asks for the 101 around the active account, whatever their number', async () => {
    const asked = lists(list(10_000, 5000));
    const { accounts, activeIndex } = await loadAccounts();
    expect(asked).toEqual([{ size: 101 }]);
    expect([accounts.length, accounts[0].index, accounts[100].index, activeIndex]).toEqual([101, 4950, 5050, 5000]);
  });

  it.each([0, 1, 999, 1000, 1001, 2500])('every one of %i accounts is read in slices of 1,000, in order', async (n) => {
    const all = list(n, 0);
    const asked = lists(all);
    expect(await readAllAccounts()).toEqual(all);
    expect(asked).toEqual(Array.from({ length: Math.floor(n / 1000) + 1 }, (_, k) => ({ from: 1000 * k, size: 1000 })));
  });

  it('a session holding 100 accounts at most holds them all; one of 101 reads them', async () => {
    const asked = lists(list(2000, 0));
    const few = list(100, 3);
    expect(await allAccountsOf({ accounts: few })).toBe(few);
    expect(asked).toEqual([]);
    expect(await allAccountsOf({ accounts: list(101, 3) })).toHaveLength(2000);
    expect(asked).toEqual([
      { from: 0, size: 1000 },
      { from: 1000, size: 1000 },
      { from: 2000, size: 1000 },
    ]);
  });
});

describe('useVaultSession and useVaultKeepAlive', () => {
  let host: HTMLElement;
  let current: VaultSession;
  function Probe({ keepAlive = false }: { keepAlive?: boolean }) {
    current = useVaultSession();
    if (keepAlive) useVaultKeepAlive(current);
    return null;
  }
  const settle = () =>
    act(async () => {
      for (let i = 0; i < 5; i++) await Promise.resolve();
    });
  const UNLOCKED = {
    vault_status: true,
    device_can_sign: true,
    vault_unlocked: true,
    account_address: 'morv1me',
    accounts_list: ACCOUNTS,
  };

  beforeEach(() => {
    host = document.createElement('div');
  });
  afterEach(() => {
    render(null, host);
    vi.useRealTimers();
  });

  async function mount(replies: Record<string, Reply>, keepAlive = false) {
    const sent = bridge(replies);
    await act(async () => render(<Probe keepAlive={keepAlive} />, host));
    await settle();
    return sent;
  }

  it('refreshes once on mount into the native state', async () => {
    const sent = await mount(UNLOCKED);
    expect(current).toMatchObject({ state: 'unlocked', address: 'morv1me', activeIndex: 3 });
    expect(sent.filter((c) => c === 'vault_status')).toHaveLength(1);
  });

  it('lock ends "locked" with nothing held even when vault_lock fails, and passes the failure on', async () => {
    await mount({ ...UNLOCKED, vault_lock: new Error('io') });
    let failure: unknown;
    await act(async () => {
      await current.lock().catch((e) => (failure = e));
    });
    expect(failure).toBe('io');
    expect(current).toMatchObject({ state: 'locked', address: '', accounts: [], activeIndex: 0 });
  });

  it('addAccount returns the new inactive account and leaves the active index', async () => {
    const added = {
      index: 4,
      label: 'Account 5',
      morv_address: 'morv1e',
      eth_address: null,
      active: false,
      hidden: false,
    };
    const sent = await mount({ ...UNLOCKED, account_add: added });
    let got: unknown;
    await act(async () => {
      got = await current.addAccount('');
    });
    expect(got).toEqual(added);
    expect(current.activeIndex).toBe(3);
    expect(sent.slice(-2)).toEqual(['account_add', 'accounts_list']);
  });

  it.each<[string, Record<string, Reply>, Record<string, Reply>, string[], Partial<VaultSession>]>([
    [
      'unlocked: the new address only, the list kept with the new active mark',
      UNLOCKED,
      { account_select: null, account_address: 'morv1a' },
      ['account_select', 'account_address'],
      { state: 'unlocked', address: 'morv1a', activeIndex: 0 },
    ],
    [
      'view-only: the saved address of the new account',
      { vault_status: true, device_can_sign: false, view_address: 'morv1view', accounts_list: ACCOUNTS },
      { account_select: null, view_address: 'morv1a' },
      ['account_select', 'view_address'],
      { state: 'view-only', address: 'morv1a', activeIndex: 0 },
    ],
    [
      'the address fails (locked meanwhile): everything is read again',
      UNLOCKED,
      { account_select: null, account_address: new Error('vault is locked'), vault_unlocked: false },
      ['account_select', 'account_address', 'vault_status', 'device_can_sign', 'vault_unlocked'],
      { state: 'locked', address: '', accounts: [] },
    ],
  ])('selectAccount, %s', async (_name, start, after, order, expected) => {
    const replies = { ...start };
    const sent = await mount(replies);
    const listBefore = current.accounts;
    Object.assign(replies, after);
    const before = sent.length;
    await act(async () => current.selectAccount(0));
    expect(sent.slice(before)).toEqual(order);
    expect(current).toMatchObject(expected);
    if (current.accounts.length) {
      expect(current.accounts.map((a) => [a.index, a.active])).toEqual([
        [0, true],
        [3, false],
      ]);
      expect(current.accounts.map((a) => a.label)).toEqual(listBefore.map((a) => a.label));
    }
  });

  it('a switch to an account the page does not list reads everything again', async () => {
    const sent = await mount({ ...UNLOCKED, account_select: null });
    const before = sent.length;
    await act(async () => current.selectAccount(7));
    expect(sent.slice(before)).toEqual([
      'account_select',
      'vault_status',
      'device_can_sign',
      'vault_unlocked',
      'account_address',
      'accounts_list',
    ]);
  });

  it('a refused switch reads nothing and changes nothing', async () => {
    const sent = await mount(UNLOCKED);
    (window as any).__MORV_IPC__.invoke = async (cmd: string) => {
      sent.push(cmd);
      throw 'account not found';
    };
    const mark = sent.length;
    await act(async () => {
      await expect(current.selectAccount(9)).rejects.toBe('account not found');
    });
    expect(sent.slice(mark)).toEqual(['account_select']);
    expect(current).toMatchObject({ state: 'unlocked', address: 'morv1me', activeIndex: 3 });
  });

  it('sends one keep-alive for two inputs 10 s apart and two for inputs 16 s apart', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    vi.setSystemTime(1_000_000);
    const sent = await mount(UNLOCKED, true);
    const keepAlives = () => sent.filter((c) => c === 'vault_keep_alive').length;
    window.dispatchEvent(new Event('keydown'));
    vi.setSystemTime(1_010_000);
    window.dispatchEvent(new Event('mousedown'));
    expect(keepAlives()).toBe(1);
    vi.setSystemTime(1_026_000);
    window.dispatchEvent(new Event('wheel'));
    expect(keepAlives()).toBe(2);
    window.dispatchEvent(new Event('touchstart'));
    expect(keepAlives()).toBe(2);
  });

  it('locks the page within 30 s of the native side locking, and stops once locked', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    const replies: Record<string, Reply> = { ...UNLOCKED, vault_lock: null };
    const sent = await mount(replies, true);
    await act(async () => {
      vi.advanceTimersByTime(30_000);
    });
    await settle();
    expect(current.state).toBe('unlocked');
    replies.vault_unlocked = false;
    await act(async () => {
      vi.advanceTimersByTime(30_000);
    });
    await settle();
    expect(current.state).toBe('locked');
    expect(sent.filter((c) => c === 'vault_lock')).toHaveLength(1);
    const checks = sent.filter((c) => c === 'vault_unlocked').length;
    await act(async () => {
      vi.advanceTimersByTime(90_000);
    });
    window.dispatchEvent(new Event('keydown'));
    expect(sent.filter((c) => c === 'vault_unlocked').length).toBe(checks);
    expect(sent).not.toContain('vault_keep_alive');
  });

  it('a check still in flight when the session leaves "unlocked" does not lock', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    const sent = await mount({ ...UNLOCKED, vault_lock: null }, true);
    let answer: (v: boolean) => void = () => undefined;
    const plain = (window as any).__MORV_IPC__.invoke;
    (window as any).__MORV_IPC__.invoke = (cmd: string, args: unknown) => {
      if (cmd !== 'vault_unlocked') return plain(cmd, args);
      sent.push(cmd);
      return new Promise<boolean>((ok) => (answer = ok));
    };
    await act(async () => {
      vi.advanceTimersByTime(30_000);
    });
    await act(async () => current.lock());
    const locks = sent.filter((c) => c === 'vault_lock').length;
    answer(false);
    await settle();
    expect(sent.filter((c) => c === 'vault_lock').length).toBe(locks);
  });
});
