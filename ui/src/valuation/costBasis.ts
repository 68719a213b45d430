// Per-account ledger of acquisitions and disposals valued in US dollars:
// average-cost positions, first-in-first-out realised gains and their CSV
// export. Inside the desktop shell the ledger lives in a native file per
// account, in a plain page in local storage; storage failures are silent.
//
// Another window may write the same native file. Every write names the
// stored text it goes on by the stamp the native side gave for it, so one
// made from an older view is refused; the page then reads the file again,
// merges its own entries into what it found and writes that. Entries are
// only ever added, so the merge keeps every entry of both: an entry is the
// same as another when their stored forms are the same text, and the page's
// entries that the file lacks (counting repeats) go after the file's own.
import { basisAppend, basisLoadSlice, basisReplace } from '../native/commands';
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
export const ledgerFileKey = (account: string): string =>
  accountId(account) ?? account.trim().replace(/[^A-Za-z0-9]/g, '');

// The page's ledgers by storage key, the keys loaded, and the loads in flight.
const ledgers = new Map<string, CostBasisEntry[]>();
const loaded = new Set<string>();
const loading = new Map<string, Promise<void>>();

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

const isText = (v: unknown): v is string => typeof v === 'string';
// The keys of an entry in their stored order, and which of them may be absent.
const ENTRY_KEYS = ['denom', 'amount', 'costUsd', 'proceedsUsd', 'ts', 'kind', 'ref'] as const;
const OPTIONAL_KEYS = new Set<string>(['proceedsUsd', 'ref']);

/** Whether a parsed line is an entry exactly in its stored form: its keys in that order, each value of its kind. */
function isStoredEntry(e: Record<string, unknown>): boolean {
  let at = 0;
  let required = 0;
  for (const k in e) {
    while (at < ENTRY_KEYS.length && ENTRY_KEYS[at] !== k && OPTIONAL_KEYS.has(ENTRY_KEYS[at])) at++;
    if (ENTRY_KEYS[at] !== k) return false;
    if (!OPTIONAL_KEYS.has(k)) required++;
    at++;
  }
  return (
    required === 5 &&
    isText(e.denom) &&
    isNumber(e.amount) &&
    isNumber(e.costUsd) &&
    (e.proceedsUsd === undefined || isNumber(e.proceedsUsd)) &&
    isNumber(e.ts) &&
    isText(e.kind) &&
    (e.ref === undefined || (isText(e.ref) && e.ref !== ''))
  );
}

/**
 * Adds the entries among `items` (lines of a parsed ledger) to `out`; lines
 * that are not entries are left out. Answers whether every line was an
 * entry in the stored form, so that the text holds exactly the entries and
 * new ones can be added at its end. A line in the stored form is kept as
 * read (at 100,000 entries a copy of each is work the page feels).
 */
function readEntries(items: unknown[], out: CostBasisEntry[]): boolean {
  let exact = true;
  for (const item of items) {
    const e = asObject(item);
    if (!e || typeof e.denom !== 'string' || !isNumber(e.amount) || !isNumber(e.ts)) {
      exact = false;
    } else if (isStoredEntry(e)) {
      out.push(e as unknown as CostBasisEntry);
    } else {
      exact = false;
      out.push(
        entry(e.denom, e.amount, isNumber(e.costUsd) ? e.costUsd : 0, e.ts, String(e.kind ?? ''), e.ref, e.proceedsUsd),
      );
    }
  }
  return exact;
}

/** The entries of a ledger text and whether it is exactly their stored form (see readEntries). Throws on text that is not JSON. */
function parseLedger(text: string): [entries: CostBasisEntry[], exact: boolean] {
  const value: unknown = text === '' ? 0 : JSON.parse(text);
  const out: CostBasisEntry[] = [];
  const exact = Array.isArray(value) && readEntries(value, out);
  return [out, exact];
}

// The page works through a large ledger a slice at a time and lets other
// work run once a slice has taken this long. Kept well under a frame: a
// collection of the engine lands in the turn of the work that set it off and
// takes about half a frame itself.
const TURN_MS = 3;
const pageTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Runs step(0) … step(count - 1), letting the page turn whenever a turn's share of time is used up. */
async function inTurns(count: number, step: (i: number) => void): Promise<void> {
  let turn = performance.now();
  for (let i = 0; i < count; i++) {
    step(i);
    if ((i & 255) === 255 && performance.now() - turn > TURN_MS) {
      await pageTurn();
      turn = performance.now();
    }
  }
}

/** Characters of the ledger text read by one JSON.parse, at least. */
const PIECE = 16 * 1024;
const isBlank = (c: string) => c === ' ' || c === '\n' || c === '\r' || c === '\t';
const CUT = '},{';

/**
 * Reads a ledger text handed in a slice at a time, as parseLedger reads it
 * whole, while the page keeps turning: at 100,000 entries one JSON.parse
 * holds the page for a tenth of a second. An array of objects is cut
 * between two of its elements ("},{") and each piece read as an array of
 * its own; a cut that falls inside a string leaves a piece that is not
 * JSON, and the piece then grows to a later cut. Every piece reading whole
 * is exactly the text reading whole, so the answer is parseLedger's, and so
 * is the failure. The text not read yet is kept in two parts, what was left
 * of the slices before and the slice just handed in, so that the slice is
 * never copied but into the pieces read: every copy counts towards the
 * engine's next collection, and each collection holds the page for about
 * half a frame.
 */
class LedgerReader {
  private readonly entries: CostBasisEntry[] = [];
  private exact = true;
  // Before the opening bracket: the blanks so far. A text that opens with
  // anything else is kept whole for parseLedger.
  private head = '';
  private whole: string[] | null = null;
  private open = false;
  // The text after the last element read, `rest` then `more`, and how far
  // into it a cut is looked for.
  private rest = '';
  private more = '';
  private reach = PIECE;
  private turn = 0;

  async push(text: string): Promise<void> {
    // The answer that brought the text was read in a turn of its own (the
    // channel's JSON.parse of it); reading the text waits for the next.
    await pageTurn();
    this.turn = performance.now();
    if (this.whole) return void this.whole.push(text);
    if (!this.open) {
      const t = this.head + text;
      let i = 0;
      while (i < t.length && isBlank(t[i])) i++;
      if (i === t.length) return void (this.head = t);
      if (t[i] !== '[') return void (this.whole = [t]);
      this.open = true;
      this.rest = t.slice(i + 1);
    } else {
      if (this.more !== '') this.rest += this.more;
      this.more = text;
    }
    for (;;) {
      const at = this.rest.length + this.more.length > this.reach ? this.cut(this.reach) : -1;
      if (at < 0) return;
      const n = this.rest.length;
      let items: unknown[];
      try {
        const piece = at < n ? this.rest.slice(0, at + 1) : this.rest + this.more.slice(0, at + 1 - n);
        items = JSON.parse('[' + piece + ']') as unknown[];
      } catch {
        this.reach = Math.max(at + 1, 2 * this.reach);
        continue;
      }
      this.exact = readEntries(items, this.entries) && this.exact;
      if (at + 2 <= n) {
        this.rest = this.rest.slice(at + 2);
      } else {
        this.rest = this.more.slice(at + 2 - n);
        this.more = '';
      }
      this.reach = PIECE;
      if (performance.now() - this.turn > TURN_MS) {
        await pageTurn();
        this.turn = performance.now();
      }
    }
  }

  /**
   * Where the first cut at or after `from` is in the text not read yet
   * (`rest` then `more`), or -1. One across the two parts is passed over:
   * the next one serves as well.
   */
  private cut(from: number): number {
    const n = this.rest.length;
    const at = from < n ? this.rest.indexOf(CUT, from) : -1;
    if (at >= 0) return at;
    const later = this.more.indexOf(CUT, Math.max(0, from - n));
    return later < 0 ? -1 : n + later;
  }

  /** The entries of the whole text and whether it is exactly their stored form; throws on text that is not JSON. */
  end(): [entries: CostBasisEntry[], exact: boolean] {
    if (this.whole) return parseLedger(this.whole.join(''));
    if (!this.open) return parseLedger(this.head);
    // What is left closes the array.
    const items = JSON.parse('[' + this.rest + this.more) as unknown[];
    return [this.entries, readEntries(items, this.entries) && this.exact];
  }
}

function entry(
  denom: string,
  amount: number,
  costUsd: number,
  ts: number,
  kind: string,
  ref?: unknown,
  proceedsUsd?: unknown,
): CostBasisEntry {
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

// What the native file of each ledger list (one per ledger key) is known to
// be: the text `stamp` names, which holds the list's first `count` entries,
// exactly in their stored form when `exact`. While that holds, a save sends
// only the entries added since, to go at the end of the stored array (or,
// when the text is not exactly the entries, the whole ledger to replace
// it). Nothing known (a failed load or save, a refused one) means the next
// save reads the file and merges first: the page never writes over a
// stored text it has not read.
interface NativeFile {
  count: number;
  stamp: string;
  exact: boolean;
}
const nativeFiles = new WeakMap<CostBasisEntry[], NativeFile>();

// The native side's answers to a save or a sliced load made from a text
// that is no longer the stored one.
const STALE = new Set([
  'the stored ledger is not the one the entries extend',
  'the stored ledger is not the one this save replaces',
]);
const CHANGED = 'the stored ledger changed while it was read';
// Refusals in a row after which a save gives up for now (local storage
// keeps the ledger; the next save starts again from the file).
const ROUNDS = 8;

const isStamp = (v: unknown): v is string => typeof v === 'string' && /^(0|[1-9][0-9]*):[0-9a-f]{64}$/.test(v);

const isDigest = (v: unknown): v is string => typeof v === 'string' && /^[0-9a-f]{64}$/.test(v);

/**
 * An answer of a sliced load from the byte `from`, read strictly: a slice
 * of text with the chain and the next byte, or the end with the stamp; an
 * answer of any other form is a failure.
 */
function readSlice(v: unknown, from: number): { text: string; chain: string; next: number } | { stamp: string } {
  const o = asObject(v);
  if (o && o.chain === null && o.next === null && isStamp(o.stamp) && o.text === '') return { stamp: o.stamp };
  const next = o?.next;
  if (
    o &&
    isDigest(o.chain) &&
    o.stamp === null &&
    typeof o.text === 'string' &&
    o.text !== '' &&
    Number.isSafeInteger(next) &&
    (next as number) > from
  )
    return { text: o.text, chain: o.chain, next: next as number };
  throw 'invalid result';
}

/**
 * The entries of a native file (parseLedger's answer) and its stamp, read a
 * slice at a time so that no one answer holds the page or the window; each
 * slice is read as it comes, while the native side reads the next one. The
 * end answers the stamp only when every slice was of that one text; a text
 * replaced meanwhile is read again from its start.
 */
async function loadStored(fileKey: string): Promise<{ entries: CostBasisEntry[]; exact: boolean; stamp: string }> {
  for (let round = 1; ; round++) {
    const reader = new LedgerReader();
    let from = 0;
    let next = basisLoadSlice(fileKey, from);
    try {
      for (;;) {
        const slice = readSlice(await next, from);
        if ('stamp' in slice) {
          const [entries, exact] = reader.end();
          return { entries, exact, stamp: slice.stamp };
        }
        from = slice.next;
        next = basisLoadSlice(fileKey, from, slice.chain);
        // Awaited once the slice in hand is read; a failure of it is handled there.
        next.catch(() => undefined);
        await reader.push(slice.text);
      }
    } catch (e) {
      if (e !== CHANGED || round >= ROUNDS) throw e;
    }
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
    let file: NativeFile | undefined;
    let moveIn = false;
    if (inNativeShell()) {
      try {
        const stored = await loadStored(ledgerFileKey(account));
        ledger = stored.entries;
        file = { count: ledger.length, stamp: stored.stamp, exact: stored.exact };
        if (ledger.length === 0) {
          // An older ledger of this page's own storage moves into the file.
          ledger = localLedger(key);
          moveIn = ledger.length > 0;
        }
      } catch {
        ledger = localLedger(key);
      }
    } else {
      ledger = localLedger(key);
    }
    if (!ledgers.has(key)) {
      ledgers.set(key, ledger);
      if (file) nativeFiles.set(ledger, file);
      if (moveIn) await queueStore(account, key, ledger);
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
const entriesText = (list: CostBasisEntry[], from: number, to: number) =>
  JSON.stringify(list.slice(from, to)).slice(1, -1);

/**
 * JSON.stringify of the list's entries so far, and how many that is,
 * reusing what was written of the list before. The entries' text is kept
 * without its brackets, so extending it joins strings and never copies the
 * ledger written so far.
 */
async function ledgerText(list: CostBasisEntry[]): Promise<[text: string, count: number]> {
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
  return ['[' + body + ']', count];
}

// How often each ledger list was rewritten in place (merged with its stored
// file), so that totals worked out before are known to be out of date.
const rewrites = new WeakMap<CostBasisEntry[], number>();

/** An entry's identity in a merge: its stored form. */
const identity = (e: CostBasisEntry) => JSON.stringify(e);

/**
 * Makes `list` the stored ledger followed by the list's entries it lacks,
 * in the list's order; an entry the list holds more often than the file
 * counts as lacking that many times. Entries added to the list meanwhile
 * come last.
 */
async function mergeInto(list: CostBasisEntry[], stored: CostBasisEntry[]): Promise<void> {
  const counts = new Map<string, number>();
  await inTurns(stored.length, (i) => {
    const id = identity(stored[i]);
    counts.set(id, (counts.get(id) ?? 0) + 1);
  });
  const mine = list.length;
  const lacking: CostBasisEntry[] = [];
  await inTurns(mine, (i) => {
    const id = identity(list[i]);
    const n = counts.get(id) ?? 0;
    if (n > 0) counts.set(id, n - 1);
    else lacking.push(list[i]);
  });
  const later = list.slice(mine);
  list.length = 0;
  for (const part of [stored, lacking, later]) for (const e of part) list.push(e);
  written.delete(list);
  rewrites.set(list, rewriteCount(list) + 1);
}

/**
 * One step of storing the list in its native file: when nothing is known of
 * the file, reads and merges it (false); else writes what the file lacks on
 * the text it is known to be and answers true. Throws what the native side
 * answered.
 */
async function storeStep(fileKey: string, list: CostBasisEntry[]): Promise<boolean> {
  const file = nativeFiles.get(list);
  if (!file) {
    const { entries, exact, stamp } = await loadStored(fileKey);
    await mergeInto(list, entries);
    nativeFiles.set(list, { count: entries.length, stamp, exact });
    return false;
  }
  // Entries recorded while a save is on its way are left to the next one.
  const count = list.length;
  if (file.count >= count) return true;
  nativeFiles.delete(list);
  let stamp: unknown;
  let now = count;
  if (file.exact) {
    stamp = await basisAppend(fileKey, entriesText(list, file.count, count), file.stamp);
  } else {
    const [text, holds] = await ledgerText(list);
    now = holds;
    stamp = await basisReplace(fileKey, text, file.stamp);
  }
  if (!isStamp(stamp)) throw 'invalid result';
  nativeFiles.set(list, { count: now, stamp, exact: true });
  return true;
}

async function store(account: string, key: string, list: CostBasisEntry[]): Promise<void> {
  if (inNativeShell()) {
    const fileKey = ledgerFileKey(account);
    for (let round = 0; round < ROUNDS; round++) {
      try {
        if (await storeStep(fileKey, list)) return;
      } catch (e) {
        nativeFiles.delete(list);
        if (!STALE.has(e as string)) break;
      }
    }
  }
  writeStored(key, (await ledgerText(list))[0]);
}

// One save of a ledger at a time, in call order: a later save carries every
// entry an earlier one did, so the file never goes back to fewer.
const saving = new Map<string, Promise<void>>();

function queueStore(account: string, key: string, list: CostBasisEntry[]): Promise<void> {
  const job = () => store(account, key, list);
  const next = (saving.get(key) ?? Promise.resolve()).then(job, job);
  saving.set(key, next);
  return next;
}

/**
 * Keeps the entries as the account's ledger and stores them: the native file
 * in the shell (merged with what another window stored there; local storage
 * if that fails), else local storage.
 */
export function saveLedger(account: string, entries: CostBasisEntry[]): Promise<void> {
  const key = ledgerStorageKey(account);
  ledgers.set(key, entries);
  return queueStore(account, key, entries);
}

/** Adds the entries at the end of the account's ledger and stores it once. */
async function append(account: string, entries: CostBasisEntry[]): Promise<void> {
  await ensureLedgerLoaded(account);
  const key = ledgerStorageKey(account);
  const list = ledgers.get(key) ?? [];
  list.push(...entries);
  await saveLedger(account, list);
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
 * in one save (at 100,000 entries each save carries megabytes).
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
  await append(account, [
    disposal(payDenom, payAmount, 'swap', ref, valueUsd),
    acquisition(targetDenom, received, valueUsd, 'swap', ref),
  ]);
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

/** Below this many tokens an open acquisition counts as used up. */
const DUST = 1e-18;

/** Positions and realised gains of one ledger, as costPositions and realizedGains answer them. */
export interface LedgerTotals {
  positions: Map<string, CostPosition>;
  gains: RealizedGain[];
}

/**
 * Walks a ledger in recorded order, one entry at a time: average-cost
 * positions per denomination (`position`) and the gains of disposals matched
 * first in, first out against open acquisitions (`gain`).
 */
class TotalsWalk {
  readonly positions = new Map<string, CostPosition>();
  readonly gains: RealizedGain[] = [];
  private readonly open = new Map<string, { amount: number; costUsd: number }[]>();

  /** Both walks over one entry. */
  step(e: CostBasisEntry): void {
    this.position(e);
    this.gain(e);
  }

  position(e: CostBasisEntry): void {
    let p = this.positions.get(e.denom);
    if (!p) this.positions.set(e.denom, (p = { denom: e.denom, amount: 0, costUsd: 0 }));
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

  gain(e: CostBasisEntry): void {
    const queue = this.open.get(e.denom) ?? [];
    this.open.set(e.denom, queue);
    if (e.amount > 0) {
      queue.push({ amount: e.amount, costUsd: e.costUsd });
      return;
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
      this.gains.push({
        denom: e.denom,
        ts: e.ts,
        amount: matched,
        proceedsUsd: proceeds,
        costUsd: matchedCost,
        gainUsd: proceeds - matchedCost,
        ref: e.ref ?? '',
      });
    }
  }
}

/** Average-cost positions per denomination, walking the ledger in recorded order. */
export function costPositions(account: string): Map<string, CostPosition> {
  const walk = new TotalsWalk();
  for (const e of ledgerEntries(account)) walk.position(e);
  return walk.positions;
}

/** Value above cost at a unit price, or null without a holding. */
export function unrealizedUsd(position: CostPosition | undefined | null, priceUsd: number): number | null {
  if (!position || !(position.amount > 0)) return null;
  return position.amount * priceUsd - position.costUsd;
}

/** Gains of the disposals matched first in, first out against open acquisitions, in ledger order. */
export function realizedGains(account: string): RealizedGain[] {
  const walk = new TotalsWalk();
  for (const e of ledgerEntries(account)) walk.gain(e);
  return walk.gains;
}

// The totals worked out for each ledger list: of its first `count` entries,
// while it had been rewritten `rewrites` times.
const totalsOf = new WeakMap<CostBasisEntry[], { count: number; rewrites: number; totals: LedgerTotals }>();
// Ledgers of up to this many entries are walked at once (a millisecond or
// so); a larger one a part at a time: at 100,000 entries one walk holds the
// page for some 30 to 50 ms.
const WALK_AT_ONCE = 5000;

const rewriteCount = (list: CostBasisEntry[]) => rewrites.get(list) ?? 0;

function knownFor(list: CostBasisEntry[]): LedgerTotals | null {
  const known = totalsOf.get(list);
  return known && known.count === list.length && known.rewrites === rewriteCount(list) ? known.totals : null;
}

function keepTotals(list: CostBasisEntry[], count: number, rewritten: number, walk: TotalsWalk): LedgerTotals {
  const totals = { positions: walk.positions, gains: walk.gains };
  totalsOf.set(list, { count, rewrites: rewritten, totals });
  return totals;
}

/**
 * The account's positions and gains for its ledger as it is now when they
 * are known: worked out before for the ledger unchanged, or at once for a
 * small ledger. Null while a large ledger's are not worked out yet (see
 * ledgerTotals).
 */
export function knownTotals(account: string): LedgerTotals | null {
  const list = ledgerEntries(account);
  const known = knownFor(list);
  if (known || list.length > WALK_AT_ONCE) return known;
  const walk = new TotalsWalk();
  for (const e of list) walk.step(e);
  return keepTotals(list, list.length, rewriteCount(list), walk);
}

// The walks under way, by ledger list.
const walking = new WeakMap<CostBasisEntry[], { count: number; rewrites: number; done: Promise<LedgerTotals> }>();

/**
 * Works out the account's positions and gains over its loaded ledger a part
 * at a time, letting the page turn in between, as knownTotals then answers
 * them; entries added meanwhile count in the next walk.
 */
export async function ledgerTotals(account: string): Promise<LedgerTotals> {
  await ensureLedgerLoaded(account);
  const list = ledgerEntries(account);
  const known = knownFor(list);
  if (known) return known;
  const count = list.length;
  const rewritten = rewriteCount(list);
  const under = walking.get(list);
  if (under && under.count === count && under.rewrites === rewritten) return under.done;
  const entries = list.slice(0, count);
  const done = (async () => {
    const walk = new TotalsWalk();
    await inTurns(count, (i) => walk.step(entries[i]));
    return keepTotals(list, count, rewritten, walk);
  })();
  walking.set(list, { count, rewrites: rewritten, done });
  return done;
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
  // The gains the page shows, when worked out already for the ledger as it is.
  for (const g of knownTotals(account)?.gains ?? realizedGains(account)) {
    lines.push(
      [
        isoTime(g.ts),
        csvText(g.denom),
        String(g.amount),
        g.proceedsUsd.toFixed(2),
        g.costUsd.toFixed(2),
        g.gainUsd.toFixed(2),
        csvText(g.ref),
      ].join(','),
    );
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
