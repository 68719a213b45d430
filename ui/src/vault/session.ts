// The vault session the shell gates on: which state the native vault is in,
// the active account, and the actions on it. Kept small and on its own so the
// custody screens can grow around it.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import {
  accountAdd,
  accountAddress,
  accountSelect,
  accountsList,
  deviceCanSign,
  vaultKeepAlive,
  vaultLock,
  vaultStatus,
  vaultUnlocked,
  viewAddress,
} from '../native/commands';
import { inNativeShell } from '../native/ipc';
import { setActiveSigner } from '../native/signer';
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

interface Snapshot {
  state: VaultState;
  address: string;
  accounts: AccountView[];
  activeIndex: number;
}

const CORE_PREFIX = 'morv';
const empty = (state: VaultState): Snapshot => ({ state, address: '', accounts: [], activeIndex: 0 });

async function loadAccounts(): Promise<Pick<Snapshot, 'accounts' | 'activeIndex'>> {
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

export function useVaultSession(): VaultSession {
  const [snap, setSnap] = useState<Snapshot>(() => empty(inNativeShell() ? 'checking' : 'unlocked'));
  const snapRef = useRef(snap);
  snapRef.current = snap;

  const refresh = useCallback(async () => {
    setSnap(await readVaultSnapshot());
  }, []);

  const lock = useCallback(async () => {
    try {
      await vaultLock();
    } finally {
      setSnap(empty('locked'));
    }
  }, []);

  // A switch changes only which account is active: the list itself (indexes,
  // labels, addresses) stays, so with thousands of accounts it is not read
  // again. The new address is asked of the native side, as on a refresh; if
  // that fails (the vault locked meanwhile, say) the whole state is read again.
  const selectAccount = useCallback(
    async (index: number) => {
      await accountSelect(index);
      const known = (s: Snapshot) => (s.state === 'unlocked' || s.state === 'view-only') && s.accounts.some((a) => a.index === index);
      const before = snapRef.current;
      if (!known(before)) return refresh();
      let address: string;
      try {
        address = before.state === 'unlocked' ? await accountAddress(CORE_PREFIX) : await viewAddress(CORE_PREFIX);
      } catch {
        return refresh();
      }
      if (snapRef.current.state !== before.state || !known(snapRef.current)) return refresh();
      setSnap((s) => {
        const accounts = s.accounts.map((a) => (a.active === (a.index === index) ? a : { ...a, active: a.index === index }));
        return { ...s, address, accounts, activeIndex: index };
      });
    },
    [refresh],
  );

  const addAccount = useCallback(async (label: string) => {
    const added = await accountAdd(label);
    const loaded = await loadAccounts();
    setSnap((s) => ({ ...s, ...loaded }));
    return added;
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // What a review freezes as its signer: the account this session shows.
  setActiveSigner(snap.state === 'unlocked' && snap.address ? { index: snap.activeIndex, address: snap.address } : undefined);

  return useMemo(
    () => ({ ...snap, refresh, lock, selectAccount, addAccount }),
    [snap, refresh, lock, selectAccount, addAccount],
  );
}

const KEEP_ALIVE_EVERY_MS = 15_000;
const LOCK_CHECK_EVERY_MS = 30_000;

/**
 * While unlocked in the native window: a keep-alive on user input at most
 * every 15 s, and a lock check every 30 s that follows a native auto-lock.
 */
export function useVaultKeepAlive(session: VaultSession): void {
  const lockRef = useRef(session.lock);
  lockRef.current = session.lock;
  const active = inNativeShell() && session.state === 'unlocked';

  useEffect(() => {
    if (!active) return;
    let lastSent = 0;
    let stopped = false;
    const onInput = () => {
      const now = Date.now();
      if (now - lastSent < KEEP_ALIVE_EVERY_MS) return;
      lastSent = now;
      vaultKeepAlive().catch(() => undefined);
    };
    const events = ['mousedown', 'keydown', 'wheel', 'touchstart'] as const;
    for (const e of events) window.addEventListener(e, onInput, { passive: true });
    const timer = window.setInterval(() => {
      vaultUnlocked().then(
        (unlocked) => {
          if (!unlocked && !stopped) void lockRef.current().catch(() => undefined);
        },
        () => {
          if (!stopped) void lockRef.current().catch(() => undefined);
        },
      );
    }, LOCK_CHECK_EVERY_MS);
    return () => {
      stopped = true;
      for (const e of events) window.removeEventListener(e, onInput);
      window.clearInterval(timer);
    };
  }, [active]);
}
