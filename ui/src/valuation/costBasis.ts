// Per-account ledger of acquisitions and disposals valued in US dollars:
// average-cost positions, first-in-first-out realised gains and their CSV
// export. Inside the desktop shell the ledger lives in a native file per
// account, in a plain page in local storage.
//
// This is what the pages call. The ledgers themselves are kept by a book
// (ledgerBook) in a worker of their own, so that reading, merging and
// walking a ledger of 100,000 entries never holds the page; the page's end
// of the port to it (ledgerPageEnd) answers the book's calls on the native
// commands and local storage and keeps only what the page shows: each
// watched ledger's positions, the sum of its realised gains, and the
// entries its store does not hold yet. A swap's entries are kept in the
// ledger's pending key before the book is asked, so a page that goes before
// the ledger is loaded or stored loses none.
import { bech32Decode, bytesToHex } from '../native/encoding';
import type { LedgerId, LedgerSummary } from './ledgerBook';
import { entry, isNumber, type CostBasisEntry } from './ledgerEntry';
import { ask, keepPending, knownSummary, ledgerPageForTests, watchLedger } from './ledgerPageEnd';
import { getUsdPrice } from './pricing';

export { unrealizedUsd, type CostBasisEntry } from './ledgerEntry';
export type { LedgerSummary } from './ledgerBook';
export type { Refusal } from './ledgerStore';
export { costPositions, realizedGains, type CostPosition, type RealizedGain } from './ledgerTotals';

/** The account id (the address's data bytes in hex) whatever the prefix, or null for text that is not bech32. */
function accountId(account: string): string | null {
  try {
    return bytesToHex(bech32Decode(account.trim()).data);
  } catch {
    return null;
  }
}

export const ledgerStorageKey = (account: string): string => `costbasis:${accountId(account) ?? account.trim()}`;
export const ledgerFileKey = (account: string): string =>
  accountId(account) ?? account.trim().replace(/[^A-Za-z0-9]/g, '');
/** The local-storage key of the account's entries recorded that its store may not hold yet. */
export const ledgerPendingKey = (account: string): string =>
  `costbasis-pending:${accountId(account) ?? account.trim()}`;
const ledgerId = (account: string): LedgerId => ({
  key: ledgerStorageKey(account),
  file: ledgerFileKey(account),
  pending: ledgerPendingKey(account),
});

/** Loads the account's ledger once per page lifetime; concurrent calls share one load. */
export function ensureLedgerLoaded(account: string): Promise<void> {
  if (!account.trim()) return Promise.resolve();
  return ask<void>({ op: 'load', id: ledgerId(account) });
}

/** A copy of the account's ledger entries: the book's once loaded, else local storage read afresh. */
export function ledgerEntries(account: string): Promise<CostBasisEntry[]> {
  return ask<CostBasisEntry[]>({ op: 'entries', id: ledgerId(account) });
}

/** The account's positions, the sum of its realised gains and its store's state, over its loaded ledger as it is now. */
export function ledgerTotals(account: string): Promise<LedgerSummary> {
  return ask<LedgerSummary>({ op: 'summary', id: ledgerId(account) });
}

/** The latest totals of the account's ledger while it is watched (see watchLedgerTotals), else null. */
export function knownTotals(account: string): LedgerSummary | null {
  return knownSummary(ledgerStorageKey(account));
}

/**
 * Calls `told` whenever new totals of the account's ledger are known: once
 * the ledger is loaded and walked, and after every change of it (a swap
 * recorded, another window's entries merged in, a store refused). Answers
 * the call that stops telling. An empty account has no ledger to watch.
 */
export function watchLedgerTotals(account: string, told: () => void): () => void {
  if (!account.trim()) return () => {};
  return watchLedger(ledgerId(account), told);
}

/** Stores the account's pending entries again; answers whether its store now holds them. */
export function retryLedgerStore(account: string): Promise<boolean> {
  return ask<boolean>({ op: 'retry', id: ledgerId(account) });
}

/** The realised gains as CSV: a header line, then one line per gain; no line feed after the last. */
export function realizedGainsCsv(account: string): Promise<string> {
  return ask<string>({ op: 'csv', id: ledgerId(account) });
}

const recordable = (account: string, denom: string, amount: number) =>
  account.trim() !== '' && denom !== '' && isNumber(amount) && amount > 0;

/** An entry's own identity: 128 random bits in hex. */
function newEntryId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return bytesToHex(bytes);
}

const acquisition = (denom: string, amount: number, costUsd: number, kind: string, ref?: string) =>
  entry(denom, amount, isNumber(costUsd) ? Math.max(0, costUsd) : 0, Date.now(), kind, ref, undefined, newEntryId());

const disposal = (denom: string, amount: number, kind: string, ref?: string, proceedsUsd?: number) =>
  entry(
    denom,
    -amount,
    0,
    Date.now(),
    kind,
    ref,
    isNumber(proceedsUsd) ? Math.max(0, proceedsUsd) : undefined,
    newEntryId(),
  );

/**
 * Records a priced swap: the disposal of payAmount at valueUsd and the
 * acquisition of received target tokens at the same cost, kept pending at
 * once and stored together in one save (at 100,000 entries each save
 * carries megabytes). Answers once the store took them (true) or refused
 * (false: they stay pending, and the Portfolio says why).
 */
export async function recordSwap(
  account: string,
  payDenom: string,
  payAmount: number,
  targetDenom: string,
  received: number,
  valueUsd: number,
  ref?: string,
): Promise<boolean> {
  if (!recordable(account, payDenom, payAmount) || !recordable(account, targetDenom, received)) return false;
  const id = ledgerId(account);
  const entries = [
    disposal(payDenom, payAmount, 'swap', ref, valueUsd),
    acquisition(targetDenom, received, valueUsd, 'swap', ref),
  ];
  keepPending(id, entries);
  return ask<boolean>({ op: 'append', id, entries });
}

/**
 * Records a swap of payAmount whole tokens: a disposal at the pay side's
 * value and an acquisition of what that value buys of the target, both at
 * current prices. An unpriced side records nothing; never rejects.
 */
export async function recordSwapBasis(
  account: string,
  payDenom: string,
  payAmount: number,
  targetDenom: string,
  ref?: string,
): Promise<void> {
  try {
    if (
      !account.trim() ||
      !payDenom ||
      !targetDenom ||
      payDenom === targetDenom ||
      !isNumber(payAmount) ||
      payAmount <= 0
    )
      return;
    const [pay, target] = await Promise.all([getUsdPrice(payDenom), getUsdPrice(targetDenom)]);
    const value = payAmount * (pay?.usd ?? 0);
    const received = target && target.usd > 0 ? value / target.usd : 0;
    if (!(isNumber(value) && value > 0 && isNumber(received) && received > 0)) return;
    await recordSwap(account, payDenom, payAmount, targetDenom, received, value, ref);
  } catch {
    /* recording never fails a swap */
  }
}

/** Test hooks: a fresh page, its ledgers forgotten and its book stopped; one check of a book the page waits for. */
export const costBasisForTests = {
  reset: ledgerPageForTests.reset,
  checkBook: ledgerPageForTests.checkBook,
};
