// Per-account ledger of acquisitions and disposals valued in US dollars:
// average-cost positions, first-in-first-out realised gains and their CSV
// export. Inside the desktop shell the ledger lives in a native file per
// account, in a plain page in local storage; storage failures are silent.
//
// This is the page's side of it. The ledgers themselves are kept by a book
// (ledgerBook) in a worker of their own, so that reading, merging and
// walking a ledger of 100,000 entries never holds the page; the page
// answers the book's calls on the native commands and local storage, and
// keeps only what it shows: each watched ledger's positions and the sum of
// its realised gains. Where no worker can be started, the same book serves
// the page from the page itself, through the same messages.
import { errorText } from '../chains/errors';
import { basisAppend, basisLoadSlice, basisReplace } from '../native/commands';
import { bech32Decode, bytesToHex } from '../native/encoding';
import { inNativeShell } from '../native/ipc';
import { readStored, writeStored } from '../native/storage';
import { entry, isNumber, type CostBasisEntry, type LedgerId, type LedgerSummary } from './ledgerBook';
import { serveLedger, type BookRequest, type HostCall, type LedgerPort, type ToBook, type ToPage } from './ledgerLink';
import { startLedgerWorker } from './ledgerWorker';
import { getUsdPrice } from './pricing';

export {
  costPositions,
  realizedGains,
  unrealizedUsd,
  type CostBasisEntry,
  type CostPosition,
  type LedgerSummary,
  type RealizedGain,
} from './ledgerBook';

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
const ledgerId = (account: string): LedgerId => ({ key: ledgerStorageKey(account), file: ledgerFileKey(account) });

interface Asked {
  request: BookRequest;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

/** The page's end of the port to the book, and what it asked that is not answered yet. */
interface Link {
  port: LedgerPort;
  /** The book has run: before that, a worker that fails to start is replaced by the page's own book. */
  ready: boolean;
  asked: Map<number, Asked>;
  lastAsk: number;
  close: () => void;
}

let link: Link | null = null;
// The latest totals the book sent of each watched ledger, by storage key,
// and who is told of new ones.
const known = new Map<string, LedgerSummary>();
const watchers = new Map<string, Set<() => void>>();
const watching = new Set<string>();

/** Answers one call of the book. */
function hostCall(h: HostCall): Promise<unknown> {
  switch (h.op) {
    case 'loadSlice':
      return basisLoadSlice(h.key, h.from, h.chain);
    case 'append':
      return basisAppend(h.key, h.entries, h.base);
    case 'replace':
      return basisReplace(h.key, h.json, h.replaces);
    case 'readLocal':
      return Promise.resolve(readStored(h.key, ''));
  }
}

function onMessage(l: Link, m: ToPage): void {
  if ('ready' in m) {
    l.ready = true;
  } else if ('re' in m) {
    const asked = l.asked.get(m.re);
    l.asked.delete(m.re);
    if (m.ok) asked?.resolve(m.value);
    else asked?.reject(m.error);
  } else if ('call' in m) {
    const id = m.call;
    hostCall(m.host).then(
      (value) => l.port.postMessage({ answer: id, ok: true, value } satisfies ToBook),
      (e) => l.port.postMessage({ answer: id, ok: false, error: errorText(e) } satisfies ToBook),
    );
  } else if ('writeLocal' in m) {
    writeStored(m.writeLocal, m.text);
  } else if ('totals' in m) {
    known.set(m.totals, m.summary);
    for (const told of watchers.get(m.totals) ?? []) told();
  }
}

/** Joins the link to a port and starts its book, asking again what it asked before that was not answered. */
function attach(l: Link, port: LedgerPort, paced: boolean): void {
  l.port = port;
  port.onmessage = (event: MessageEvent) => onMessage(l, event.data as ToPage);
  port.postMessage({ start: { native: inNativeShell(), paced } } satisfies ToBook);
  for (const [id, asked] of l.asked) port.postMessage({ ask: id, request: asked.request } satisfies ToBook);
}

/** The book on the page's own thread, paced so that its long work lets the page turn. */
function pageBook(l: Link): void {
  const channel = new MessageChannel();
  serveLedger(channel.port1 as unknown as LedgerPort);
  attach(l, channel.port2 as unknown as LedgerPort, true);
  l.close = () => {
    channel.port1.close();
    channel.port2.close();
  };
}

function connect(): Link {
  if (link) return link;
  const l: Link = { port: null as unknown as LedgerPort, ready: false, asked: new Map(), lastAsk: 0, close: () => {} };
  link = l;
  let worker: Worker | null = null;
  try {
    if (typeof Worker === 'function') worker = startLedgerWorker();
  } catch {
    worker = null;
  }
  if (!worker) {
    pageBook(l);
    return l;
  }
  const w = worker;
  w.onerror = (event) => {
    // A script that did not load or run: the page's own book takes over
    // with what was asked. Once the book runs, each request answers its
    // own failures.
    if (l.ready || link !== l) return;
    event.preventDefault();
    w.terminate();
    pageBook(l);
  };
  attach(l, w as unknown as LedgerPort, false);
  l.close = () => w.terminate();
  return l;
}

function ask<T>(request: BookRequest): Promise<T> {
  const l = connect();
  return new Promise<T>((resolve, reject) => {
    const id = ++l.lastAsk;
    l.asked.set(id, { request, resolve: resolve as (value: unknown) => void, reject });
    l.port.postMessage({ ask: id, request } satisfies ToBook);
  });
}

/** Loads the account's ledger once per page lifetime; concurrent calls share one load. */
export function ensureLedgerLoaded(account: string): Promise<void> {
  if (!account.trim()) return Promise.resolve();
  return ask<void>({ op: 'load', id: ledgerId(account) });
}

/** A copy of the account's ledger: the book's once loaded, else local storage read afresh. */
export function ledgerEntries(account: string): Promise<CostBasisEntry[]> {
  return ask<CostBasisEntry[]>({ op: 'entries', id: ledgerId(account) });
}

/** The account's positions and the sum of its realised gains, worked out over its loaded ledger as it is now. */
export function ledgerTotals(account: string): Promise<LedgerSummary> {
  return ask<LedgerSummary>({ op: 'summary', id: ledgerId(account) });
}

/** The latest totals of the account's ledger while it is watched (see watchLedgerTotals), else null. */
export function knownTotals(account: string): LedgerSummary | null {
  return known.get(ledgerStorageKey(account)) ?? null;
}

/**
 * Calls `told` whenever new totals of the account's ledger are known: once
 * the ledger is loaded and walked, and after every change of it (a swap
 * recorded, another window's entries merged in). Answers the call that
 * stops telling. An empty account has no ledger to watch.
 */
export function watchLedgerTotals(account: string, told: () => void): () => void {
  if (!account.trim()) return () => {};
  const key = ledgerStorageKey(account);
  let set = watchers.get(key);
  if (!set) watchers.set(key, (set = new Set()));
  set.add(told);
  if (!watching.has(key)) {
    watching.add(key);
    ask<void>({ op: 'watch', id: ledgerId(account) }).catch(() => watching.delete(key));
  }
  return () => {
    set.delete(told);
  };
}

/** The realised gains as CSV: a header line, then one line per gain; no line feed after the last. */
export function realizedGainsCsv(account: string): Promise<string> {
  return ask<string>({ op: 'csv', id: ledgerId(account) });
}

const recordable = (account: string, denom: string, amount: number) =>
  account.trim() !== '' && denom !== '' && isNumber(amount) && amount > 0;

const acquisition = (denom: string, amount: number, costUsd: number, kind: string, ref?: string) =>
  entry(denom, amount, isNumber(costUsd) ? Math.max(0, costUsd) : 0, Date.now(), kind, ref);

const disposal = (denom: string, amount: number, kind: string, ref?: string, proceedsUsd?: number) =>
  entry(denom, -amount, 0, Date.now(), kind, ref, isNumber(proceedsUsd) ? Math.max(0, proceedsUsd) : undefined);

/**
 * Records a priced swap: the disposal of payAmount at valueUsd and the
 * acquisition of received target tokens at the same cost, stored together
 * in one save (at 100,000 entries each save carries megabytes). Answers
 * once the ledger is stored.
 */
export async function recordSwap(
  account: string,
  payDenom: string,
  payAmount: number,
  targetDenom: string,
  received: number,
  valueUsd: number,
  ref?: string,
): Promise<void> {
  if (!recordable(account, payDenom, payAmount) || !recordable(account, targetDenom, received)) return;
  await ask<void>({
    op: 'append',
    id: ledgerId(account),
    entries: [
      disposal(payDenom, payAmount, 'swap', ref, valueUsd),
      acquisition(targetDenom, received, valueUsd, 'swap', ref),
    ],
  });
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

/** Test hook: a fresh page, its ledgers forgotten and its book stopped. */
export const costBasisForTests = {
  reset: () => {
    link?.close();
    link = null;
    known.clear();
    watchers.clear();
    watching.clear();
  },
};
