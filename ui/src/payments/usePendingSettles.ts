// The payment records into the Bridge pool not yet followed to their end, and
// what the user can do with each: ask the chain, retry, give a transaction
// id, or close one that ended without paying.
import { useEffect, useRef, useState } from 'preact/hooks';
import { isClosed, isUnsettled, readPendingSettles, recordTxs, removePendingSettle, settleKey, type PendingVaultSettle } from './records';
import { claimTxId, retrySettle, settleRecords } from './settle';

/** A record the chain is still to be asked about: not seen mined, not closed. */
const needsChain = (e: PendingVaultSettle) => !e.landed && !isClosed(e) && !(e.sentUnknown && !recordTxs(e).length);

export function usePendingSettles(keep: (e: PendingVaultSettle) => boolean = () => true) {
  const [all, setAll] = useState(readPendingSettles);
  const list = all.filter(keep);
  const [retrying, setRetrying] = useState('');
  const [note, setNote] = useState('');
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  const refresh = () => setAll(readPendingSettles());
  const check = async () => {
    setNote('');
    await settleRecords();
    if (live.current) refresh();
  };
  useEffect(() => {
    if (all.some(needsChain)) void check();
  }, []);

  const retry = async (entry: PendingVaultSettle) => {
    setRetrying(settleKey(entry));
    const out = await retrySettle(entry);
    if (!live.current) return;
    setRetrying('');
    setNote(out.text);
    refresh();
  };
  /** Asks the delivery with a transaction id the user gives, once the node confirms it is this payment. */
  const claim = async (entry: PendingVaultSettle, id: string) => {
    setRetrying(settleKey(entry));
    const out = await claimTxId(entry, id);
    if (!live.current) return;
    setRetrying('');
    if (typeof out === 'string') {
      setNote(out);
      return;
    }
    refresh();
    await retry(out);
  };
  /** Forgets a record that ended without paying, once its statement was read. */
  const close = (entry: PendingVaultSettle) => {
    removePendingSettle(settleKey(entry));
    setNote('');
    refresh();
  };
  /** True while a record's outcome is not known: no new payment is offered until the chain has told. */
  const checking = list.some(isUnsettled);
  return { list, retrying, note, refresh, retry, check, claim, close, checking };
}

export type PendingSettlesState = ReturnType<typeof usePendingSettles>;
