// The cost-basis ledgers themselves: each account's list of acquisitions and
// disposals valued in US dollars, loaded from and stored to its native file
// (inside the desktop shell) or local storage (in a plain page), with the
// average-cost positions, first-in-first-out realised gains and their CSV
// export worked out over it. It runs in the ledger's worker, away from the
// page's thread (a 100,000-entry ledger is some 16 MB of JSON, and turning
// that into objects on the page holds it for frames), or, where no worker
// can be started, on the page with its long work paced; it reaches the
// native side and local storage only through the host it is given.
//
// Another window may write the same native file. Every write names the
// stored text it goes on by the stamp the native side gave for it, so one
// made from an older view is refused; the book then reads the file again,
// merges its own entries into what it found and writes that. Entries are
// only ever added, so the merge keeps every entry of both: an entry is the
// same as another when their stored forms are the same text, and the book's
// entries that the file lacks (counting repeats) go after the file's own.
import { asObject } from '../native/json';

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

/** Positions and realised gains of one ledger, as costPositions and realizedGains answer them. */
export interface LedgerTotals {
  positions: Map<string, CostPosition>;
  gains: RealizedGain[];
}

/** What the Portfolio page shows of a ledger: its positions, and the sum of its realised gains (null without any). */
export interface LedgerSummary {
  positions: Map<string, CostPosition>;
  realizedUsd: number | null;
}

/**
 * What the book reaches the world through. The native calls answer what the
 * native side answered, or reject with its error text.
 */
export interface LedgerHost {
  /** Ledgers live in native files (inside the desktop shell), else in local storage. */
  readonly native: boolean;
  /**
   * Long work lets other work run between its parts: on the page's thread a
   * turn of the page, in a worker nothing.
   */
  readonly paced: boolean;
  /** basis_load of the slice from the byte `from`. */
  loadSlice(key: string, from: number, chain?: string): Promise<unknown>;
  /** basis_save adding `entries` at the end of the text `base` names. */
  append(key: string, entries: string, base: string): Promise<unknown>;
  /** basis_save replacing the text `replaces` names with `json`. */
  replace(key: string, json: string, replaces: string): Promise<unknown>;
  /** The local-storage text under `key`, '' when there is none or it cannot be read. */
  readLocal(key: string): Promise<string>;
  /** Stores the text under `key` in local storage; a failure is ignored. */
  writeLocal(key: string, text: string): void;
  /** The ledger under the storage key changed: loaded, added to, or merged with its file. */
  changed(key: string): void;
}

/** Where one account's ledger is stored: its local-storage key and its native file key. */
export interface LedgerId {
  key: string;
  file: string;
}

/** A finite number. */
export const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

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

/** An entry in its stored form: the optional keys only when given. */
export function entry(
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

/**
 * Adds the entries among `items` (lines of a parsed ledger) to `out`; lines
 * that are not entries are left out. Answers whether every line was an
 * entry in the stored form, so that the text holds exactly the entries and
 * new ones can be added at its end. A line in the stored form is kept as
 * read (at 100,000 entries a copy of each is work that counts).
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

// Paced work lets other work run once a part has taken this long. Kept well
// under a frame: a collection of the engine lands in the turn of the work
// that set it off and takes about half a frame itself.
const TURN_MS = 3;
const pageTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Where long work may let other work run: a page turn when paced, nothing else. */
interface Pace {
  /** Lets other work run now (paced only). */
  turn(): Promise<void>;
  /** Whether the part begun at `since` has had its share of time. */
  due(since: number): boolean;
}

const PACED: Pace = { turn: pageTurn, due: (since) => performance.now() - since > TURN_MS };
const UNPACED: Pace = { turn: () => Promise.resolve(), due: () => false };

/** Runs step(0) … step(count - 1), letting other work run whenever a part's share of time is used up. */
async function inTurns(pace: Pace, count: number, step: (i: number) => void): Promise<void> {
  let turn = performance.now();
  for (let i = 0; i < count; i++) {
    step(i);
    if ((i & 255) === 255 && pace.due(turn)) {
      await pace.turn();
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
 * whole: each slice is read while the native side reads the next one, and
 * on the page's thread no one JSON.parse of a whole large text holds the
 * page. An array of objects is cut between two of its elements ("},{") and
 * each piece read as an array of its own; a cut that falls inside a string
 * leaves a piece that is not JSON, and the piece then grows to a later cut.
 * Every piece reading whole is exactly the text reading whole, so the answer
 * is parseLedger's, and so is the failure. The text not read yet is kept in
 * two parts, what was left of the slices before and the slice just handed
 * in, so that the slice is never copied but into the pieces read.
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

  constructor(private readonly pace: Pace) {}

  async push(text: string): Promise<void> {
    // On the page, the answer that brought the text was read in a turn of
    // its own (the channel's JSON.parse of it); reading the text waits for
    // the next.
    await this.pace.turn();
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
      if (this.pace.due(this.turn)) {
        await this.pace.turn();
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

// What the native file of each ledger list (one per ledger key) is known to
// be: the text `stamp` names, which holds the list's first `count` entries,
// exactly in their stored form when `exact`. While that holds, a save sends
// only the entries added since, to go at the end of the stored array (or,
// when the text is not exactly the entries, the whole ledger to replace
// it). Nothing known (a failed load or save, a refused one) means the next
// save reads the file and merges first: the book never writes over a
// stored text it has not read.
interface NativeFile {
  count: number;
  stamp: string;
  exact: boolean;
}

// Entries written at a time when a list never written is written whole, the
// page getting its turn between them when paced (at 100,000 entries one
// JSON.stringify takes a good part of a second).
const SLICE = 5000;
const entriesText = (list: CostBasisEntry[], from: number, to: number) =>
  JSON.stringify(list.slice(from, to)).slice(1, -1);

/** An entry's identity in a merge: its stored form. */
const identity = (e: CostBasisEntry) => JSON.stringify(e);

/** Below this many tokens an open acquisition counts as used up. */
const DUST = 1e-18;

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
export function costPositions(entries: readonly CostBasisEntry[]): Map<string, CostPosition> {
  const walk = new TotalsWalk();
  for (const e of entries) walk.position(e);
  return walk.positions;
}

/** Gains of the disposals matched first in, first out against open acquisitions, in ledger order. */
export function realizedGains(entries: readonly CostBasisEntry[]): RealizedGain[] {
  const walk = new TotalsWalk();
  for (const e of entries) walk.gain(e);
  return walk.gains;
}

/** Value above cost at a unit price, or null without a holding. */
export function unrealizedUsd(position: CostPosition | undefined | null, priceUsd: number): number | null {
  if (!position || !(position.amount > 0)) return null;
  return position.amount * priceUsd - position.costUsd;
}

/** What the page shows of the totals: the positions, and the sum of the gains in ledger order. */
export function summaryOf(totals: LedgerTotals): LedgerSummary {
  return {
    positions: totals.positions,
    realizedUsd: totals.gains.length ? totals.gains.reduce((s, g) => s + g.gainUsd, 0) : null,
  };
}

/** A text field of the export: quoted when it holds a comma, quote or line break; a leading formula character is neutralised. */
function csvText(text: string): string {
  const safe = /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
  return /[",\r\n]/.test(safe) ? `"${safe.replace(/"/g, '""')}"` : safe;
}

const isoTime = (ts: number) => (Math.abs(ts) <= 8.64e15 ? new Date(ts).toISOString() : '');

/** The realised gains as CSV: a header line, then one line per gain; no line feed after the last. */
export function gainsCsv(gains: readonly RealizedGain[]): string {
  const lines = ['date,denom,amount,proceeds_usd,cost_usd,gain_usd,ref'];
  for (const g of gains) {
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

/** The ledgers of a page, each named by its LedgerId. */
export interface LedgerBook {
  /** Loads the ledger once per book; concurrent calls share one load; never rejects. */
  ensureLoaded(id: LedgerId): Promise<void>;
  /** The ledger: the book's own list once loaded, else local storage read afresh. */
  entries(id: LedgerId): Promise<CostBasisEntry[]>;
  /** Keeps the entries as the ledger and stores them (see store). */
  save(id: LedgerId, entries: CostBasisEntry[]): Promise<void>;
  /** Adds the entries at the end of the loaded ledger and stores it once. */
  append(id: LedgerId, entries: CostBasisEntry[]): Promise<void>;
  /** The positions and gains of the loaded ledger as it is now; entries added meanwhile count in the next. */
  totals(id: LedgerId): Promise<LedgerTotals>;
  /** The realised gains of the loaded ledger as CSV. */
  csv(id: LedgerId): Promise<string>;
}

/** A book of ledgers, each loaded once and then kept, that reaches files and storage through `host`. */
export function createLedgerBook(host: LedgerHost): LedgerBook {
  const pace = host.paced ? PACED : UNPACED;
  // The ledgers by storage key, the keys loaded, and the loads in flight.
  const ledgers = new Map<string, CostBasisEntry[]>();
  const loaded = new Set<string>();
  const loading = new Map<string, Promise<void>>();
  const nativeFiles = new WeakMap<CostBasisEntry[], NativeFile>();
  // The stored text of each ledger list as last written and how many of its
  // entries that text holds. Entries are only ever added at the end, so
  // recording one extends the text instead of writing every entry out again.
  const written = new WeakMap<CostBasisEntry[], { body: string; count: number }>();
  // How often each ledger list was rewritten in place (merged with its
  // stored file), so that totals worked out before are known to be out of date.
  const rewrites = new WeakMap<CostBasisEntry[], number>();
  const rewriteCount = (list: CostBasisEntry[]) => rewrites.get(list) ?? 0;
  // The totals worked out for each ledger list, of its first `count`
  // entries while it had been rewritten `rewrites` times, and the walks
  // under way.
  const totalsOf = new WeakMap<CostBasisEntry[], { count: number; rewrites: number; totals: LedgerTotals }>();
  const walking = new WeakMap<CostBasisEntry[], { count: number; rewrites: number; done: Promise<LedgerTotals> }>();
  // One save of a ledger at a time, in call order: a later save carries
  // every entry an earlier one did, so the file never goes back to fewer.
  const saving = new Map<string, Promise<void>>();

  async function localLedger(key: string): Promise<CostBasisEntry[]> {
    try {
      return parseLedger(await host.readLocal(key))[0];
    } catch {
      return [];
    }
  }

  /**
   * The entries of a native file (parseLedger's answer) and its stamp, read
   * a slice at a time so that no one answer holds the page or the window;
   * each slice is read as it comes, while the native side reads the next
   * one. The end answers the stamp only when every slice was of that one
   * text; a text replaced meanwhile is read again from its start.
   */
  async function loadStored(fileKey: string): Promise<{ entries: CostBasisEntry[]; exact: boolean; stamp: string }> {
    for (let round = 1; ; round++) {
      const reader = new LedgerReader(pace);
      let from = 0;
      let next = host.loadSlice(fileKey, from);
      try {
        for (;;) {
          const slice = readSlice(await next, from);
          if ('stamp' in slice) {
            const [entries, exact] = reader.end();
            return { entries, exact, stamp: slice.stamp };
          }
          from = slice.next;
          next = host.loadSlice(fileKey, from, slice.chain);
          // Awaited once the slice in hand is read; a failure of it is handled there.
          next.catch(() => undefined);
          await reader.push(slice.text);
        }
      } catch (e) {
        if (e !== CHANGED || round >= ROUNDS) throw e;
      }
    }
  }

  function ensureLoaded(id: LedgerId): Promise<void> {
    const { key } = id;
    if (loaded.has(key)) return Promise.resolve();
    const inFlight = loading.get(key);
    if (inFlight) return inFlight;
    const load = (async () => {
      let ledger: CostBasisEntry[];
      let file: NativeFile | undefined;
      let moveIn = false;
      if (host.native) {
        try {
          const stored = await loadStored(id.file);
          ledger = stored.entries;
          file = { count: ledger.length, stamp: stored.stamp, exact: stored.exact };
          if (ledger.length === 0) {
            // An older ledger of the page's own storage moves into the file.
            ledger = await localLedger(key);
            moveIn = ledger.length > 0;
          }
        } catch {
          ledger = await localLedger(key);
        }
      } else {
        ledger = await localLedger(key);
      }
      if (!ledgers.has(key)) {
        ledgers.set(key, ledger);
        if (file) nativeFiles.set(ledger, file);
        host.changed(key);
        if (moveIn) await queueStore(id, ledger);
      }
      loaded.add(key);
    })().finally(() => loading.delete(key));
    loading.set(key, load);
    return load;
  }

  async function entries(id: LedgerId): Promise<CostBasisEntry[]> {
    return ledgers.get(id.key) ?? (await localLedger(id.key));
  }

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
        if (from > 0) await pace.turn();
        parts.push(entriesText(list, from, Math.min(from + SLICE, count)));
      }
      body = parts.join(',');
    }
    written.set(list, { body, count });
    return ['[' + body + ']', count];
  }

  /**
   * Makes `list` the stored ledger followed by the list's entries it lacks,
   * in the list's order; an entry the list holds more often than the file
   * counts as lacking that many times. Entries added to the list meanwhile
   * come last.
   */
  async function mergeInto(key: string, list: CostBasisEntry[], stored: CostBasisEntry[]): Promise<void> {
    const counts = new Map<string, number>();
    await inTurns(pace, stored.length, (i) => {
      const id = identity(stored[i]);
      counts.set(id, (counts.get(id) ?? 0) + 1);
    });
    const mine = list.length;
    const lacking: CostBasisEntry[] = [];
    await inTurns(pace, mine, (i) => {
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
    host.changed(key);
  }

  /**
   * One step of storing the list in its native file: when nothing is known
   * of the file, reads and merges it (false); else writes what the file
   * lacks on the text it is known to be and answers true. Throws what the
   * native side answered.
   */
  async function storeStep(id: LedgerId, list: CostBasisEntry[]): Promise<boolean> {
    const file = nativeFiles.get(list);
    if (!file) {
      const { entries, exact, stamp } = await loadStored(id.file);
      await mergeInto(id.key, list, entries);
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
      stamp = await host.append(id.file, entriesText(list, file.count, count), file.stamp);
    } else {
      const [text, holds] = await ledgerText(list);
      now = holds;
      stamp = await host.replace(id.file, text, file.stamp);
    }
    if (!isStamp(stamp)) throw 'invalid result';
    nativeFiles.set(list, { count: now, stamp, exact: true });
    return true;
  }

  /**
   * Stores the list: the native file when there is one (merged with what
   * another window stored there; local storage if that fails), else local
   * storage.
   */
  async function store(id: LedgerId, list: CostBasisEntry[]): Promise<void> {
    if (host.native) {
      for (let round = 0; round < ROUNDS; round++) {
        try {
          if (await storeStep(id, list)) return;
        } catch (e) {
          nativeFiles.delete(list);
          if (!STALE.has(e as string)) break;
        }
      }
    }
    host.writeLocal(id.key, (await ledgerText(list))[0]);
  }

  function queueStore(id: LedgerId, list: CostBasisEntry[]): Promise<void> {
    const job = () => store(id, list);
    const next = (saving.get(id.key) ?? Promise.resolve()).then(job, job);
    saving.set(id.key, next);
    return next;
  }

  function save(id: LedgerId, list: CostBasisEntry[]): Promise<void> {
    ledgers.set(id.key, list);
    host.changed(id.key);
    return queueStore(id, list);
  }

  async function append(id: LedgerId, added: CostBasisEntry[]): Promise<void> {
    await ensureLoaded(id);
    const list = ledgers.get(id.key) ?? [];
    list.push(...added);
    await save(id, list);
  }

  function keepTotals(list: CostBasisEntry[], count: number, rewritten: number, walk: TotalsWalk): LedgerTotals {
    const totals = { positions: walk.positions, gains: walk.gains };
    totalsOf.set(list, { count, rewrites: rewritten, totals });
    return totals;
  }

  async function totals(id: LedgerId): Promise<LedgerTotals> {
    await ensureLoaded(id);
    const list = ledgers.get(id.key) ?? [];
    const count = list.length;
    const rewritten = rewriteCount(list);
    const known = totalsOf.get(list);
    if (known && known.count === count && known.rewrites === rewritten) return known.totals;
    const under = walking.get(list);
    if (under && under.count === count && under.rewrites === rewritten) return under.done;
    const walked = list.slice(0, count);
    const done = (async () => {
      const walk = new TotalsWalk();
      await inTurns(pace, count, (i) => walk.step(walked[i]));
      return keepTotals(list, count, rewritten, walk);
    })();
    walking.set(list, { count, rewrites: rewritten, done });
    return done;
  }

  return {
    ensureLoaded,
    entries,
    save,
    append,
    totals,
    csv: async (id) => gainsCsv((await totals(id)).gains),
  };
}
