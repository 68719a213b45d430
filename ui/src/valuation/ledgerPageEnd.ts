// The page's end of the ledger's port (see ledgerMessages): starts the
// ledger's worker, or the page's own book where no worker starts (or where
// the worker stops answering), asks it what the page wants of a ledger,
// answers its calls on the native commands and local storage, keeps the
// latest totals of each watched ledger, and keeps the entries recorded in
// each ledger's pending key until the book's store holds them.
import { errorText } from '../chains/errors';
import { basisAppend, basisLoadSlice, basisReplace } from '../native/commands';
import { inNativeShell } from '../native/ipc';
import { readStored, readStoredJson, removeStored, writeStored, writeStoredChecked } from '../native/storage';
import type { CostBasisEntry, LedgerId, LedgerSummary } from './ledgerBook';
import { messageOf, type BookRequest, type HostCall, type LedgerPort, type ToBook } from './ledgerMessages';
import { startLedgerWorker } from './startLedgerWorker';

// While the page waits for an answer it asks the book this often whether
// it still runs; a book that has said nothing over this many of them has
// stopped, and the page's own book takes over what was asked.
const ALIVE_EVERY_MS = 5000;
const ALIVE_MISSES = 3;

interface Asked {
  request: BookRequest;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

/** The page's end of the port to the book, and what it asked that is not answered yet. */
interface Link {
  port: LedgerPort;
  /** The book has run: before that, a worker that fails to start is replaced by the page's own book. */
  ready: boolean;
  /** The book is the page's own. */
  own: boolean;
  asked: Map<number, Asked>;
  lastAsk: number;
  /** The book said something since the last check, and the checks in a row it did not. */
  heard: boolean;
  misses: number;
  timer: ReturnType<typeof setInterval> | null;
  close: () => void;
}

let link: Link | null = null;
// The latest totals the book sent of each watched ledger, by storage key,
// who is told of new ones, and the ledgers the book was asked to watch.
const known = new Map<string, LedgerSummary>();
const watchers = new Map<string, Set<() => void>>();
const watching = new Map<string, LedgerId>();

/** Adds recorded entries to the ledger's pending key, at once: they outlive the page until the store holds them. */
export function keepPending(id: LedgerId, entries: CostBasisEntry[]): void {
  const kept = readStoredJson<unknown>(id.pending, []);
  writeStored(id.pending, JSON.stringify([...(Array.isArray(kept) ? kept : []), ...entries]));
}

/** The store holds the entries of these ids: they leave the pending key. */
function dropPending(id: LedgerId, ids: unknown): void {
  if (!Array.isArray(ids)) return;
  const kept = readStoredJson<unknown>(id.pending, null);
  if (!Array.isArray(kept)) return;
  const gone = new Set(ids);
  const left = kept.filter((e) => !gone.has(messageOf(e)?.id));
  if (left.length === kept.length) return;
  if (left.length) writeStored(id.pending, JSON.stringify(left));
  else removeStored(id.pending);
}

/**
 * A request as it is asked again of another book: an append keeps only the
 * entries still in the ledger's pending key, since those that left it are
 * in the file already (the book that stopped stored them).
 */
function askedAgain(r: BookRequest): BookRequest {
  if (r.op !== 'append') return r;
  const kept = readStoredJson<unknown>(r.id.pending, []);
  const ids = new Set(Array.isArray(kept) ? kept.map((e) => messageOf(e)?.id) : []);
  return { ...r, entries: r.entries.filter((e) => e.id === undefined || ids.has(e.id)) };
}

/** Answers one call of the book. */
function hostCall(h: HostCall): Promise<unknown> {
  switch (h.op) {
    case 'loadSlice':
      return basisLoadSlice(h.key, h.from, h.chain, h.kept === true);
    case 'append':
      return basisAppend(h.key, h.entries, h.base);
    case 'replace':
      return basisReplace(h.key, h.json, h.replaces);
    case 'readLocal':
      return Promise.resolve(readStored(h.key, ''));
    case 'writeLocal':
      return Promise.resolve(writeStoredChecked(h.key, h.text));
    default:
      return Promise.reject('unknown call');
  }
}

/** Answers the book's call `m` on the port it came on. */
function answerCall(port: { postMessage(m: unknown): void }, m: Record<string, unknown>): void {
  const id = m.call;
  const h = messageOf(m.host);
  (h ? hostCall(h as unknown as HostCall) : Promise.reject('unknown call')).then(
    (value) => port.postMessage({ answer: id, ok: true, value }),
    (e) => port.postMessage({ answer: id, ok: false, error: errorText(e) }),
  );
}

function onMessage(l: Link, data: unknown): void {
  if (link !== l) return;
  const m = messageOf(data);
  if (!m) return;
  l.heard = true;
  l.misses = 0;
  if (m.ready === true) {
    l.ready = true;
  } else if (typeof m.re === 'number') {
    const asked = l.asked.get(m.re);
    l.asked.delete(m.re);
    if (m.ok === true) asked?.resolve(m.value);
    else asked?.reject(typeof m.error === 'string' ? m.error : 'invalid result');
  } else if (typeof m.call === 'number') {
    answerCall(l.port, m);
  } else if (m.slices instanceof MessagePort) {
    const port = m.slices;
    port.onmessage = (event: MessageEvent) => {
      const c = messageOf(event.data);
      if (c && typeof c.call === 'number') answerCall(port, c);
    };
  } else if (typeof m.totals === 'string' && watching.has(m.totals) && messageOf(m.summary)) {
    // Totals sent before an unwatch reached the book are of no use.
    known.set(m.totals, m.summary as unknown as LedgerSummary);
    for (const told of watchers.get(m.totals) ?? []) told();
  } else if (messageOf(m.stored)) {
    const id = m.stored as unknown as LedgerId;
    if (typeof id.pending === 'string') dropPending(id, m.ids);
  }
}

/**
 * Joins the link to a port and starts its book, asking again what it asked
 * before that was not answered, and the ledgers it watched.
 */
function attach(l: Link, port: LedgerPort, paced: boolean): void {
  l.port = port;
  l.ready = false;
  l.heard = true;
  l.misses = 0;
  port.onmessage = (event: MessageEvent) => onMessage(l, event.data);
  port.postMessage({ start: { native: inNativeShell(), paced } } satisfies ToBook);
  for (const [id, asked] of l.asked) port.postMessage({ ask: id, request: askedAgain(asked.request) } satisfies ToBook);
  for (const id of watching.values())
    port.postMessage({ ask: ++l.lastAsk, request: { op: 'watch', id } } satisfies ToBook);
}

// What the page asks while its own book's script loads is kept in the link's
// asks, and asked again once the book is attached.
const LOADING: LedgerPort = { postMessage: () => undefined, onmessage: null };

/**
 * The book on the page's own thread, paced so that its long work lets the
 * page turn. Its script is loaded only when it is needed: where the worker
 * runs, the page never carries the book. A script that does not load
 * answers every ask with its error.
 */
function pageBook(l: Link): void {
  l.own = true;
  l.port = LOADING;
  let closed = false;
  l.close = () => {
    closed = true;
  };
  import('./ledgerBookEnd').then(
    ({ serveLedger }) => {
      if (closed || link !== l) return;
      const channel = new MessageChannel();
      serveLedger(channel.port1 as unknown as LedgerPort);
      attach(l, channel.port2 as unknown as LedgerPort, true);
      l.close = () => {
        channel.port1.close();
        channel.port2.close();
      };
    },
    (e: unknown) => {
      if (closed || link !== l) return;
      const failed = new Error(errorText(e));
      const refuse = (id: number) => {
        const a = l.asked.get(id);
        l.asked.delete(id);
        a?.reject(failed);
      };
      l.port = {
        postMessage: (m: unknown) => {
          const id = (m as { ask?: unknown } | null)?.ask;
          if (typeof id === 'number') refuse(id);
        },
        onmessage: null,
      };
      for (const id of [...l.asked.keys()]) refuse(id);
    },
  );
}

/** The worker is gone or stopped: the page's own book takes over, with what was asked. */
function takeOver(l: Link): void {
  l.close();
  pageBook(l);
}

/**
 * One check of a book the page waits for: a book that has said nothing
 * since the last few is replaced by the page's own. No check runs while
 * nothing is asked.
 */
function checkBook(l: Link): void {
  if (l.asked.size === 0 || l.own) {
    if (l.timer !== null) clearInterval(l.timer);
    l.timer = null;
    return;
  }
  if (l.heard) {
    l.heard = false;
    l.misses = 0;
  } else if (++l.misses >= ALIVE_MISSES) {
    return takeOver(l);
  }
  l.port.postMessage({ alive: l.misses } satisfies ToBook);
}

function connect(): Link {
  if (link) return link;
  const l: Link = {
    port: null as unknown as LedgerPort,
    ready: false,
    own: false,
    asked: new Map(),
    lastAsk: 0,
    heard: true,
    misses: 0,
    timer: null,
    close: () => {},
  };
  link = l;
  let worker: Worker | null = null;
  try {
    if (typeof Worker === 'function') worker = startLedgerWorker();
  } catch {
    worker = null;
  }
  if (!worker) {
    pageBook(l);
    return l;
  }
  const w = worker;
  w.onerror = (event) => {
    // A script that did not load or run: the page's own book takes over
    // with what was asked. Once the book runs, each request answers its
    // own failures, and a book that stops answering is found by the checks.
    if (l.ready || link !== l || l.own) return;
    event.preventDefault();
    takeOver(l);
  };
  attach(l, w as unknown as LedgerPort, false);
  l.close = () => w.terminate();
  return l;
}

/** Asks the book; the answer comes from whichever book serves when it is given. */
export function ask<T>(request: BookRequest): Promise<T> {
  const l = connect();
  return new Promise<T>((resolve, reject) => {
    const id = ++l.lastAsk;
    l.asked.set(id, { request, resolve: resolve as (value: unknown) => void, reject });
    l.port.postMessage({ ask: id, request } satisfies ToBook);
    if (l.timer === null && !l.own) l.timer = setInterval(() => checkBook(l), ALIVE_EVERY_MS);
  });
}

/** The latest totals of the ledger while it is watched, else null. */
export const knownSummary = (key: string): LedgerSummary | null => known.get(key) ?? null;

/** Calls `told` whenever new totals of the ledger are known; answers the call that stops telling. */
export function watchLedger(id: LedgerId, told: () => void): () => void {
  let set = watchers.get(id.key);
  if (!set) watchers.set(id.key, (set = new Set()));
  set.add(told);
  if (!watching.has(id.key)) {
    watching.set(id.key, id);
    ask<void>({ op: 'watch', id }).catch(() => watching.delete(id.key));
  }
  return () => {
    set.delete(told);
    // A ledger no one watches any more is let go of, in the book as here.
    if (set.size > 0 || watchers.get(id.key) !== set) return;
    watchers.delete(id.key);
    watching.delete(id.key);
    known.delete(id.key);
    ask<void>({ op: 'unwatch', id }).catch(() => undefined);
  };
}

/** Test hooks: a fresh page, its ledgers forgotten and its book stopped; one check of the book it waits for. */
export const ledgerPageForTests = {
  reset: () => {
    if (link?.timer != null) clearInterval(link.timer);
    link?.close();
    link = null;
    known.clear();
    watchers.clear();
    watching.clear();
  },
  checkBook: () => {
    if (link) checkBook(link);
  },
};
