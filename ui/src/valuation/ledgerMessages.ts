// The messages of the one port between the page and the ledger's book:
// the page's end is ledgerPageEnd, the book's end (in the ledger's worker,
// or on the page where no worker starts) is ledgerBookEnd. The page asks
// the book to load, add to, total and export a ledger; the book asks the
// page for what only the page can reach: the native commands and local
// storage. The book also sends the page the totals of every ledger the
// page watches, after each change of it, in the order of the changes, and
// which pending entries its store now holds.
import type { CostBasisEntry, LedgerId, LedgerSummary } from './ledgerBook';

/** Either end of the port: a worker, the worker's own scope, or a MessagePort. */
export interface LedgerPort {
  postMessage(message: unknown, transfer?: Transferable[]): void;
  onmessage: ((event: MessageEvent) => void) | null;
}

/** What the page asks of the book; each is answered once, by its id. */
export type BookRequest =
  | { op: 'load'; id: LedgerId }
  | { op: 'append'; id: LedgerId; entries: CostBasisEntry[] }
  | { op: 'summary'; id: LedgerId }
  | { op: 'watch'; id: LedgerId }
  | { op: 'unwatch'; id: LedgerId }
  | { op: 'csv'; id: LedgerId }
  | { op: 'entries'; id: LedgerId }
  | { op: 'retry'; id: LedgerId };

/** What the book asks of the page; each is answered once, by its id. */
export type HostCall =
  | { op: 'loadSlice'; key: string; from: number; chain?: string; kept?: boolean }
  | { op: 'append'; key: string; entries: string; base: string }
  | { op: 'replace'; key: string; json: string; replaces: string }
  | { op: 'readLocal'; key: string }
  | { op: 'writeLocal'; key: string; text: string };

export type Outcome = { ok: true; value: unknown } | { ok: false; error: string };

/**
 * Page to book: `start` once, then requests, the answers to the book's
 * calls, and `alive` (answered at once, so the page knows the book still
 * runs).
 */
export type ToBook =
  | { start: { native: boolean; paced: boolean } }
  | { ask: number; request: BookRequest }
  | ({ answer: number } & Outcome)
  | { alive: number };

/**
 * Book to page: `ready` once it runs, then answers, calls, the watched
 * totals, the pending entries its store holds, `slices` (a port on which a
 * reader of the book asks calls of its own, answered as the book's are),
 * and `alive` back.
 */
export type ToPage =
  | { ready: true }
  | ({ re: number } & Outcome)
  | { call: number; host: HostCall }
  | { totals: string; summary: LedgerSummary }
  | { stored: LedgerId; ids: string[] }
  | { slices: MessagePort }
  | { alive: number };

/** The message as an object with its members, or null for anything else (a message of any shape is no throw). */
export const messageOf = (data: unknown): Record<string, unknown> | null =>
  typeof data === 'object' && data !== null && !Array.isArray(data) ? (data as Record<string, unknown>) : null;
