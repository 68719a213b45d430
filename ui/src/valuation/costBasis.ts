// Per-account ledger of acquisitions and disposals valued in US dollars:
// average-cost positions, first-in-first-out realised gains and their CSV
// export. Inside the desktop shell the ledger lives in a native file per
// account, in a plain page in local storage; storage failures are silent.
import { basisLoad, basisSave } from '../native/commands';
import { bech32Decode, bytesToHex } from '../native/encoding';
import { inNativeShell } from '../native/ipc';
import { asObject } from '../native/json';
import { readStored, writeStored } from '../native/storage';
import { getUsdPrice } from './pricing';

/** One ledger line; keys in this order in the stored JSON. */
export interface CostBasisEntry {
  denom: string;
  /** Whole tokens: above 0 for an acquisition, below 0 for a disposal. */
  amount: number;
  /** Acquisition: total cost; disposal: 0. */
  costUsd: number;
  /** Disposal only, when proceeds were given. */
  proceedsUsd?: number;
  /** Milliseconds since the Unix epoch. */
  ts: number;
  kind: string;
  ref?: string;
}

export interface CostPosition {
  denom: string;
  amount: number;
  costUsd: number;
}

export interface RealizedGain {
  denom: string;
  ts: number;
  amount: number;
  proceedsUsd: number;
  costUsd: number;
  gainUsd: number;
  ref: string;
}

/** The account id (the address's data bytes in hex) whatever the prefix, or null for text that is not bech32. */
function accountId(account: string): string | null {
  try {
    return bytesToHex(bech32Decode(account.trim()).data);
  } catch {
    return null;
  }
}

export const ledgerStorageKey = (account: string): string => `costbasis:${accountId(account) ?? account.trim()}`;
export const ledgerFileKey = (account: string): string => accountId(account) ?? account.trim().replace(/[^A-Za-z0-9]/g, '');

// The page's ledgers by storage key, the keys loaded, and the loads in flight.
const ledgers = new Map<string, CostBasisEntry[]>();
const loaded = new Set<string>();
const loading = new Map<string, Promise<void>>();

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/**
 * The entries of a parsed ledger; lines that are not entries are left out.
 * Exact when every line was an entry in the stored form (its keys in
 * order, nothing changed on reading), so the text holds exactly the entries
 * and new ones can be added at its end. Throws on text that is not JSON.
 */
function parseLedger(text: string): [entries: CostBasisEntry[], exact: boolean] {
  const value: unknown = text === '' ? 0 : JSON.parse(text);
  const out: CostBasisEntry[] = [];
  let exact = Array.isArray(value);
  for (const item of exact ? (value as unknown[]) : []) {
    const e = asObject(item);
    if (!e || typeof e.denom !== 'string' || !isNumber(e.amount) || !isNumber(e.ts)) {
      exact = false;
      continue;
    }
    const kept = entry(e.denom, e.amount, isNumber(e.costUsd) ? e.costUsd : 0, e.ts, String(e.kind ?? ''), e.ref, e.proceedsUsd);
    const keys = Object.keys(e);
    exact &&= keys + '' === Object.keys(kept) + '' && keys.every((k) => e[k] === kept[k as keyof CostBasisEntry]);
    out.push(kept);
  }
  return [out, exact];
}

function entry(denom: string, amount: number, costUsd: number, ts: number, kind: string, ref?: unknown, proceedsUsd?: unknown): CostBasisEntry {
  return {
    denom,
    amount,
    costUsd,
    ...(isNumber(proceedsUsd) ? { proceedsUsd } : {}),
    ts,
    kind,
    ...(typeof ref === 'string' && ref !== '' ? { ref } : {}),
  };
}

function localLedger(key: string): CostBasisEntry[] {
  try {
    return parseLedger(readStored(key, ''))[0];
  } catch {
    return [];
  }
}

/** Loads the account's ledger once per page lifetime; concurrent calls share one load. */
export function ensureLedgerLoaded(account: string): Promise<void> {
  if (!account.trim()) return Promise.resolve();
  const key = ledgerStorageKey(account);
  if (loaded.has(key)) return Promise.resolve();
  const inFlight = loading.get(key);
  if (inFlight) return inFlight;
  const load = (async () => {
    let ledger: CostBasisEntry[];
    let bytes = -1; // the native file's length when it holds exactly the ledger read
    if (inNativeShell()) {
      try {
        const text = await basisLoad(ledgerFileKey(account));
        let exact: boolean;
        [ledger, exact] = parseLedger(text);
        if (ledger.length > 0) {
          if (exact) bytes = utf8Length(text);
        } else {
          // The first save after moving a local ledger in writes it whole.
          ledger = localLedger(key);
          if (ledger.length > 0) await basisSave(ledgerFileKey(account), JSON.stringify(ledger)).catch(() => undefined);
        }
      } catch {
        ledger = localLedger(key);
      }
    } else {
      ledger = localLedger(key);
    }
    if (!ledgers.has(key)) {
      ledgers.set(key, ledger);
      if (bytes >= 0) nativeFiles.set(ledger, { count: ledger.length, bytes });
    }
    loaded.add(key);
  })().finally(() => loading.delete(key));
  loading.set(key, load);
  return load;
}

/** The account's ledger: the page's copy once loaded, else local storage read afresh. */
export function ledgerEntries(account: string): CostBasisEntry[] {
  const key = ledgerStorageKey(account);
  return ledgers.get(key) ?? localLedger(key);
}

// The stored text of each ledger list as last written and how many of its
// entries that text holds. Entries are only ever added at the end, so
// recording one extends the text instead of writing every entry out again;
// a list never written is written in slices, the page getting its turn
// between them (at 100,000 entries one JSON.stringify holds the page for a
// good part of a second).
const written = new WeakMap<CostBasisEntry[], { body: string; count: number }>();
const SLICE = 5000;
const entriesText = (list: CostBasisEntry[], from: number, to: number) => JSON.stringify(list.slice(from, to)).slice(1, -1);
const pageTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * JSON.stringify(list), reusing what was written of the list before. The
 * entries' text is kept without its brackets, so extending it joins strings
 * and never copies the ledger written so far.
 */
async function ledgerText(list: CostBasisEntry[]): Promise<string> {
  const count = list.length;
  const last = written.get(list);
  let body: string;
  if (last && last.count === count) {
    body = last.body;
  } else if (last && last.count < count) {
    const more = entriesText(list, last.count, count);
    body = last.count === 0 ? more : last.body + ',' + more;
  } else {
    const parts: string[] = [];
    for (let from = 0; from < count; from += SLICE) {
      if (from > 0) await pageTurn();
      parts.push(entriesText(list, from, Math.min(from + SLICE, count)));
    }
    body = parts.join(',');
  }
  written.set(list, { body, count });
  return '[' + body + ']';
}

// One save of a ledger at a time, in call order: a later save carries every
// entry an earlier one did, so the file never goes back to fewer.
const saving = new Map<string, Promise<void>>();

// What the native file of each ledger list (one per ledger key) is known to
// hold: the list's first `count` entries, as `bytes` bytes of UTF-8 text.
// While that holds, a save sends only the entries added since, to be put at
// the end of the stored array; the whole ledger is sent when nothing is
// known (a first save, a load that read anything but the stored form) and
// after any failed save.
const nativeFiles = new WeakMap<CostBasisEntry[], { count: number; bytes: number }>();

/** The length of the text in UTF-8 (a ledger is plain ASCII but for what its refs and denominations bring). */
const utf8Length = (text: string): number => (/[^\0-\x7f]/.test(text) ? new Blob([text]).size : text.length);

async function store(account: string, key: string, entries: CostBasisEntry[]): Promise<void> {
  const fileKey = ledgerFileKey(account);
  const known = nativeFiles.get(entries);
  // Entries recorded while a save is on its way are left to the next one.
  const count = entries.length;
  nativeFiles.delete(entries);
  if (inNativeShell()) {
    if (known && known.count <= count) {
      const more = entriesText(entries, known.count, count);
      try {
        if (more) await basisSave(fileKey, more, known.bytes);
        return void nativeFiles.set(entries, { count, bytes: known.bytes + (known.count && more ? 1 : 0) + utf8Length(more) });
      } catch {
        /* the whole ledger instead */
      }
    }
    const all = entries.length;
    const text = await ledgerText(entries);
    try {
      await basisSave(fileKey, text);
      return void nativeFiles.set(entries, { count: all, bytes: utf8Length(text) });
    } catch {
      /* falls back to local storage */
    }
  }
  writeStored(key, await ledgerText(entries));
}

/** Keeps the entries as the account's ledger and stores them: the native file in the shell (local storage if that fails), else local storage. */
export function saveLedger(account: string, entries: CostBasisEntry[]): Promise<void> {
  const key = ledgerStorageKey(account);
  ledgers.set(key, entries);
  const job = () => store(account, key, entries);
  const next = (saving.get(key) ?? Promise.resolve()).then(job, job);
  saving.set(key, next);
  return next;
}

/** Adds the entries at the end of the account's ledger and stores it once. */
async function append(account: string, entries: CostBasisEntry[]): Promise<void> {
  await ensureLedgerLoaded(account);
  const key = ledgerStorageKey(account);
  const list = ledgers.get(key) ?? [];
  list.push(...entries);
  await saveLedger(account, list);
}

const recordable = (account: string, denom: string, amount: number) => account.trim() !== '' && denom !== '' && isNumber(amount) && amount > 0;

const acquisition = (denom: string, amount: number, costUsd: number, kind: string, ref?: string) =>
  entry(denom, amount, isNumber(costUsd) ? Math.max(0, costUsd) : 0, Date.now(), kind, ref);

const disposal = (denom: string, amount: number, kind: string, ref?: string, proceedsUsd?: number) =>
  entry(denom, -amount, 0, Date.now(), kind, ref, isNumber(proceedsUsd) ? Math.max(0, proceedsUsd) : undefined);

/**
 * Records a priced swap: the disposal of payAmount at valueUsd and the
 * acquisition of received target tokens at the same cost, stored together
 * in one save (at 100,000 entries each save carries megabytes).
 */
export async function recordSwap(account: string, payDenom: string, payAmount: number, targetDenom: string, received: number, valueUsd: number, ref?: string): Promise<void> {
  if (!recordable(account, payDenom, payAmount) || !recordable(account, targetDenom, received)) return;
  await append(account, [disposal(payDenom, payAmount, 'swap', ref, valueUsd), acquisition(targetDenom, received, valueUsd, 'swap', ref)]);
}

/**
 * Records a swap of payAmount whole tokens: a disposal at the pay side's
 * value and an acquisition of what that value buys of the target, both at
 * current prices. An unpriced side records nothing; never rejects.
 */
export async function recordSwapBasis(account: string, payDenom: string, payAmount: number, targetDenom: string, ref?: string): Promise<void> {
  try {
    if (!account.trim() || !payDenom || !targetDenom || payDenom === targetDenom || !isNumber(payAmount) || payAmount <= 0) return;
    const [pay, target] = await Promise.all([getUsdPrice(payDenom), getUsdPrice(targetDenom)]);
    const value = payAmount * (pay?.usd ?? 0);
    const received = target && target.usd > 0 ? value / target.usd : 0;
    if (!(isNumber(value) && value > 0 && isNumber(received) && received > 0)) return;
    await recordSwap(account, payDenom, payAmount, targetDenom, received, value, ref);
  } catch {
    /* recording never fails a swap */
  }
}

/** Average-cost positions per denomination, walking the ledger in recorded order. */
export function costPositions(account: string): Map<string, CostPosition> {
  const out = new Map<string, CostPosition>();
  for (const e of ledgerEntries(account)) {
    let p = out.get(e.denom);
    if (!p) out.set(e.denom, (p = { denom: e.denom, amount: 0, costUsd: 0 }));
    if (e.amount > 0) {
      p.amount += e.amount;
      p.costUsd += e.costUsd;
    } else if (e.amount < 0) {
      const taken = Math.min(-e.amount, p.amount);
      const average = p.amount > 0 ? p.costUsd / p.amount : 0;
      p.amount = Math.max(0, p.amount - taken);
      p.costUsd = Math.max(0, p.costUsd - average * taken);
    }
  }
  return out;
}

/** Value above cost at a unit price, or null without a holding. */
export function unrealizedUsd(position: CostPosition | undefined | null, priceUsd: number): number | null {
  if (!position || !(position.amount > 0)) return null;
  return position.amount * priceUsd - position.costUsd;
}

/** Below this many tokens an open acquisition counts as used up. */
const DUST = 1e-18;

/** Gains of the disposals matched first in, first out against open acquisitions, in ledger order. */
export function realizedGains(account: string): RealizedGain[] {
  const open = new Map<string, { amount: number; costUsd: number }[]>();
  const out: RealizedGain[] = [];
  for (const e of ledgerEntries(account)) {
    const queue = open.get(e.denom) ?? [];
    open.set(e.denom, queue);
    if (e.amount > 0) {
      queue.push({ amount: e.amount, costUsd: e.costUsd });
      continue;
    }
    const disposed = -e.amount;
    let remaining = disposed;
    let matched = 0;
    let matchedCost = 0;
    while (remaining > DUST && queue.length > 0) {
      const lot = queue[0];
      const t = Math.min(remaining, lot.amount);
      const unit = lot.amount > 0 ? lot.costUsd / lot.amount : 0;
      matched += t;
      matchedCost += unit * t;
      lot.amount -= t;
      lot.costUsd -= unit * t;
      remaining -= t;
      if (lot.amount <= DUST) queue.shift();
    }
    if (matched > 0 && e.proceedsUsd !== undefined && disposed > 0) {
      const proceeds = (e.proceedsUsd / disposed) * matched;
      out.push({ denom: e.denom, ts: e.ts, amount: matched, proceedsUsd: proceeds, costUsd: matchedCost, gainUsd: proceeds - matchedCost, ref: e.ref ?? '' });
    }
  }
  return out;
}

/** A text field of the export: quoted when it holds a comma, quote or line break; a leading formula character is neutralised. */
function csvText(text: string): string {
  const safe = /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
  return /[",\r\n]/.test(safe) ? `"${safe.replace(/"/g, '""')}"` : safe;
}

const isoTime = (ts: number) => (Math.abs(ts) <= 8.64e15 ? new Date(ts).toISOString() : '');

/** The realised gains as CSV: a header line, then one line per gain; no line feed after the last. */
export function realizedGainsCsv(account: string): string {
  const lines = ['date,denom,amount,proceeds_usd,cost_usd,gain_usd,ref'];
  for (const g of realizedGains(account)) {
    lines.push([isoTime(g.ts), csvText(g.denom), String(g.amount), g.proceedsUsd.toFixed(2), g.costUsd.toFixed(2), g.gainUsd.toFixed(2), csvText(g.ref)].join(','));
  }
  return lines.join('\n');
}

/** Test hook: forget every ledger of the page. */
export const costBasisForTests = {
  reset: () => {
    ledgers.clear();
    loaded.clear();
    loading.clear();
    saving.clear();
  },
};
