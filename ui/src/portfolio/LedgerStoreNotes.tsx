// What the Portfolio says of the ledger's store: entries recorded that it
// does not hold yet, why, and what to do; and stored lines the ledger could
// not read, kept as they are and left out of the figures.
import { useState } from 'preact/hooks';
import { retryLedgerStore, type LedgerSummary, type Refusal } from '../valuation/costBasis';

const LATER = 'They are written with the next swap, when the wallet starts again, or on Try again.';

/** Why the store refused, and what the user can do about it. */
export function refusalText(refusal: Refusal, native: boolean): string {
  if (!native) return `This browser's storage did not take the ledger: free some of its storage. ${LATER}`;
  switch (refusal.kind) {
    case 'writer':
      return 'Another wallet window keeps writing the ledger file first; this window keeps trying until it lands.';
    case 'not-ledger':
      return `The ledger file is not one this wallet can add to (${refusal.text}): move it out of the wallet's basis folder. ${LATER}`;
    case 'no-space':
      return `The disk is full (${refusal.text}): free some space. ${LATER}`;
    case 'too-large':
      return `The ledger file is as large as this system lets a file grow (${refusal.text}). ${LATER}`;
    case 'cannot-write':
      return `The ledger file could not be written (${refusal.text}). ${LATER}`;
  }
}

const entries = (n: number) => (n === 1 ? '1 entry is' : `${n} entries are`);

export function LedgerStoreNotes({
  account,
  native,
  ledger,
}: {
  account: string;
  native: boolean;
  ledger: LedgerSummary;
}) {
  const [trying, setTrying] = useState(false);
  const { pending, refusal, unreadable } = ledger;
  if (!(pending > 0 && refusal) && !(unreadable > 0)) return null;
  return (
    <div class="ledger-store-notes">
      {pending > 0 && refusal ? (
        <div class="err ledger-pending" role="alert">
          <p>{`${entries(pending)} not yet in the ${native ? 'ledger file' : "browser's stored ledger"}. ${refusalText(refusal, native)}`}</p>
          {refusal.kind === 'writer' ? null : (
            <button
              type="button"
              class="chip"
              disabled={trying}
              onClick={() => {
                setTrying(true);
                retryLedgerStore(account)
                  .catch(() => false)
                  .finally(() => setTrying(false));
              }}
            >
              {trying ? 'Trying…' : 'Try again'}
            </button>
          )}
        </div>
      ) : null}
      {unreadable > 0 ? (
        <p class="muted ledger-unreadable">
          {unreadable === 1
            ? '1 stored line of the ledger could not be read: it is kept as it is and left out of these figures.'
            : `${unreadable} stored lines of the ledger could not be read: they are kept as they are and left out of these figures.`}
        </p>
      ) : null}
    </div>
  );
}
