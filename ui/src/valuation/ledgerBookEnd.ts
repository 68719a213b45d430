// The book's end of the ledger's port (see ledgerMessages): serves a book of
// ledgers (ledgerBook) in the ledger's worker, or on the page's own thread
// where no worker starts.
import { errorText } from '../chains/errors';
import { createLedgerBook, summaryOf, type LedgerBook, type LedgerHost, type LedgerId } from './ledgerBook';
import type { LoadSlice } from './ledgerStore';
import { messageOf, type BookRequest, type HostCall, type LedgerPort, type ToPage } from './ledgerMessages';

/** Calls answered by `{answer, ok, value | error}` messages: the call, and the taking of an answer. */
export function caller(post: (m: ToPage) => void) {
  const calls = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  let last = 0;
  return {
    call: (host: HostCall) =>
      new Promise<unknown>((resolve, reject) => {
        const id = ++last;
        calls.set(id, { resolve, reject });
        post({ call: id, host });
      }),
    answered(m: Record<string, unknown>): void {
      const waiting = calls.get(m.answer as number);
      calls.delete(m.answer as number);
      if (m.ok === true) waiting?.resolve(m.value);
      else waiting?.reject(typeof m.error === 'string' ? m.error : 'invalid result');
    },
  };
}

/** basis_load of a slice through `call`. */
export const sliceLoader =
  (call: (h: HostCall) => Promise<unknown>): LoadSlice =>
  (key, from, chain, kept) =>
    call({ op: 'loadSlice', key, from, ...(chain === undefined ? {} : { chain }), ...(kept ? { kept } : {}) });

/**
 * Serves a book of ledgers on the port, started by the page's first
 * message; `reader` gives an unpaced book its host's readApart (the
 * worker's readers), from the port and the book's slice loader.
 */
export function serveLedger(port: LedgerPort, reader?: (loadSlice: LoadSlice) => LedgerHost['readApart']): void {
  let book: LedgerBook | null = null;
  const send = (m: ToPage) => port.postMessage(m);
  const { call, answered } = caller(send);

  const summary = async (b: LedgerBook, id: LedgerId) => summaryOf(await b.totals(id), b.status(id));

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
          send({ totals: key, summary: await summary(b, id) });
        } catch {
          /* sent again after the next change */
        }
      } while (again.has(key));
      sending.delete(key);
    })();
  }

  const loadSlice = sliceLoader(call);
  const start = (native: boolean, paced: boolean) =>
    createLedgerBook({
      native,
      paced,
      loadSlice,
      readApart: paced ? undefined : reader?.(loadSlice),
      append: (key, entries, base) => call({ op: 'append', key, entries, base }),
      replace: (key, json, replaces) => call({ op: 'replace', key, json, replaces }),
      readLocal: async (key) => {
        const text = await call({ op: 'readLocal', key });
        return typeof text === 'string' ? text : '';
      },
      writeLocal: async (key, text) => (await call({ op: 'writeLocal', key, text })) === true,
      stored: (id, ids) => send({ stored: id, ids }),
      changed: sendTotals,
    });

  async function answer(b: LedgerBook, r: BookRequest): Promise<unknown> {
    switch (r.op) {
      case 'load':
        return b.ensureLoaded(r.id);
      case 'append':
        return b.append(r.id, r.entries);
      case 'summary':
        return summary(b, r.id);
      case 'watch':
        if (!watched.has(r.id.key)) {
          watched.set(r.id.key, r.id);
          sendTotals(r.id.key);
        }
        return undefined;
      case 'unwatch':
        watched.delete(r.id.key);
        b.release(r.id);
        return undefined;
      case 'csv':
        return b.csv(r.id);
      case 'entries':
        return b.entries(r.id);
      case 'retry':
        return b.retry(r.id);
      default:
        throw 'unknown request';
    }
  }

  port.onmessage = (event: MessageEvent) => {
    const m = messageOf(event.data);
    if (!m) return;
    const started = messageOf(m.start);
    if (started) {
      book ??= start(started.native === true, started.paced === true);
    } else if (typeof m.alive === 'number') {
      send({ alive: m.alive });
    } else if (typeof m.answer === 'number') {
      answered(m);
    } else if (typeof m.ask === 'number') {
      const id = m.ask;
      const request = messageOf(m.request);
      if (!book) return void send({ re: id, ok: false, error: 'the ledger was not started' });
      if (!request || !messageOf(request.id)) return void send({ re: id, ok: false, error: 'unknown request' });
      const b = book;
      // A request of a form the book does not know is answered as a failure.
      Promise.resolve()
        .then(() => answer(b, request as unknown as BookRequest))
        .then(
          (value) => send({ re: id, ok: true, value }),
          (e) => send({ re: id, ok: false, error: errorText(e) }),
        );
    }
  };
  send({ ready: true });
}
