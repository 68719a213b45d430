// The lines of a cost-basis ledger as its stored JSON holds them, and the
// reading of that text a slice at a time, each line handed on as it is read
// and none kept: at 100,000 entries the text is some 16 MB, and the book
// keeps only what its figures and its next save need.
import { asObject } from '../native/json';
import { isNumber, type CostBasisEntry } from './ledgerEntry';

export { entry, isNumber, type CostBasisEntry } from './ledgerEntry';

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

/** A line of a ledger as the book reads it. */
export type Line = CostBasisEntry | Unread;

/**
 * The entry a parsed line is, by the data model: a denomination, a non-zero
 * amount, a cost and proceeds (when given) that are numbers of at least 0,
 * a time, a kind, and text for the reference and id when given. Kept as it
 * was read; a line of any other form is kept unread.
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

/** The entries among a ledger's lines. */
export const entriesOf = (lines: readonly Line[]): CostBasisEntry[] =>
  lines.filter((l): l is CostBasisEntry => !(l instanceof Unread));

/** The ids of the entries among `lines`. */
export const idsOf = (lines: readonly Line[]): string[] =>
  lines.flatMap((e) => (e instanceof Unread || e.id === undefined ? [] : [e.id]));

/** A line's identity in a merge: its stored form (an entry's id included). */
export const identity = (e: Line): string => JSON.stringify(e);

/** The stored text of lines [from, to) without the array's brackets. */
export const entriesText = (list: readonly Line[], from: number, to: number): string =>
  JSON.stringify(list.slice(from, to)).slice(1, -1);

/**
 * Hands each line of a ledger text to `take`, and answers whether new
 * entries can be added at its end: a JSON array can, other text is replaced
 * whole by the next save. Throws on text that is not JSON.
 */
function parseLedger(text: string, take: (line: Line) => void): boolean {
  const value: unknown = text === '' ? 0 : JSON.parse(text);
  if (!Array.isArray(value)) return false;
  for (const item of value) take(readLine(item));
  return true;
}

/** The lines of a ledger text, or none for text that is not JSON. */
export function linesOf(text: string): Line[] {
  const lines: Line[] = [];
  try {
    parseLedger(text, (l) => lines.push(l));
  } catch {
    return [];
  }
  return lines;
}

// Paced work lets other work run once a part has taken this long. Kept well
// under a frame: a collection of the engine lands in the turn of the work
// that set it off and takes about half a frame itself.
const TURN_MS = 3;
const pageTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Where long work may let other work run: a page turn when paced, nothing else. */
export interface Pace {
  /** Lets other work run now (paced only). */
  turn(): Promise<void>;
  /** Whether the part begun at `since` has had its share of time. */
  due(since: number): boolean;
}

export const PACED: Pace = { turn: pageTurn, due: (since) => performance.now() - since > TURN_MS };
export const UNPACED: Pace = { turn: () => Promise.resolve(), due: () => false };

/** Runs step(0) … step(count - 1), letting other work run whenever a part's share of time is used up. */
export async function inTurns(pace: Pace, count: number, step: (i: number) => void): Promise<void> {
  let turn = performance.now();
  for (let i = 0; i < count; i++) {
    step(i);
    if ((i & 255) === 255 && pace.due(turn)) {
      await pace.turn();
      turn = performance.now();
    }
  }
}

// Lines written at a time when many are written together, the page getting
// its turn between them when paced (at 100,000 entries one JSON.stringify
// takes a good part of a second).
const SLICE = 5000;

/** entriesText of the first `count` lines, made a part at a time. */
export async function pacedText(pace: Pace, list: readonly Line[], count: number): Promise<string> {
  const parts: string[] = [];
  for (let from = 0; from < count; from += SLICE) {
    if (from > 0) await pace.turn();
    parts.push(entriesText(list, from, Math.min(from + SLICE, count)));
  }
  return parts.join(',');
}

/** Characters of the ledger text read by one JSON.parse, at least. */
const PIECE = 16 * 1024;
const isBlank = (c: string) => c === ' ' || c === '\n' || c === '\r' || c === '\t';
const CUT = '},{';

/**
 * Reads a ledger text handed in a slice at a time, as parseLedger reads it
 * whole, handing each line to `take` as it is read: each slice is read
 * while the native side reads the next one, and on the page's thread no one
 * JSON.parse of a whole large text holds the page. An array of objects is
 * cut between two of its elements ("},{") and each piece read as an array
 * of its own; a cut that falls inside a string leaves a piece that is not
 * JSON, and the piece then grows to a later cut. Every piece reading whole
 * is exactly the text reading whole, so the lines are parseLedger's, and so
 * is the failure (blanks before the opening and after the closing bracket
 * included, which the native side reads through as well). The text not
 * read yet is kept in two parts, what was left of the slices before and the
 * slice just handed in, so that the slice is never copied but into the
 * pieces read.
 */
export class LedgerReader {
  /** Lines handed on so far. */
  count = 0;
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

  constructor(
    private readonly pace: Pace,
    private readonly take: (line: Line) => void,
  ) {}

  private hand(items: unknown[]): void {
    for (const item of items) this.take(readLine(item));
    this.count += items.length;
  }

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
      this.head = '';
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
      this.hand(items);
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

  /** Reads the rest of the text; answers whether entries can be added at its end. Throws on text that is not JSON. */
  end(): boolean {
    const counted = (l: Line) => {
      this.count++;
      this.take(l);
    };
    if (this.whole) return parseLedger(this.whole.join(''), counted);
    if (!this.open) return parseLedger(this.head, counted);
    // What is left closes the array.
    const items = JSON.parse('[' + this.rest + this.more) as unknown[];
    this.rest = this.more = '';
    this.hand(items);
    return true;
  }
}
