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
// merges its own entries into what it found and writes that, as often as
// another writer comes first. Entries are only ever added, so the merge
// keeps every entry of both: each entry recorded carries an id of its own,
// so an entry is the same as another only when their stored forms are the
// same text, id included, and the book's entries that the file lacks
// (counting repeats, for older entries without an id) go after the file's
// own.
//
// An entry is recorded once its store (the file, or local storage in a
// plain page) holds it. Until then it is pending: the page keeps every swap
// it records in local storage under the ledger's pending key before it asks
// the book, the book takes those in when it loads, and tells the page which
// ones its store holds; entries a store refused stay pending with the
// reason, and go with the next save, load or start. A stored line that is
// not an entry is kept as it was read and left out of every figure.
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
  /** The entry's own identity, given when it is recorded; older entries have none. */
  id?: string;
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
  /** Stored lines that are not entries, left out of both. */
  unreadable: number;
}

/** Why the store did not take a ledger's pending entries. */
export type RefusalKind = 'writer' | 'not-ledger' | 'no-space' | 'too-large' | 'cannot-write';

export interface Refusal {
  kind: RefusalKind;
  /** What the native side or the storage said. */
  text: string;
}

/** Where a ledger's store stands: entries it does not hold yet, and why (null while none was refused). */
export interface LedgerStatus {
  pending: number;
  refusal: Refusal | null;
}

/**
 * What the Portfolio page shows of a ledger: its positions, the sum of its
 * realised gains (null without any), the stored lines it could not read,
 * and its pending entries.
 */
export interface LedgerSummary extends LedgerStatus {
  positions: Map<string, CostPosition>;
  realizedUsd: number | null;
  unreadable: number;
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
  /** Stores the text under `key` in local storage; answers whether the storage took it. */
  writeLocal(key: string, text: string): Promise<boolean>;
  /** The ledger's store now holds the pending entries of these ids: they leave the ledger's pending key. */
  stored(id: LedgerId, ids: string[]): void;
  /** The ledger under the storage key changed: loaded, added to, merged with its file, or its store refused. */
  changed(key: string): void;
}

/**
 * Where one account's ledger is stored: its local-storage key, its native
 * file key, and the local-storage key of the entries recorded that its
 * store may not hold yet (a JSON array of entries).
 */
export interface LedgerId {
  key: string;
  file: string;
  pending: string;
}

/** A finite number. */
export const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

const isText = (v: unknown): v is string => typeof v === 'string';
const isSum = (v: unknown): v is number => isNumber(v) && v >= 0;

/**
 * A stored line that is not an entry: kept as it was read, written back as
 * it was read, and left out of every figure.
 */
export class Unread {
  constructor(readonly value: unknown) {}
  toJSON(): unknown {
    return this.value;
  }
}

/** A line of a ledger as the book keeps it. */
export type Line = CostBasisEntry | Unread;

/**
 * The entry a parsed line is, by the data model: a denomination, a non-zero
 * amount, a cost and proceeds (when given) that are numbers of at least 0,
 * a time, a kind, and text for the reference and id when given. Kept as it
 * was read (at 100,000 entries a copy of each is work that counts); a line
 * of any other form is kept unread.
 */
function readLine(item: unknown): Line {
  const e = asObject(item);
  const entry =
    e &&
    isText(e.denom) &&
    e.denom !== '' &&
    isNumber(e.amount) &&
    e.amount !== 0 &&
    isSum(e.costUsd) &&
    (e.proceedsUsd === undefined || isSum(e.proceedsUsd)) &&
    isNumber(e.ts) &&
    isText(e.kind) &&
    (e.ref === undefined || isText(e.ref)) &&
    (e.id === undefined || isText(e.id));
  return entry ? (e as unknown as CostBasisEntry) : new Unread(item);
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
  id?: string,
): CostBasisEntry {
  return {
    denom,
    amount,
    costUsd,
    ...(isNumber(proceedsUsd) ? { proceedsUsd } : {}),
    ts,
    kind,
    ...(typeof ref === 'string' && ref !== '' ? { ref } : {}),
    ...(id ? { id } : {}),
  };
}

/** The entries among a ledger's lines. */
export const entriesOf = (lines: readonly Line[]): CostBasisEntry[] =>
  lines.filter((l): l is CostBasisEntry => !(l instanceof Unread));

/**
 * The lines of a ledger text, and whether new entries can be added at its
 * end: a JSON array can, other text is replaced whole by the next save.
 * Throws on text that is not JSON.
 */
function parseLedger(text: string): [lines: Line[], appendable: boolean] {
  const value: unknown = text === '' ? 0 : JSON.parse(text);
  return Array.isArray(value) ? [value.map(readLine), true] : [[], false];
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
 * is parseLedger's, and so is the failure (blanks before the opening and
 * after the closing bracket included, which the native side reads through
 * as well). The text not read yet is kept in
 * two parts, what was left of the slices before and the slice just handed
 * in, so that the slice is never copied but into the pieces read.
 */
class LedgerReader {
  private readonly lines: Line[] = [];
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
      for (const item of items) this.lines.push(readLine(item));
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

  /** The lines of the whole text and whether entries can be added at its end; throws on text that is not JSON. */
  end(): [lines: Line[], appendable: boolean] {
    if (this.whole) return parseLedger(this.whole.join(''));
    if (!this.open) return parseLedger(this.head);
    // What is left closes the array.
    const items = JSON.parse('[' + this.rest + this.more) as unknown[];
    for (const item of items) this.lines.push(readLine(item));
    return [this.lines, true];
  }
}

// The native side's answers to a save or a sliced load made from a text
// that is no longer the stored one: another writer came first.
const STALE = new Set([
  'the stored ledger is not the one the entries extend',
  'the stored ledger is not the one this save replaces',
  'the stored ledger changed while it was read',
]);
const CHANGED = 'the stored ledger changed while it was read';
// Answers of a store that cannot hold a ledger, whoever writes it.
const NOT_LEDGER = new Set([
  'the ledger file is a symbolic link',
  'not a regular file',
  'stream did not contain valid UTF-8',
  'invalid result',
]);
// The system's texts of a full disk and of a file past the size limit.
const NO_SPACE = /no space left|quota exceeded/i;
const TOO_LARGE = /file too large/i;
// Reads of a file replaced while it is read, in a row, before the load
// counts as beaten; and saves beaten in a row before the ledger says so
// (it keeps trying, a little later each time).
const ROUNDS = 8;
const BACKOFF_MS = 50;
const BACKOFF_MAX_MS = 5000;

/** Why a store refused, from what it answered. */
export function refusalOf(e: unknown): Refusal {
  const text = e instanceof Error ? e.message : typeof e === 'string' ? e : 'invalid result';
  const kind: RefusalKind =
    e instanceof SyntaxError || NOT_LEDGER.has(text)
      ? 'not-ledger'
      : STALE.has(text)
        ? 'writer'
        : NO_SPACE.test(text)
          ? 'no-space'
          : TOO_LARGE.test(text)
            ? 'too-large'
            : 'cannot-write';
  return { kind, text };
}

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

// What the native file of a ledger is known to be: the text `stamp` names,
// which holds the ledger's first `count` lines, as an array entries can be
// added to when `appendable`. While that holds, a save sends only the
// entries added since, to go at the end of the stored array (or, when the
// text is no array, the whole ledger to replace it). Nothing known (a
// failed load or save, a refused one) means the next save reads the file
// and merges first: the book never writes over a stored text it has not
// read.
interface NativeFile {
  count: number;
  stamp: string;
  appendable: boolean;
}

// Entries written at a time when a list never written is written whole, the
// page getting its turn between them when paced (at 100,000 entries one
// JSON.stringify takes a good part of a second).
const SLICE = 5000;
const entriesText = (list: Line[], from: number, to: number) => JSON.stringify(list.slice(from, to)).slice(1, -1);

/** A line's identity in a merge: its stored form (an entry's id included). */
const identity = (e: Line) => JSON.stringify(e);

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
  unreadable = 0;
  private readonly open = new Map<string, { amount: number; costUsd: number }[]>();

  /** Both walks over one line; a line that is not an entry is only counted. */
  step(e: Line): void {
    if (e instanceof Unread) return void this.unreadable++;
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

/** What the page shows of the totals and the store: the positions, the sum of the gains in ledger order, the rest as it is. */
export function summaryOf(totals: LedgerTotals, status: LedgerStatus): LedgerSummary {
  return {
    positions: totals.positions,
    realizedUsd: totals.gains.length ? totals.gains.reduce((s, g) => s + g.gainUsd, 0) : null,
    unreadable: totals.unreadable,
    pending: status.pending,
    refusal: status.refusal,
  };
}

/** A text field of the export: quoted when it holds a comma, quote or line break; a leading formula character is neutralised. */
function csvText(text: string): string {
  const safe = /^[=+\-@\t\r]/.test(text) ? `'${text}` : text;
  return /[",\r\n]/.test(safe) ? `"${safe.replace(/"/g, '""')}"` : safe;
}

// Milliseconds from the epoch a date can be at most, either way.
const TIME_RANGE = 8.64e15;
const isoTime = (ts: number) => (Math.abs(ts) <= TIME_RANGE ? new Date(ts).toISOString() : 'time out of range');

/**
 * A US-dollar figure with exactly two fraction digits, however large:
 * toFixed writes 1e21 and above in exponent form, and a double that large
 * is a whole number, which BigInt writes out in full.
 */
export function fixed2(v: number): string {
  if (!Number.isFinite(v) || Math.abs(v) < 1e21) return v.toFixed(2);
  return `${BigInt(v)}.00`;
}

/** The realised gains as CSV: a header line, then one line per gain; no line feed after the last. */
export function gainsCsv(gains: readonly RealizedGain[]): string {
  const lines = ['date,denom,amount,proceeds_usd,cost_usd,gain_usd,ref'];
  for (const g of gains) {
    lines.push(
      [
        isoTime(g.ts),
        csvText(g.denom),
        String(g.amount),
        fixed2(g.proceedsUsd),
        fixed2(g.costUsd),
        fixed2(g.gainUsd),
        csvText(g.ref),
      ].join(','),
    );
  }
  return lines.join('\n');
}

/** The ledgers of a page, each named by its LedgerId. */
export interface LedgerBook {
  /** Loads the ledger once per book, taking in its pending entries; concurrent calls share one load; never rejects. */
  ensureLoaded(id: LedgerId): Promise<void>;
  /** The ledger's entries: the book's own once loaded, else local storage read afresh. */
  entries(id: LedgerId): Promise<CostBasisEntry[]>;
  /**
   * Adds the entries at the end of the loaded ledger, each once (an entry
   * whose id the ledger holds already is not added again), and stores it.
   * Answers whether the store holds them.
   */
  append(id: LedgerId, entries: CostBasisEntry[]): Promise<boolean>;
  /** The positions and gains of the loaded ledger as it is now; entries added meanwhile count in the next. */
  totals(id: LedgerId): Promise<LedgerTotals>;
  /** Where the ledger's store stands. */
  status(id: LedgerId): LedgerStatus;
  /** Stores the ledger's pending entries again; answers whether the store holds them. */
  retry(id: LedgerId): Promise<boolean>;
  /**
   * Lets go of a ledger no one watches any more, once its store holds every
   * entry and no load or save of it is under way; it is read again when
   * next asked for.
   */
  release(id: LedgerId): void;
  /** The realised gains of the loaded ledger as CSV. */
  csv(id: LedgerId): Promise<string>;
}

/** One ledger of the book, by storage key. */
interface Ledger {
  readonly id: LedgerId;
  /** Every line in recorded order. */
  lines: Line[];
  loaded: boolean;
  loading: Promise<void> | null;
  /** What the native file is known to be; null when the next save must read it first. */
  file: NativeFile | null;
  /** The leading lines its store is known to hold: those after it are pending. */
  held: number;
  /** Why the store last refused the pending lines; null once it takes them. */
  refusal: Refusal | null;
  /**
   * The stored text of the lines as last written and how many it holds.
   * Lines are only ever added at the end, so recording one extends the
   * text instead of writing every line out again.
   */
  written: { body: string; count: number } | null;
  /** How often the lines were merged with the stored file: totals worked out before are out of date. */
  rewrites: number;
  /** The totals of the first `count` lines after `rewrites` merges, and the walk under way. */
  totals: { count: number; rewrites: number; totals: Promise<LedgerTotals> } | null;
  /** The saves of the ledger, one at a time in call order: the file never goes back to fewer. */
  saving: Promise<void>;
  /** Saves asked and not yet ended. */
  stores: number;
  /** Let go of once the saves under way end with every entry held. */
  releasing: boolean;
}

const later = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** A book of ledgers, each loaded once and then kept, that reaches files and storage through `host`. */
export function createLedgerBook(host: LedgerHost): LedgerBook {
  const pace = host.paced ? PACED : UNPACED;
  const ledgers = new Map<string, Ledger>();

  function ledgerOf(id: LedgerId): Ledger {
    let l = ledgers.get(id.key);
    if (!l) {
      l = {
        id,
        lines: [],
        loaded: false,
        loading: null,
        file: null,
        held: 0,
        refusal: null,
        written: null,
        rewrites: 0,
        totals: null,
        saving: Promise.resolve(),
        stores: 0,
        releasing: false,
      };
      ledgers.set(id.key, l);
    }
    return l;
  }

  async function localLines(key: string): Promise<Line[]> {
    try {
      return parseLedger(await host.readLocal(key))[0];
    } catch {
      return [];
    }
  }

  /**
   * The lines of a native file (parseLedger's answer) and its stamp, read
   * a slice at a time so that no one answer holds the page or the window;
   * each slice is read as it comes, while the native side reads the next
   * one. The end answers the stamp only when every slice was of that one
   * text; a text replaced meanwhile is read again from its start.
   */
  async function loadStored(fileKey: string): Promise<{ lines: Line[]; appendable: boolean; stamp: string }> {
    for (let round = 1; ; round++) {
      const reader = new LedgerReader(pace);
      let from = 0;
      let next = host.loadSlice(fileKey, from);
      try {
        for (;;) {
          const slice = readSlice(await next, from);
          if ('stamp' in slice) {
            const [lines, appendable] = reader.end();
            return { lines, appendable, stamp: slice.stamp };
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

  /**
   * The lines of `extra` that `lines` lacks, in their order: a line held
   * more often in `extra` than in `lines` is lacking that many times.
   */
  async function lacking(lines: readonly Line[], extra: readonly Line[]): Promise<Line[]> {
    if (extra.length === 0) return [];
    const counts = new Map<string, number>();
    await inTurns(pace, lines.length, (i) => {
      const id = identity(lines[i]);
      counts.set(id, (counts.get(id) ?? 0) + 1);
    });
    const out: Line[] = [];
    await inTurns(pace, extra.length, (i) => {
      const id = identity(extra[i]);
      const n = counts.get(id) ?? 0;
      if (n > 0) counts.set(id, n - 1);
      else out.push(extra[i]);
    });
    return out;
  }

  /** The ids of the entries among `lines`. */
  const idsOf = (lines: readonly Line[]) =>
    lines.flatMap((e) => (e instanceof Unread || e.id === undefined ? [] : [e.id]));

  /** The store holds the first `count` lines: the pending ones among them are recorded. */
  function held(l: Ledger, count: number): void {
    const ids = idsOf(l.lines.slice(l.held, count));
    l.held = count;
    if (count >= l.lines.length) l.refusal = null;
    if (ids.length) host.stored(l.id, ids);
  }

  function refused(l: Ledger, refusal: Refusal): void {
    l.refusal = refusal;
    host.changed(l.id.key);
  }

  function ensureLoaded(id: LedgerId): Promise<void> {
    const l = ledgerOf(id);
    if (l.loaded) return Promise.resolve();
    if (l.loading) return l.loading;
    l.loading = (async () => {
      // What this page or an earlier one recorded that a store may lack, and
      // an older ledger of the page's own storage (inside the shell), which
      // moves into the file.
      const recorded = await localLines(id.pending);
      const extra = host.native ? [...(await localLines(id.key)), ...recorded] : recorded;
      if (host.native) {
        try {
          const stored = await loadStored(id.file);
          l.lines = stored.lines;
          l.file = { count: stored.lines.length, stamp: stored.stamp, appendable: stored.appendable };
        } catch (e) {
          l.refusal = refusalOf(e);
        }
      } else {
        l.lines = await localLines(id.key);
      }
      l.held = l.lines.length;
      const missing = await lacking(l.lines, extra);
      // Pending entries found in the store are recorded already.
      const found = new Set(idsOf(recorded));
      for (const id of idsOf(missing)) found.delete(id);
      if (found.size) host.stored(id, [...found]);
      for (const e of missing) l.lines.push(e);
      l.loaded = true;
      host.changed(id.key);
      if (l.lines.length > l.held) await queueStore(l);
    })().finally(() => (l.loading = null));
    return l.loading;
  }

  async function entries(id: LedgerId): Promise<CostBasisEntry[]> {
    const l = ledgers.get(id.key);
    return entriesOf(l?.loaded ? l.lines : await localLines(id.key));
  }

  /**
   * JSON.stringify of the ledger's lines so far, and how many that is,
   * reusing what was written before. The lines' text is kept without its
   * brackets, so extending it joins strings and never copies the ledger
   * written so far.
   */
  async function ledgerText(l: Ledger): Promise<[text: string, count: number]> {
    const list = l.lines;
    const count = list.length;
    const last = l.written;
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
    l.written = { body, count };
    return ['[' + body + ']', count];
  }

  /**
   * Makes the ledger the stored lines followed by the ledger's lines they
   * lack, in the ledger's order; lines added meanwhile come last. The
   * store holds the stored ones.
   */
  async function mergeInto(l: Ledger, stored: Line[]): Promise<void> {
    const mine = l.lines.length;
    const missing = await lacking(stored, l.lines.slice(0, mine));
    const added = l.lines.slice(mine);
    l.lines = [...stored, ...missing, ...added];
    l.held = stored.length;
    l.written = null;
    l.rewrites++;
    host.changed(l.id.key);
  }

  /**
   * One step of storing the ledger in its native file: when nothing is
   * known of the file, reads and merges it (false); else writes what the
   * file lacks on the text it is known to be and answers true. Throws what
   * the native side answered.
   */
  async function storeStep(l: Ledger): Promise<boolean> {
    const file = l.file;
    if (!file) {
      const { lines, appendable, stamp } = await loadStored(l.id.file);
      await mergeInto(l, lines);
      l.file = { count: lines.length, stamp, appendable };
      return false;
    }
    // Lines recorded while a save is on its way are left to the next one.
    const count = l.lines.length;
    if (file.count >= count) return true;
    l.file = null;
    let stamp: unknown;
    let now = count;
    if (file.appendable) {
      stamp = await host.append(l.id.file, entriesText(l.lines, file.count, count), file.stamp);
    } else {
      const [text, holds] = await ledgerText(l);
      now = holds;
      stamp = await host.replace(l.id.file, text, file.stamp);
    }
    if (!isStamp(stamp)) throw 'invalid result';
    l.file = { count: now, stamp, appendable: true };
    held(l, now);
    return true;
  }

  /**
   * Stores the ledger: in its native file when there is one, merged with
   * what another window stored there as often as one comes first; else in
   * local storage. A store that refuses for any other reason leaves the
   * lines pending, with the reason, for the next save or load.
   */
  async function store(l: Ledger): Promise<void> {
    if (!host.native) {
      const [text, count] = await ledgerText(l);
      if (await host.writeLocal(l.id.key, text)) held(l, count);
      else refused(l, { kind: 'cannot-write', text: 'local storage did not take the ledger' });
      host.changed(l.id.key);
      return;
    }
    for (let beaten = 0; ;) {
      try {
        if (await storeStep(l)) break;
      } catch (e) {
        l.file = null;
        const why = refusalOf(e);
        if (why.kind !== 'writer') return refused(l, why);
        if (++beaten >= ROUNDS) {
          if (l.refusal?.kind !== 'writer') refused(l, why);
          await later(Math.min(BACKOFF_MAX_MS, BACKOFF_MS * 2 ** (beaten - ROUNDS)));
        }
      }
    }
    host.changed(l.id.key);
  }

  function queueStore(l: Ledger): Promise<void> {
    const job = () => store(l);
    l.stores++;
    const next = l.saving.then(job, job).finally(() => {
      l.stores--;
      if (l.releasing) letGo(l);
    });
    l.saving = next;
    return next;
  }

  /** Drops the ledger from the book when nothing of it is pending or under way. */
  function letGo(l: Ledger): void {
    if (ledgers.get(l.id.key) !== l || !l.loaded || l.loading || l.stores > 0 || l.held < l.lines.length) return;
    ledgers.delete(l.id.key);
  }

  function release(id: LedgerId): void {
    const l = ledgers.get(id.key);
    if (!l) return;
    l.releasing = true;
    letGo(l);
  }

  async function append(id: LedgerId, added: CostBasisEntry[]): Promise<boolean> {
    await ensureLoaded(id);
    const l = ledgerOf(id);
    l.releasing = false;
    // An entry asked again (of a book that took over from a worker that
    // stopped answering) is added once.
    const asked = new Set(idsOf(added));
    if (asked.size) for (const e of l.lines) if (!(e instanceof Unread) && e.id !== undefined) asked.delete(e.id);
    const fresh = added.filter((e) => e.id === undefined || asked.has(e.id));
    for (const e of fresh) l.lines.push(e);
    const end = l.lines.length;
    host.changed(id.key);
    await queueStore(l);
    return l.held >= end;
  }

  async function walk(lines: Line[], count: number): Promise<LedgerTotals> {
    const w = new TotalsWalk();
    await inTurns(pace, count, (i) => w.step(lines[i]));
    return { positions: w.positions, gains: w.gains, unreadable: w.unreadable };
  }

  async function totals(id: LedgerId): Promise<LedgerTotals> {
    await ensureLoaded(id);
    const l = ledgerOf(id);
    const count = l.lines.length;
    const known = l.totals;
    if (known && known.count === count && known.rewrites === l.rewrites) return known.totals;
    const done = walk(l.lines, count);
    l.totals = { count, rewrites: l.rewrites, totals: done };
    return done;
  }

  function status(id: LedgerId): LedgerStatus {
    const l = ledgers.get(id.key);
    return l ? { pending: l.lines.length - l.held, refusal: l.refusal } : { pending: 0, refusal: null };
  }

  async function retry(id: LedgerId): Promise<boolean> {
    await ensureLoaded(id);
    const l = ledgerOf(id);
    const end = l.lines.length;
    if (l.held < end) await queueStore(l);
    return l.held >= end;
  }

  return {
    ensureLoaded,
    entries,
    append,
    totals,
    status,
    retry,
    release,
    csv: async (id) => gainsCsv((await totals(id)).gains),
  };
}
