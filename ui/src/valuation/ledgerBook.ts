// The cost-basis ledgers themselves: each account's list of acquisitions and
// disposals valued in US dollars, stored in its native file (inside the
// desktop shell) or local storage (in a plain page), with the average-cost
// positions, first-in-first-out realised gains and their CSV export worked
// out over it. It runs in the ledger's worker, away from the page's thread
// (a 100,000-entry ledger is some 16 MB of JSON, and turning that into
// objects on the page holds it for frames), or, where no worker can be
// started, on the page with its long work paced; it reaches the native side
// and local storage only through the host it is given.
//
// The book keeps of a ledger what the Portfolio and the next save need: the
// running figures (positions, open acquisitions, the realised sum), what the
// file is known to be (its stamp), and the entries its store does not hold
// yet. The entries the file holds are read again, and walked, when the
// realised gains or the entries themselves are asked for.
//
// Another window may write the same native file. Every write names the
// stored text it goes on by the stamp the native side gave for it, so one
// made from an older view is refused; the book then reads the file again,
// keeps those of its pending entries the file lacks and writes them, as
// often as another writer comes first. Each entry recorded carries an id of
// its own, so an entry is the same as another only when their stored forms
// are the same text, id included (counting repeats, for older entries
// without an id). Another program (not a wallet) may empty, cut, reorder,
// remove or replace the file: every save leaves the text it wrote in a kept
// copy beside the file, and a read that finds the file is no longer that
// text reads the copy too and takes its lines the file lacks as pending.
//
// An entry is recorded once its store (the file, or local storage in a
// plain page) holds it. Until then it is pending: the page keeps every swap
// it records in local storage under the ledger's pending key before it asks
// the book, the book takes those in when it loads, and tells the page which
// ones its store holds; entries a store refused stay pending with the
// reason, and go with the next save, load or start. A stored line that is
// not an entry is kept as it was read and left out of every figure.
import {
  entriesOf,
  entriesText,
  idsOf,
  identity,
  inTurns,
  linesOf,
  PACED,
  pacedText,
  UNPACED,
  type CostBasisEntry,
  type Line,
  type Pace,
} from './ledgerLines';
import {
  readFile,
  refusalOf,
  isStamp,
  ROUNDS,
  type FileRead,
  type LoadSlice,
  type NativeFile,
  type Refusal,
} from './ledgerStore';
import {
  gainsCsv,
  TotalsWalk,
  type CostPosition,
  type LedgerTotals,
  type RealizedGain,
  type WalkState,
} from './ledgerTotals';

export { entry, isNumber, unrealizedUsd, type CostBasisEntry } from './ledgerEntry';
export { Unread, type Line } from './ledgerLines';
export { refusalOf, type Refusal, type RefusalKind } from './ledgerStore';
export {
  costPositions,
  fixed2,
  gainsCsv,
  realizedGains,
  type CostPosition,
  type LedgerTotals,
  type RealizedGain,
} from './ledgerTotals';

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
  /** basis_load of the slice from the byte `from`, of the kept copy beside the file when `kept`. */
  loadSlice(key: string, from: number, chain?: string, kept?: boolean): Promise<unknown>;
  /**
   * Reads the native file under `key` apart from the book against the
   * ledger text `extra` (see readApart); absent where no reader can run.
   */
  readApart?(key: string, extra: string): Promise<unknown>;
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

/** What the page shows of the totals and the store. */
export const summaryOf = (totals: LedgerTotals, status: LedgerStatus): LedgerSummary => ({
  ...totals,
  pending: status.pending,
  refusal: status.refusal,
});

/** The ledgers of a page, each named by its LedgerId. */
export interface LedgerBook {
  /** Loads the ledger once per book, taking in its pending entries; concurrent calls share one load; never rejects. */
  ensureLoaded(id: LedgerId): Promise<void>;
  /** The ledger's entries: its store's and its pending ones once loaded, else local storage read afresh. */
  entries(id: LedgerId): Promise<CostBasisEntry[]>;
  /**
   * Adds the entries at the end of the loaded ledger, each once (an entry
   * whose id the book added or found in the store already is not added
   * again), and stores them. Answers whether the store holds them.
   */
  append(id: LedgerId, entries: CostBasisEntry[]): Promise<boolean>;
  /** The positions, realised sum and unread lines of the loaded ledger as it is now. */
  totals(id: LedgerId): Promise<LedgerTotals>;
  /** The realised gains of the loaded ledger, its store read again. */
  gains(id: LedgerId): Promise<RealizedGain[]>;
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
  loaded: boolean;
  loading: Promise<void> | null;
  /** What the native file is known to be; null when the next save must read it first. */
  file: NativeFile | null;
  /** The figures of the store's lines followed by the pending ones. */
  walk: TotalsWalk;
  /** The lines the store does not hold yet, in recorded order. */
  pending: Line[];
  /** Ids of the entries the book added or found in the store: one asked again is added once. */
  seen: Set<string>;
  /** Why the store last refused the pending lines; null once it takes them. */
  refusal: Refusal | null;
  /** The saves of the ledger, one at a time in call order: the file never goes back to fewer. */
  saving: Promise<void>;
  /** Saves asked and not yet ended. */
  stores: number;
  /** Let go of once the saves under way end with every entry held. */
  releasing: boolean;
}

const newLedger = (id: LedgerId): Ledger => ({
  id,
  loaded: false,
  loading: null,
  file: null,
  walk: new TotalsWalk(),
  pending: [],
  seen: new Set(),
  refusal: null,
  saving: Promise.resolve(),
  stores: 0,
  releasing: false,
});

/** What a read of a ledger's store keeps besides its figures: its lines, its realised gains. */
interface Keep {
  lines?: boolean;
  gains?: boolean;
}

/**
 * What one read of a ledger's store gathers: the figures of its lines, what
 * `keep` asks, and the lines of `extra` the store lacks, counting repeats:
 * each line of the store answers one line of `extra` of the same identity.
 * Only the identities of `extra` are held, never the store's lines unless
 * asked.
 */
class Gathering {
  readonly walk: TotalsWalk;
  readonly lines: Line[] | null;
  readonly gains: RealizedGain[] | null;
  // Lines of `extra` by identity: how many no store line answered yet, and how many one did.
  private readonly need = new Map<string, number>();
  private readonly found = new Map<string, number>();

  constructor(
    readonly extra: readonly Line[],
    keep: Keep = {},
  ) {
    const gains: RealizedGain[] | null = keep.gains ? [] : null;
    this.gains = gains;
    this.walk = new TotalsWalk(gains ? (g) => gains.push(g) : undefined);
    this.lines = keep.lines ? [] : null;
    for (const e of extra) bump(this.need, identity(e), 1);
  }

  readonly take = (line: Line): void => {
    this.walk.step(line);
    this.lines?.push(line);
    if (this.need.size === 0) return;
    const k = identity(line);
    if (!this.need.has(k)) return;
    if (!bump(this.need, k, -1)) this.need.delete(k);
    bump(this.found, k, 1);
  };

  /** The lines of `extra` the store lacks, in their order, walked (and kept) after its own lines. */
  lacking(): Line[] {
    const missing = this.extra.filter((e) => {
      const k = identity(e);
      return !this.found.has(k) || bump(this.found, k, -1) < 0;
    });
    for (const e of missing) {
      this.walk.step(e);
      this.lines?.push(e);
    }
    return missing;
  }
}

/** What a read of a ledger's store gathered, the lines it lacks walked after its own. */
interface Gathered {
  walk: TotalsWalk;
  missing: Line[];
  file: FileRead | null;
  lines: Line[] | null;
  gains: RealizedGain[] | null;
}

/** A native file read apart (LedgerHost.readApart): the walk of its lines and of the missing ones after them. */
export interface ApartRead {
  walk: WalkState;
  /** Where the lines the file lacks stand among those it was read against. */
  missing: number[];
  file: FileRead;
}

/**
 * Reads a native file against the lines of the ledger text `extra`, for a
 * reader that runs apart from the book (a worker ended once it answers,
 * so that nothing the read made stays behind).
 */
export async function readApart(loadSlice: LoadSlice, key: string, extra: string): Promise<ApartRead> {
  const lines = linesOf(extra);
  let g = new Gathering(lines);
  const file = await readFile(UNPACED, loadSlice, key, () => (g = new Gathering(lines)).take);
  const at = new Map(lines.map((e, i) => [e, i]));
  return { walk: g.walk.state(), missing: g.lacking().map((e) => at.get(e)!), file };
}

/** Adds `by` to the count of `k`; answers the new count. */
function bump(counts: Map<string, number>, k: string, by: number): number {
  const n = (counts.get(k) ?? 0) + by;
  counts.set(k, n);
  return n;
}

const later = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
// Saves beaten ROUNDS times in a row make the ledger say so; it keeps
// trying, a little later each time.
const BACKOFF_MS = 50;
const BACKOFF_MAX_MS = 5000;

/** A book of ledgers that reaches files and storage through `host`. */
export function createLedgerBook(host: LedgerHost): LedgerBook {
  const pace: Pace = host.paced ? PACED : UNPACED;
  const ledgers = new Map<string, Ledger>();

  function ledgerOf(id: LedgerId): Ledger {
    let l = ledgers.get(id.key);
    if (!l) ledgers.set(id.key, (l = newLedger(id)));
    return l;
  }

  const localLines = async (key: string): Promise<Line[]> => linesOf(await host.readLocal(key));

  /**
   * Reads the ledger's store once with `extra` as the lines it may lack:
   * the native file a slice at a time (in a reader of its own when the host
   * has one and only the figures are asked for), or the local-storage
   * ledger. Throws what the native side answered.
   */
  async function readStore(l: Ledger, extra: readonly Line[], keep: Keep): Promise<Gathered> {
    if (host.native && host.readApart && !keep.lines && !keep.gains) {
      const r = (await host.readApart(l.id.file, '[' + entriesText(extra, 0, extra.length) + ']')) as ApartRead;
      return {
        walk: TotalsWalk.from(r.walk),
        missing: r.missing.map((i) => extra[i]),
        file: r.file,
        lines: null,
        gains: null,
      };
    }
    let g = new Gathering(extra, keep);
    let file: FileRead | null = null;
    if (host.native) {
      file = await readFile(pace, host.loadSlice, l.id.file, () => (g = new Gathering(extra, keep)).take);
    } else {
      const lines = await localLines(l.id.key);
      await inTurns(pace, lines.length, (i) => g.take(lines[i]));
    }
    const missing = g.lacking();
    return { walk: g.walk, missing, file, lines: g.lines, gains: g.gains };
  }

  /** The lines of the kept copy beside the ledger's file (the last text a wallet save wrote). */
  async function keptLines(l: Ledger): Promise<Line[]> {
    let lines: Line[] = [];
    await readFile(pace, host.loadSlice, l.id.file, () => ((lines = []), (line: Line) => void lines.push(line)), true);
    return lines;
  }

  /**
   * Reads the store with `extra` as the lines it may lack; when the file is
   * no longer the text the last wallet save wrote, the kept copy's lines
   * come first among them, and the file is read again against those.
   */
  async function gather(l: Ledger, extra: readonly Line[], keep: Keep = {}): Promise<Gathered> {
    const got = await readStore(l, extra, keep);
    if (!got.file?.keptDiffers) return got;
    const kept = await keptLines(l);
    const others = new Gathering(extra);
    for (const line of kept) others.take(line);
    return readStore(l, [...kept, ...others.lacking()], keep);
  }

  /** The store holds the first `count` pending lines: they are recorded. */
  function held(l: Ledger, count: number): void {
    const ids = idsOf(l.pending.slice(0, count));
    l.pending.splice(0, count);
    if (l.pending.length === 0) l.refusal = null;
    if (ids.length) host.stored(l.id, ids);
  }

  function refused(l: Ledger, refusal: Refusal): void {
    l.refusal = refusal;
    host.changed(l.id.key);
  }

  /**
   * Merges the ledger with its store as it is now: the figures become the
   * store's lines followed by the pending lines it lacks (and those the
   * kept copy holds that it lost), then lines added meanwhile. Pending
   * entries the store holds already are recorded. Throws what the native
   * side answered.
   */
  async function merge(l: Ledger): Promise<void> {
    const mine = l.pending.slice();
    const g = await gather(l, mine);
    const { missing, file } = g;
    const added = l.pending.slice(mine.length);
    for (const e of added) g.walk.step(e);
    const left = new Set(missing);
    const found = idsOf(mine.filter((e) => !left.has(e)));
    for (const id of found) l.seen.add(id);
    if (found.length) host.stored(l.id, found);
    l.walk = g.walk;
    l.pending = [...missing, ...added];
    l.file = file && { count: file.count, stamp: file.stamp, appendable: file.appendable };
    host.changed(l.id.key);
  }

  /**
   * One step of storing the ledger in its native file: when nothing is
   * known of the file, reads and merges it (false); else writes the pending
   * lines on the text it is known to be and answers true. Throws what the
   * native side answered.
   */
  async function storeStep(l: Ledger): Promise<boolean> {
    const file = l.file;
    if (!file) {
      await merge(l);
      return false;
    }
    // Lines recorded while a save is on its way are left to the next one.
    const count = l.pending.length;
    if (count === 0) return true;
    l.file = null;
    const text = await pacedText(pace, l.pending, count);
    const stamp = file.appendable
      ? await host.append(l.id.file, text, file.stamp)
      : await host.replace(l.id.file, '[' + text + ']', file.stamp);
    if (!isStamp(stamp)) throw 'invalid result';
    l.file = { count: (file.appendable ? file.count : 0) + count, stamp, appendable: true };
    held(l, count);
    return true;
  }

  /** Stores the pending lines in local storage, after the lines it holds. */
  async function storeLocal(l: Ledger): Promise<void> {
    const count = l.pending.length;
    const lines = [...(await localLines(l.id.key)), ...l.pending.slice(0, count)];
    if (await host.writeLocal(l.id.key, '[' + (await pacedText(pace, lines, lines.length)) + ']')) held(l, count);
    else refused(l, { kind: 'cannot-write', text: 'local storage did not take the ledger' });
    host.changed(l.id.key);
  }

  /**
   * Stores the ledger's pending lines: in its native file when there is
   * one, merged with what another window stored there as often as one
   * comes first; else in local storage. A store that refuses for any other
   * reason leaves the lines pending, with the reason, for the next save or
   * load.
   */
  async function store(l: Ledger): Promise<void> {
    if (!host.native) return storeLocal(l);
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

  /**
   * Loads the ledger: the entries this page or an earlier one recorded
   * that a store may lack, and an older ledger of the page's own storage
   * (inside the shell), which moves into the file, merged with the store.
   */
  async function load(l: Ledger): Promise<void> {
    const recorded = await localLines(l.id.pending);
    for (const id of idsOf(recorded)) l.seen.add(id);
    l.pending = host.native ? [...(await localLines(l.id.key)), ...recorded] : recorded;
    try {
      await merge(l);
    } catch (e) {
      l.refusal = refusalOf(e);
      l.walk = new TotalsWalk();
      for (const line of l.pending) l.walk.step(line);
    }
    l.loaded = true;
    host.changed(l.id.key);
    if (l.pending.length) await queueStore(l);
  }

  function ensureLoaded(id: LedgerId): Promise<void> {
    const l = ledgerOf(id);
    if (l.loaded) return Promise.resolve();
    l.loading ??= load(l).finally(() => (l.loading = null));
    return l.loading;
  }

  /**
   * The loaded ledger walked whole as it is now, keeping what `keep` asks:
   * its store's lines read again, then its pending ones the store lacks.
   * A ledger whose store refuses is its pending lines; a store that was read
   * and now fails to be is a failed read, never a ledger of fewer lines.
   */
  async function walkNow(l: Ledger, keep: Keep): Promise<Gathered> {
    const pending = l.pending.slice();
    try {
      return await gather(l, pending, keep);
    } catch (e) {
      if (l.refusal === null) throw e;
      const g = new Gathering([], keep);
      for (const p of pending) g.take(p);
      return { ...g, missing: [], file: null };
    }
  }

  async function entries(id: LedgerId): Promise<CostBasisEntry[]> {
    const l = ledgers.get(id.key);
    return entriesOf(l?.loaded ? ((await walkNow(l, { lines: true })).lines ?? []) : await localLines(id.key));
  }

  async function gains(id: LedgerId): Promise<RealizedGain[]> {
    await ensureLoaded(id);
    return (await walkNow(ledgerOf(id), { gains: true })).gains ?? [];
  }

  /** Drops the ledger from the book when nothing of it is pending or under way. */
  function letGo(l: Ledger): void {
    if (ledgers.get(l.id.key) !== l || !l.loaded || l.loading || l.stores > 0 || l.pending.length > 0) return;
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
    const fresh = added.filter((e) => e.id === undefined || !l.seen.has(e.id));
    for (const e of fresh) {
      if (e.id !== undefined) l.seen.add(e.id);
      l.pending.push(e);
      l.walk.step(e);
    }
    host.changed(id.key);
    await queueStore(l);
    // Held unless still pending, as asked or as the load took it from the pending key.
    const left = new Set<unknown>([...l.pending, ...idsOf(l.pending)]);
    return added.every((e) => !left.has(e.id ?? e));
  }

  async function totals(id: LedgerId): Promise<LedgerTotals> {
    await ensureLoaded(id);
    return ledgerOf(id).walk.totals();
  }

  function status(id: LedgerId): LedgerStatus {
    const l = ledgers.get(id.key);
    return l ? { pending: l.pending.length, refusal: l.refusal } : { pending: 0, refusal: null };
  }

  async function retry(id: LedgerId): Promise<boolean> {
    await ensureLoaded(id);
    const l = ledgerOf(id);
    if (l.pending.length) await queueStore(l);
    return l.pending.length === 0;
  }

  return {
    ensureLoaded,
    entries,
    append,
    totals,
    gains,
    status,
    retry,
    release,
    csv: async (id) => gainsCsv(await gains(id)),
  };
}
