// A ledger's native file as the book sees it: the sliced read of its text,
// the stamp that names what was read, and the refusals of the native side
// sorted by what they mean for the entries.
import { asObject } from '../native/json';
import { LedgerReader, type Line, type Pace } from './ledgerLines';

/** Why the store did not take a ledger's pending entries. */
export type RefusalKind = 'writer' | 'not-ledger' | 'no-space' | 'too-large' | 'cannot-write';

export interface Refusal {
  kind: RefusalKind;
  /** What the native side or the storage said. */
  text: string;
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
/** Reads of a file replaced while it is read, in a row, before the read counts as beaten. */
export const ROUNDS = 8;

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

export const isStamp = (v: unknown): v is string => typeof v === 'string' && /^(0|[1-9][0-9]*):[0-9a-f]{64}$/.test(v);

const isDigest = (v: unknown): v is string => typeof v === 'string' && /^[0-9a-f]{64}$/.test(v);

/**
 * An answer of a sliced load from the byte `from`, read strictly: a slice
 * of text with the chain and the next byte, or the end with the stamp and
 * whether the kept copy beside the file holds another text; an answer of
 * any other form is a failure.
 */
function readSlice(
  v: unknown,
  from: number,
): { text: string; chain: string; next: number } | { stamp: string; kept: boolean } {
  const o = asObject(v);
  if (o && o.chain === null && o.next === null && isStamp(o.stamp) && o.text === '' && typeof o.kept === 'boolean')
    return { stamp: o.stamp, kept: o.kept };
  const next = o?.next;
  if (
    o &&
    isDigest(o.chain) &&
    o.stamp === null &&
    typeof o.text === 'string' &&
    o.text !== '' &&
    o.kept === false &&
    Number.isSafeInteger(next) &&
    (next as number) > from
  )
    return { text: o.text, chain: o.chain, next: next as number };
  throw 'invalid result';
}

// What the native file of a ledger is known to be: the text `stamp` names,
// which holds `count` lines, as an array entries can be added to when
// `appendable`. While that holds, a save sends only the entries pending, to
// go at the end of the stored array (or, when the text is no array, to
// replace it). Nothing known (a failed load or save, a refused one) means
// the next save reads the file and merges first: the book never writes over
// a stored text it has not read.
export interface NativeFile {
  count: number;
  stamp: string;
  appendable: boolean;
}

/** What a read of a native file found: the file as NativeFile, and whether the kept copy beside it differs. */
export interface FileRead extends NativeFile {
  keptDiffers: boolean;
}

/** basis_load of the slice from the byte `from` (of the kept copy when `kept`). */
export type LoadSlice = (key: string, from: number, chain?: string, kept?: boolean) => Promise<unknown>;

/**
 * Reads a native file (or its kept copy) a slice at a time, so that no one
 * answer holds the page or the window, each slice read as it comes while
 * the native side reads the next one, each line handed to the `take` of
 * that read (made by `begin` for each try). The end answers the stamp only
 * when every slice was of that one text; a text replaced meanwhile is read
 * again from its start, with a fresh `take`.
 */
export async function readFile(
  pace: Pace,
  loadSlice: LoadSlice,
  key: string,
  begin: () => (line: Line) => void,
  kept = false,
): Promise<FileRead> {
  for (let round = 1; ; round++) {
    const reader = new LedgerReader(pace, begin());
    let from = 0;
    let next = loadSlice(key, from, undefined, kept);
    try {
      for (;;) {
        const slice = readSlice(await next, from);
        if ('stamp' in slice) {
          const appendable = reader.end();
          return { count: reader.count, stamp: slice.stamp, appendable, keptDiffers: slice.kept };
        }
        from = slice.next;
        next = loadSlice(key, from, slice.chain, kept);
        // Awaited once the slice in hand is read; a failure of it is handled there.
        next.catch(() => undefined);
        await reader.push(slice.text);
      }
    } catch (e) {
      if (e !== CHANGED || round >= ROUNDS) throw e;
    }
  }
}
