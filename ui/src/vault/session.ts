// The vault session the shell gates on: which state the native vault is in,
// the active account, and the actions on it. Kept small and on its own so the
// custody screens can grow around it.
import {
  accountAddress,
  accountsAround,
  accountsFrom,
  deviceCanSign,
  vaultStatus,
  vaultUnlocked,
  viewAddress,
} from '../native/commands';
import { inNativeShell } from '../native/ipc';
import type { AccountView } from '../native/types';
import { LISTED } from './accountList';

export type VaultState = 'checking' | 'absent' | 'view-only' | 'locked' | 'unlocked';

export interface VaultSession {
  state: VaultState;
  address: string;
  activeIndex: number;
  /** The accounts around the active one, as the header shows them (see loadAccounts). */
  accounts: AccountView[];
  /** Every account of the vault, read when a view shows them all. */
  listAll: () => Promise<AccountView[]>;
  /**
   * Reads the state again; right after an unlock the native side accepted,
   * `open` is the reading of the open vault (readUnlockedSnapshot), taken in
   * the same turn, so that the pages replace the gate in the very next frame.
   */
  refresh: (open?: Snapshot) => Promise<void>;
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

/**
 * The accounts the header shows: the ones around the active account, one
 * more than the drop-down holds, so that a list longer than the drop-down
 * shows in their number. Every account when there are no more; with
 * thousands, what is read and drawn at an unlock stays the same.
 */
export async function loadAccounts(): Promise<Pick<Snapshot, 'accounts' | 'activeIndex'>> {
  try {
    const accounts = await accountsAround(LISTED + 1);
    const active = accounts.find((a) => a.active);
    return { accounts, activeIndex: active ? active.index : 0 };
  } catch {
    return { accounts: [], activeIndex: 0 };
  }
}

/** Accounts one answer of readAllAccounts holds at most: at 10,000 accounts the whole list in one answer holds the window longer than a frame. */
const SLICE = 1000;

/** Every account, in list order, read a slice at a time; fails as the native command does. */
export async function readAllAccounts(): Promise<AccountView[]> {
  const all: AccountView[] = [];
  for (;;) {
    const part = await accountsFrom(all.length, SLICE);
    for (const a of part) all.push(a);
    if (part.length < SLICE) return all;
  }
}

/** Every account of a snapshot: its own accounts when they are all there are, else read anew. */
export const allAccountsOf = (snap: Pick<Snapshot, 'accounts'>): Promise<AccountView[]> =>
  snap.accounts.length > LISTED ? readAllAccounts() : Promise.resolve(snap.accounts);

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

/**
 * The state of an open vault: whether this device can sign, the active
 * address and the accounts, asked all at once (one round trip instead of one
 * per question), for right after an unlock; the answer is the one
 * readVaultSnapshot gives an open vault. Null when that is not what the
 * answers say (the device cannot sign, the address does not come): then read
 * the whole state. Never fails.
 */
export async function readUnlockedSnapshot(): Promise<Snapshot | null> {
  const none = () => null;
  const [signs, address, listed] = await Promise.all([
    deviceCanSign().catch(none),
    accountAddress(CORE_PREFIX).catch(none),
    loadAccounts(),
  ]);
  return signs === false || address === null ? null : { state: 'unlocked', address, ...listed };
}
