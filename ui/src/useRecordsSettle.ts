import { useEffect } from 'preact/hooks';
import { readPendingSettles, setRecordsSettling } from './payments/records';

/**
 * Settles the records of payments into the pool, for every owner, each time
 * the vault unlocks (a load that finds it unlocked included), before any
 * panel can sign: the send queue waits for this run.
 */
export function useRecordsSettle(unlocked: boolean) {
  useEffect(() => {
    if (!unlocked || readPendingSettles().length === 0) return;
    setRecordsSettling(import('./payments/settle').then((m) => m.settleRecords()));
  }, [unlocked]);
}
