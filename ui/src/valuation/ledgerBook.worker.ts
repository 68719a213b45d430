// The ledger's worker: the book of cost-basis ledgers, served to the page
// that started it (see ledgerBookEnd). A ledger's native file is read by a
// reader of its own, this script started again and ended once it has
// answered, so that the text and the lines a read of a large file goes
// through leave with the reader's memory instead of staying in the book's.
import { errorText } from '../chains/errors';
import { readApart } from './ledgerBook';
import { caller, serveLedger, sliceLoader } from './ledgerBookEnd';
import { messageOf, type LedgerPort, type ToPage } from './ledgerMessages';
import type { LoadSlice } from './ledgerStore';

const scope = self as unknown as LedgerPort;

/**
 * Reads a native file in a reader of its own (see readApart), its slices
 * asked of the page on a channel of their own; where no reader starts, here.
 */
function readInReader(loadSlice: LoadSlice, key: string, extra: string): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const here = () => resolve(readApart(loadSlice, key, extra));
    let reader: Worker;
    try {
      reader = new Worker(self.location.href);
    } catch {
      return here();
    }
    const channel = new MessageChannel();
    reader.onmessage = (event: MessageEvent) => {
      // The reader says it runs first, as every book does; then its answer.
      const m = messageOf(event.data);
      if (typeof m?.ok !== 'boolean') return;
      reader.terminate();
      if (m.ok) resolve(m.value);
      else reject(m.syntax === true ? new SyntaxError(String(m.error)) : m.error);
    };
    reader.onerror = (event) => {
      event.preventDefault();
      reader.terminate();
      here();
    };
    scope.postMessage({ slices: channel.port2 } satisfies ToPage, [channel.port2]);
    reader.postMessage({ read: { key, extra }, port: channel.port1 }, [channel.port1]);
  });
}

serveLedger(
  scope,
  typeof Worker === 'function' ? (loadSlice) => (key, extra) => readInReader(loadSlice, key, extra) : undefined,
);

// As a reader: reads one file, its slices asked on the port it is given, and answers.
self.addEventListener('message', (event: MessageEvent) => {
  const m = messageOf(event.data);
  const r = messageOf(m?.read);
  if (!r || !(m?.port instanceof MessagePort)) return;
  const p = m.port;
  const c = caller((x) => p.postMessage(x));
  p.onmessage = (e: MessageEvent) => {
    const a = messageOf(e.data);
    if (a && typeof a.answer === 'number') c.answered(a);
  };
  readApart(sliceLoader(c.call), String(r.key), String(r.extra)).then(
    (value) => scope.postMessage({ ok: true, value }),
    (e) => scope.postMessage({ ok: false, error: errorText(e), syntax: e instanceof SyntaxError }),
  );
});
