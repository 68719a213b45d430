// The payment records into the Bridge pool not yet followed to their end, and
// what the user can do with each: ask the chain, retry, give a transaction
// id, ask the service about one whose fate is unknown and close it once both
// say they know none of its transactions, or close one that ended without paying.
import { useEffect, useRef, useState } from 'preact/hooks';
import {
  isPaymentUnsettled,
  readPendingSettles,
  removePendingSettle,
  settleKey,
  type PendingVaultSettle,
} from './records';
import { isAskedAgain, notAskedText, retrySettle, settleRecords } from './settle';

const NONE = { key: '', text: '' };

export function usePendingSettles(keep: (e: PendingVaultSettle) => boolean = () => true) {
  const [all, setAll] = useState(readPendingSettles);
  const list = all.filter(keep);
  const [retrying, setRetrying] = useState('');
  const [note, setNote] = useState('');
  /** The record of unknown fate the user may now close (the chain and the service know none of its transactions), with what closing means. */
  const [closable, setClosable] = useState({ key: '', text: '' });
  const [asking, setAsking] = useState(false);
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  const refresh = () => setAll(readPendingSettles());
  const check = async () => {
    setNote('');
    setClosable(NONE);
    setAsking(true);
    const failed = await settleRecords();
    if (!live.current) return;
    setAsking(false);
    if (failed.length) setNote(notAskedText(failed));
    refresh();
  };
  useEffect(() => {
    if (all.some(isAskedAgain)) void check();
  }, []);

  const retry = async (entry: PendingVaultSettle) => {
    setRetrying(settleKey(entry));
    setClosable(NONE);
    const out = await retrySettle(entry);
    if (!live.current) return;
    setRetrying('');
    // A record that may be closed shows its statement with the confirmation instead.
    setNote(out.closable ? '' : out.text);
    if (out.closable) setClosable({ key: settleKey(entry), text: out.text });
    refresh();
  };
  /** Asks the delivery with a transaction id the user gives, once the node confirms it is this payment. */
  const claim = async (entry: PendingVaultSettle, id: string) => {
    setRetrying(settleKey(entry));
    setClosable(NONE);
    const out = await (await import('./claim')).claimTxId(entry, id);
    if (!live.current) return;
    setRetrying('');
    if (typeof out === 'string') {
      setNote(out);
      return;
    }
    refresh();
    await retry(out);
  };
  /** Forgets a record that ended without paying, or one of unknown fate the user confirmed to close. */
  const close = (entry: PendingVaultSettle) => {
    removePendingSettle(settleKey(entry));
    setNote(closable.key === settleKey(entry) ? 'The record was closed.' : '');
    setClosable(NONE);
    refresh();
  };
  /** Keeps a record of unknown fate the user was offered to close. */
  const keepOpen = () => {
    setClosable(NONE);
    setNote('');
  };
  /** True while a record's outcome is not known: no new payment is offered until the chain has told. */
  const checking = list.some(isPaymentUnsettled);
  return { list, retrying, note, refresh, retry, check, claim, close, keepOpen, closable, asking, checking };
}

export type PendingSettlesState = ReturnType<typeof usePendingSettles>;
