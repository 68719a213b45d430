import { afterEach, describe, expect, it } from 'vitest';
import { readVaultSnapshot } from './session';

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
    ['locked', { vault_status: true, device_can_sign: true, vault_unlocked: false }, 'locked', '', ['vault_status', 'device_can_sign', 'vault_unlocked']],
    [
      'unlocked',
      { vault_status: true, device_can_sign: true, vault_unlocked: true, account_address: 'morv1me', accounts_list: ACCOUNTS },
      'unlocked',
      'morv1me',
      ['vault_status', 'device_can_sign', 'vault_unlocked', 'account_address', 'accounts_list'],
    ],
    [
      'unlocked but the address fails',
      { vault_status: true, device_can_sign: true, vault_unlocked: true, account_address: new Error('vault is locked') },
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
    bridge({ vault_status: true, device_can_sign: true, vault_unlocked: true, account_address: 'morv1me', accounts_list: new Error('x') });
    expect(await readVaultSnapshot()).toMatchObject({ state: 'unlocked', accounts: [], activeIndex: 0 });
  });
});
