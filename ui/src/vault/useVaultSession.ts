// The vault session the shell gates on, as the shell holds it.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { accountAdd, accountAddress, accountSelect, vaultLock, viewAddress } from '../native/commands';
import { inNativeShell } from '../native/ipc';
import { setActiveSigner } from '../native/signer';
import {
  allAccountsOf,
  CORE_PREFIX,
  empty,
  loadAccounts,
  readVaultSnapshot,
  type Snapshot,
  type VaultSession,
} from './session';

export function useVaultSession(): VaultSession {
  const [snap, setSnap] = useState<Snapshot>(() => empty(inNativeShell() ? 'checking' : 'unlocked'));
  const snapRef = useRef(snap);
  snapRef.current = snap;

  const refresh = useCallback(async (open?: Snapshot) => {
    setSnap(open ?? (await readVaultSnapshot()));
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
      const known = (s: Snapshot) =>
        (s.state === 'unlocked' || s.state === 'view-only') && s.accounts.some((a) => a.index === index);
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
        const accounts = s.accounts.map((a) =>
          a.active === (a.index === index) ? a : { ...a, active: a.index === index },
        );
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

  const listAll = useCallback(() => allAccountsOf(snapRef.current), []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  // What a review freezes as its signer: the account this session shows.
  setActiveSigner(
    snap.state === 'unlocked' && snap.address ? { index: snap.activeIndex, address: snap.address } : undefined,
  );

  return useMemo(
    () => ({ ...snap, listAll, refresh, lock, selectAccount, addAccount }),
    [snap, listAll, refresh, lock, selectAccount, addAccount],
  );
}
