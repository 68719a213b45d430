// Every account of the session, for the views that show them all (the
// account finder, the Policy tab's list): the session itself holds only the
// accounts around the active one once there are more than the drop-down
// holds.
import { useEffect, useState } from 'preact/hooks';
import type { AccountView } from '../native/types';
import type { VaultSession } from './session';

/**
 * Every account, read again whenever the session's accounts change (a
 * switch, an added or retired account); the list read last meanwhile, and
 * null before the first read has ended. A failed read gives the session's
 * own accounts.
 */
export function useAllAccounts(session: Pick<VaultSession, 'accounts' | 'listAll'>): readonly AccountView[] | null {
  const [all, setAll] = useState<readonly AccountView[] | null>(null);
  const { accounts, listAll } = session;
  useEffect(() => {
    let current = true;
    listAll().then(
      (list) => current && setAll(list),
      () => current && setAll(accounts),
    );
    return () => {
      current = false;
    };
  }, [accounts, listAll]);
  return all;
}
