// The vault session the shell gates on: which state the native vault is in,
// the active account, and the actions on it. Kept small and on its own so the
// custody screens can grow around it.
import { accountAddress, accountsList, deviceCanSign, vaultStatus, vaultUnlocked, viewAddress } from '../native/commands';
import { inNativeShell } from '../native/ipc';
import type { AccountView } from '../native/types';

export type VaultState = 'checking' | 'absent' | 'view-only' | 'locked' | 'unlocked';

export interface VaultSession {
  state: VaultState;
  address: string;
  activeIndex: number;
  accounts: AccountView[];
  refresh: () => Promise<void>;
  lock: () => Promise<void>;
  selectAccount: (index: number) => Promise<void>;
  addAccount: (label: string) => Promise<AccountView>;
}

export interface Snapshot {
  state: VaultState;
  address: string;
  accounts: AccountView[];
  activeIndex: number;
}

export const CORE_PREFIX = 'morv';
export const empty = (state: VaultState): Snapshot => ({ state, address: '', accounts: [], activeIndex: 0 });

export async function loadAccounts(): Promise<Pick<Snapshot, 'accounts' | 'activeIndex'>> {
  try {
    const accounts = await accountsList();
    const active = accounts.find((a) => a.active);
    return { accounts, activeIndex: active ? active.index : 0 };
  } catch {
    return { accounts: [], activeIndex: 0 };
  }
}

/** Reads the vault's state from the native side; never fails. */
export async function readVaultSnapshot(): Promise<Snapshot> {
  if (!inNativeShell()) return empty('unlocked');
  let exists: boolean;
  try {
    exists = await vaultStatus();
  } catch {
    return empty('checking');
  }
  if (!exists) return empty('absent');
  try {
    if ((await deviceCanSign()) === false) {
      const address = await viewAddress(CORE_PREFIX);
      return { state: 'view-only', address, ...(await loadAccounts()) };
    }
  } catch {
    /* an unreadable identity check goes on to the unlock test */
  }
  try {
    if (!(await vaultUnlocked())) return empty('locked');
    const address = await accountAddress(CORE_PREFIX);
    return { state: 'unlocked', address, ...(await loadAccounts()) };
  } catch {
    return empty('locked');
  }
}
