// The one port between the page and the ledger's book (ledgerBook), which
// runs in a worker of its own. The page asks the book to load, add to,
// total and export a ledger; the book asks the page for what only the page
// can reach: the native commands and local storage. The book also sends the
// page the totals of every ledger the page watches, after each change of it,
// in the order of the changes.
import { errorText } from '../chains/errors';
import {
  createLedgerBook,
  summaryOf,
  type CostBasisEntry,
  type LedgerBook,
  type LedgerId,
  type LedgerSummary,
} from './ledgerBook';

/** Either end of the port: a worker, the worker's own scope, or a MessagePort. */
export interface LedgerPort {
  postMessage(message: unknown): void;
  onmessage: ((event: MessageEvent) => void) | null;
}

/** What the page asks of the book; each is answered once, by its id. */
export type BookRequest =
  | { op: 'load'; id: LedgerId }
  | { op: 'append'; id: LedgerId; entries: CostBasisEntry[] }
  | { op: 'summary'; id: LedgerId }
  | { op: 'watch'; id: LedgerId }
  | { op: 'csv'; id: LedgerId }
  | { op: 'entries'; id: LedgerId };

/** What the book asks of the page; each is answered once, by its id. */
export type HostCall =
  | { op: 'loadSlice'; key: string; from: number; chain?: string }
  | { op: 'append'; key: string; entries: string; base: string }
  | { op: 'replace'; key: string; json: string; replaces: string }
  | { op: 'readLocal'; key: string };

type Outcome = { ok: true; value: unknown } | { ok: false; error: string };

/** Page to book: `start` once, then requests and the answers to the book's calls. */
export type ToBook =
  | { start: { native: boolean; paced: boolean } }
  | { ask: number; request: BookRequest }
  | ({ answer: number } & Outcome);

/** Book to page: `ready` once it runs, then answers, calls, local-storage writes and the watched totals. */
export type ToPage =
  | { ready: true }
  | ({ re: number } & Outcome)
  | { call: number; host: HostCall }
  | { writeLocal: string; text: string }
  | { totals: string; summary: LedgerSummary };

/** Serves a book of ledgers on the port, started by the page's first message. */
export function serveLedger(port: LedgerPort): void {
  let book: LedgerBook | null = null;
  const calls = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  let lastCall = 0;
  const send = (m: ToPage) => port.postMessage(m);
  const call = (host: HostCall) =>
    new Promise<unknown>((resolve, reject) => {
      const id = ++lastCall;
      calls.set(id, { resolve, reject });
      send({ call: id, host });
    });

  // The watched ledgers by storage key, and the totals being sent:
  // one walk at a time per ledger, again once it is done when the ledger
  // changed meanwhile, so the last totals sent are of the ledger as it is.
  const watched = new Map<string, LedgerId>();
  const sending = new Set<string>();
  const again = new Set<string>();
  function sendTotals(key: string): void {
    const id = watched.get(key);
    if (id === undefined || !book) return;
    if (sending.has(key)) return void again.add(key);
    sending.add(key);
    const b = book;
    void (async () => {
      do {
        again.delete(key);
        try {
          send({ totals: key, summary: summaryOf(await b.totals(id)) });
        } catch {
          /* sent again after the next change */
        }
      } while (again.has(key));
      sending.delete(key);
    })();
  }

  const start = (native: boolean, paced: boolean) =>
    createLedgerBook({
      native,
      paced,
      loadSlice: (key, from, chain) =>
        call(chain === undefined ? { op: 'loadSlice', key, from } : { op: 'loadSlice', key, from, chain }),
      append: (key, entries, base) => call({ op: 'append', key, entries, base }),
      replace: (key, json, replaces) => call({ op: 'replace', key, json, replaces }),
      readLocal: async (key) => {
        const text = await call({ op: 'readLocal', key });
        return typeof text === 'string' ? text : '';
      },
      writeLocal: (key, text) => send({ writeLocal: key, text }),
      changed: sendTotals,
    });

  async function answer(b: LedgerBook, r: BookRequest): Promise<unknown> {
    switch (r.op) {
      case 'load':
        return b.ensureLoaded(r.id);
      case 'append':
        return b.append(r.id, r.entries);
      case 'summary':
        return summaryOf(await b.totals(r.id));
      case 'watch':
        if (!watched.has(r.id.key)) {
          watched.set(r.id.key, r.id);
          sendTotals(r.id.key);
        }
        return undefined;
      case 'csv':
        return b.csv(r.id);
      case 'entries':
        return b.entries(r.id);
    }
  }

  port.onmessage = (event: MessageEvent) => {
    const m = event.data as ToBook;
    if ('start' in m) {
      book ??= start(m.start.native, m.start.paced);
    } else if ('answer' in m) {
      const waiting = calls.get(m.answer);
      calls.delete(m.answer);
      if (m.ok) waiting?.resolve(m.value);
      else waiting?.reject(m.error);
    } else if ('ask' in m) {
      const id = m.ask;
      if (!book) return void send({ re: id, ok: false, error: 'the ledger was not started' });
      answer(book, m.request).then(
        (value) => send({ re: id, ok: true, value }),
        (e) => send({ re: id, ok: false, error: errorText(e) }),
      );
    }
  };
  send({ ready: true });
}
