import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  costBasisForTests,
  costPositions,
  ensureLedgerLoaded,
  knownTotals,
  ledgerEntries,
  ledgerTotals,
  ledgerFileKey,
  ledgerStorageKey,
  realizedGains,
  realizedGainsCsv,
  recordSwap,
  retryLedgerStore as costBasisRetry,
  recordSwapBasis,
  unrealizedUsd,
  watchLedgerTotals,
  type CostBasisEntry,
  type CostPosition,
  type RealizedGain,
} from './costBasis';
import { createLedgerBook, type LedgerBook } from './ledgerBook';
import { serveLedger } from './ledgerBookEnd';
import type { LedgerPort } from './ledgerMessages';
import { basisAppend, basisLoadSlice, basisReplace } from '../native/commands';
import { readStored, writeStoredChecked } from '../native/storage';
import { bech32Encode } from '../native/encoding';
import { cacheForTests } from '../native/cache';
import { useServices, type MockReply } from '../../tests/unit/services';
import { basisFiles, stampOf, type BasisFiles } from '../../tests/pages/basisfiles.mjs';

const services = useServices();
const ME = bech32Encode('morv', new Uint8Array(20).fill(0xab));
const ME_ON_ZIDAD = bech32Encode('zidad', new Uint8Array(20).fill(0xab));
const ID = 'ab'.repeat(20);
const T = 1_700_000_000_123;
/** Where the book keeps ME's ledger. */
const MINE = { key: `costbasis:${ID}`, file: ID, pending: `costbasis-pending:${ID}` };
const bridge = (symbol: string) => `https://bridge.morv.example/api/bridge/intake/price?source_asset=${symbol}`;
const live = (usd: number): MockReply => ({ body: { status: 'live', price_usd: usd } });

/**
 * The native basis files as the native side keeps them (real string files,
 * stamps, slices of 4 KB so that larger ledgers are loaded in several).
 */
type BasisArgs = { key: string; json?: string; base?: string; replaces?: string; from?: number; stamp?: string };
let native: BasisFiles;
let files: Map<string, string>;
let calls: [string, BasisArgs][];
let failing: Set<string>;
function inShell() {
  (window as unknown as Record<string, unknown>).__MORV_IPC__ = {
    invoke: async (cmd: string, args: BasisArgs) => {
      calls.push([cmd, args]);
      if (failing.has(cmd)) throw 'disk full';
      return native.invoke(cmd, args);
    },
  };
}
const saves = () => calls.filter(([c]) => c === 'basis_save').map(([, a]) => a);
const utf8 = (text: string) => new TextEncoder().encode(text).length;

beforeEach(() => {
  native = basisFiles({ slice: 4096 });
  files = native.files;
  calls = [];
  failing = new Set();
  localStorage.clear();
  costBasisForTests.reset();
  cacheForTests.reset();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(T);
});
afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__MORV_IPC__;
  vi.useRealTimers();
});

const acquire = (denom: string, amount: number, costUsd: number, ts = T): CostBasisEntry => ({
  denom,
  amount,
  costUsd,
  ts,
  kind: 'swap',
});
const dispose = (denom: string, amount: number, proceedsUsd?: number, ref?: string, ts = T): CostBasisEntry => ({
  denom,
  amount: -amount,
  costUsd: 0,
  ...(proceedsUsd === undefined ? {} : { proceedsUsd }),
  ts,
  kind: 'swap',
  ...(ref === undefined ? {} : { ref }),
});
/** The book as the page's own thread runs it, straight on the page's commands and storage. */
const pageBook = (): LedgerBook =>
  createLedgerBook({
    native: true,
    paced: true,
    loadSlice: basisLoadSlice,
    append: basisAppend,
    replace: basisReplace,
    readLocal: async (key) => readStored(key, ''),
    writeLocal: async (key, text) => writeStoredChecked(key, text),
    stored: () => {},
    changed: () => {},
  });
const stored = (entries: CostBasisEntry[]) => localStorage.setItem(`costbasis:${ID}`, JSON.stringify(entries));

/**
 * A worker on the test's own thread: the book served on a port of its own,
 * as the worker script serves it, unpaced as in a worker.
 */
class ThreadWorker {
  onerror: ((event: Event) => void) | null = null;
  private readonly port: MessagePort;
  constructor() {
    const channel = new MessageChannel();
    serveLedger(channel.port1 as unknown as LedgerPort);
    this.port = channel.port2;
  }
  set onmessage(told: ((event: MessageEvent) => void) | null) {
    this.port.onmessage = told;
  }
  get onmessage() {
    return this.port.onmessage;
  }
  postMessage(message: unknown) {
    this.port.postMessage(message);
  }
  terminate() {
    this.port.close();
  }
}

const worker = globalThis as unknown as { Worker?: unknown };

// Every behaviour holds in the worker the window starts and in the page's
// own book, which serves where no worker can be started.
describe.each(['in its worker', 'on the page'])('the ledger %s', (where) => {
  beforeEach(() => {
    if (where === 'in its worker') worker.Worker = ThreadWorker;
  });
  afterEach(() => {
    delete worker.Worker;
  });

  describe('ledger keys', () => {
    it.each<[string, string, string, string]>([
      ['a core-chain address', ME, `costbasis:${ID}`, ID],
      ['the same account under another prefix, with blanks', ` ${ME_ON_ZIDAD} `, `costbasis:${ID}`, ID],
      ['text that is not bech32', ' 0xAbC-12/x ', 'costbasis:0xAbC-12/x', '0xAbC12x'],
    ])('%s', (_name, account, storageKey, fileKey) => {
      expect(ledgerStorageKey(account)).toBe(storageKey);
      expect(ledgerFileKey(account)).toBe(fileKey);
    });

    it('reaches one native file from either prefix', async () => {
      inShell();
      files.set(ID, JSON.stringify([acquire('uatom', 1, 2)]));
      await ensureLedgerLoaded(ME_ON_ZIDAD);
      expect(await ledgerEntries(ME)).toEqual([acquire('uatom', 1, 2)]);
      // The one slice, then its end, for the load and again for the entries.
      const read = [
        ['basis_load', ID, 0],
        ['basis_load', ID, utf8(files.get(ID)!)],
      ];
      expect(calls.map(([cmd, a]) => [cmd, a.key, a.from])).toEqual([...read, ...read]);
    });
  });

  describe('loading the ledger', () => {
    it('first start in the shell moves an older local ledger into the native file and keeps the local copy', async () => {
      inShell();
      stored([acquire('uatom', 3, 6)]);
      await ensureLedgerLoaded(ME);
      expect(files.get(ID)).toBe(JSON.stringify([acquire('uatom', 3, 6)]));
      expect(localStorage.getItem(`costbasis:${ID}`)).toBe(JSON.stringify([acquire('uatom', 3, 6)]));
      expect(await ledgerEntries(ME)).toEqual([acquire('uatom', 3, 6)]);
    });

    it.each<[string, string | undefined, boolean, CostBasisEntry[], boolean]>([
      [
        'an empty native ledger: the local entries, written to the file again',
        '[]',
        false,
        [acquire('uosmo', 1, 1)],
        true,
      ],
      [
        'a native ledger with entries: the local entries it lacks are added to it',
        JSON.stringify([acquire('uatom', 9, 9)]),
        false,
        [acquire('uatom', 9, 9), acquire('uosmo', 1, 1)],
        true,
      ],
      [
        'a native ledger that holds the local entries already: nothing written',
        JSON.stringify([acquire('uatom', 9, 9), acquire('uosmo', 1, 1)]),
        false,
        [acquire('uatom', 9, 9), acquire('uosmo', 1, 1)],
        false,
      ],
      [
        'a native file that is not JSON: the local ledger, nothing written',
        'not json',
        false,
        [acquire('uosmo', 1, 1)],
        false,
      ],
      ['a failed native load: the local ledger, nothing written', undefined, true, [acquire('uosmo', 1, 1)], false],
    ])('%s', async (_name, file, loadFails, want, written) => {
      inShell();
      if (file !== undefined) files.set(ID, file);
      if (loadFails) failing.add('basis_load');
      stored([acquire('uosmo', 1, 1)]);
      await ensureLedgerLoaded(ME);
      expect(await ledgerEntries(ME)).toEqual(want);
      expect(calls.some(([cmd]) => cmd === 'basis_save')).toBe(written);
    });

    it('shares one load between concurrent callers and loads once per page', async () => {
      inShell();
      await Promise.all([ensureLedgerLoaded(ME), ensureLedgerLoaded(ME_ON_ZIDAD)]);
      await ensureLedgerLoaded(ME);
      expect(calls).toEqual([['basis_load', { key: ID, from: 0 }]]);
    });

    it('outside the shell reads local storage only, skipping lines that are not entries', async () => {
      localStorage.setItem(
        `costbasis:${ID}`,
        JSON.stringify([acquire('uatom', 1, 1), { denom: 'x' }, 'junk', { ...acquire('utia', 2, 2), ref: 'r1' }]),
      );
      await ensureLedgerLoaded(ME);
      expect(await ledgerEntries(ME)).toEqual([acquire('uatom', 1, 1), { ...acquire('utia', 2, 2), ref: 'r1' }]);
      expect(calls).toEqual([]);
    });
  });

  describe('recording swaps', () => {
    beforeEach(() => {
      services.answer({ [bridge('ATOM')]: live(2), [bridge('OSMO')]: live(4) });
    });

    it('records a disposal at the pay value and an acquisition of what it buys, stored compactly in key order', async () => {
      await recordSwapBasis(ME, 'uatom', 10, 'uosmo', 'TXHASH1');
      const text = localStorage.getItem(`costbasis:${ID}`)!;
      // Each entry has an id of its own.
      const [one, two] = (JSON.parse(text) as CostBasisEntry[]).map((e) => e.id);
      expect([one, two]).toEqual([expect.stringMatching(/^[0-9a-f]{32}$/), expect.stringMatching(/^[0-9a-f]{32}$/)]);
      expect(one).not.toBe(two);
      expect(text).toBe(
        `[{"denom":"uatom","amount":-10,"costUsd":0,"proceedsUsd":20,"ts":${T},"kind":"swap","ref":"TXHASH1","id":"${one}"},` +
          `{"denom":"uosmo","amount":5,"costUsd":20,"ts":${T},"kind":"swap","ref":"TXHASH1","id":"${two}"}]`,
      );
      // Stored: nothing is left pending.
      expect(localStorage.getItem(MINE.pending)).toBeNull();
    });

    it.each<[string, string, number, string]>([
      ['an unpriced target', 'uatom', 10, 'ukelv'],
      ['an unpriced pay side', 'ukelv', 10, 'uatom'],
      ['one denomination on both sides', 'uatom', 10, 'uatom'],
      ['a zero amount', 'uatom', 0, 'uosmo'],
      ['an amount that is not a number', 'uatom', Number.NaN, 'uosmo'],
    ])('records nothing for %s', async (_name, pay, amount, target) => {
      await recordSwapBasis(ME, pay, amount, target, 'x');
      await recordSwapBasis('  ', 'uatom', 1, 'uosmo');
      expect(localStorage.length).toBe(0);
      expect(await ledgerEntries(ME)).toEqual([]);
    });

    it('waits for the native ledger before the first record, so it is never overwritten, and saves both sides at once', async () => {
      inShell();
      files.set(ID, JSON.stringify([acquire('uatom', 1, 1)]));
      await recordSwapBasis(ME_ON_ZIDAD, 'uatom', 10, 'uosmo', 'r');
      expect(JSON.parse(files.get(ID)!).map((e: CostBasisEntry) => e.amount)).toEqual([1, -10, 5]);
      expect(calls.filter(([cmd]) => cmd === 'basis_save')).toHaveLength(1);
    });

    it('a failed native save keeps the entries pending, says why, and the next load writes them', async () => {
      inShell();
      failing.add('basis_save');
      await recordSwapBasis(ME, 'uatom', 1, 'uosmo');
      expect(JSON.parse(localStorage.getItem(MINE.pending)!)).toHaveLength(2);
      expect(await ledgerTotals(ME)).toMatchObject({
        pending: 2,
        refusal: { kind: 'cannot-write', text: 'disk full' },
      });
      failing.clear();
      costBasisForTests.reset();
      await ensureLedgerLoaded(ME);
      expect(JSON.parse(files.get(ID)!)).toHaveLength(2);
      expect(localStorage.getItem(MINE.pending)).toBeNull();
      expect(await ledgerTotals(ME)).toMatchObject({ pending: 0, refusal: null });
    });

    it('two swaps in quick succession: the later save carries both', async () => {
      inShell();
      await Promise.all([recordSwapBasis(ME, 'uatom', 1, 'uosmo', 'a'), recordSwapBasis(ME, 'uosmo', 2, 'uatom', 'b')]);
      expect(
        JSON.parse(files.get(ID)!)
          .map((e: CostBasisEntry) => e.ref)
          .sort(),
      ).toEqual(['a', 'a', 'b', 'b']);
    });
  });

  describe('the stored text', () => {
    const many = (n: number, from = 0) =>
      Array.from({ length: n }, (_, i) => ({
        ...acquire('uatom', from + i + 1, 1, T + from + i),
        ref: `r${from + i}`,
      }));

    // The loaded ledger spans three of the texts a save is made of, and a
    // score of slices of 64 KB: each slice read waits for a turn of its own, and
    // a few hundred such turns are all a loaded machine needs to slow a test
    // past its limit.
    it.each<[string, number, number[]]>([
      ['records into an empty ledger', 0, [1, 1, 1]],
      ['records into a loaded ledger of more than one slice', 12_001, [1, 2, 1]],
    ])('%s: the file always holds exactly the ledger, as one JSON text', async (_name, start, steps) => {
      inShell();
      native = basisFiles({ slice: 65536 });
      files = native.files;
      if (start) files.set(ID, JSON.stringify(many(start)));
      const book = pageBook();
      let count = start;
      for (const n of steps) {
        // Each entry recorded on its own, all at once.
        await Promise.all(many(n, count).map((e) => book.append(MINE, [e])));
        count += n;
        expect(files.get(ID)).toBe(JSON.stringify(await book.entries(MINE)));
        expect(await book.entries(MINE)).toHaveLength(count);
      }
    });

    it('saves in call order: a later save waits for an earlier one still on its way, so the file never goes back', async () => {
      inShell();
      const book = pageBook();
      await book.ensureLoaded(MINE);
      const list: CostBasisEntry[] = [];
      let release!: () => void;
      const held = new Promise<void>((r) => (release = r));
      const ipc = (window as unknown as { __MORV_IPC__: { invoke: (c: string, a: BasisArgs) => Promise<unknown> } })
        .__MORV_IPC__;
      const plain = ipc.invoke;
      let first = true;
      ipc.invoke = async (cmd, args) => {
        if (cmd === 'basis_save' && first) {
          first = false;
          calls.push([cmd, args]);
          await held;
          return native.invoke(cmd, args);
        }
        return plain(cmd, args);
      };
      list.push(...many(1));
      const one = book.append(MINE, list.slice(0, 1));
      await vi.waitFor(() => expect(saves()).toHaveLength(1));
      list.push(...many(1, 1));
      const two = book.append(MINE, list.slice(1));
      // Turns enough for an unordered save to have gone out: none has.
      for (let i = 0; i < 3; i++) await new Promise((r) => setTimeout(r, 0));
      expect(saves()).toHaveLength(1);
      release();
      await Promise.all([one, two]);
      // No file yet: the first replaces the empty text; the second carries only
      // the entry the first did not, on the text the first wrote.
      expect(saves()).toEqual([
        { key: ID, json: JSON.stringify(list.slice(0, 1)), replaces: stampOf('') },
        { key: ID, json: JSON.stringify(list[1]), base: stampOf(JSON.stringify(list.slice(0, 1))) },
      ]);
      expect(files.get(ID)).toBe(JSON.stringify(list));
    });

    it('reads a large file whose strings hold the text between two entries as the whole text reads', async () => {
      inShell();
      const ledger = Array.from({ length: 3000 }, (_, i) => ({
        ...acquire('uatom', i + 1, 1),
        ref: i % 7 ? `r${i}` : `a},{"denom":"x${i}"}`,
      }));
      files.set(ID, JSON.stringify(ledger));
      await ensureLedgerLoaded(ME);
      expect(await ledgerEntries(ME)).toEqual(ledger);
      // Read in its stored form: a record adds only its own entries.
      await recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'r');
      expect(saves().map((a) => a.base)).toEqual([stampOf(JSON.stringify(ledger))]);
    });

    it('reads a ledger whose slices end at every place in and around the text between two entries', async () => {
      // Entries of one length, so that over one entry's length of slice sizes
      // a slice ends before, inside and after the "},{" the reader cuts at,
      // some 16 KB on, where it first looks for one.
      const ledger = Array.from({ length: 400 }, (_, i) => ({ ...acquire('uatom', 1000 + i, 1), ref: `r${1000 + i}` }));
      const text = JSON.stringify(ledger);
      const period = JSON.stringify(ledger[0]).length + 1;
      inShell();
      for (let slice = 16 * 1024 - period; slice <= 16 * 1024 + 2 * period; slice++) {
        costBasisForTests.reset();
        native = basisFiles({ slice, stored: text });
        await ensureLedgerLoaded(ME);
        expect(await ledgerEntries(ME), `slices of ${slice}`).toEqual(ledger);
      }
    });

    it.each<[string, (entries: CostBasisEntry[]) => string]>([
      ['blanks around and between the entries', (l) => `\n [ ${l.map((e) => JSON.stringify(e)).join(' ,\n ')} ] \t`],
      [
        'a "},{" in every ref and denomination',
        (l) => JSON.stringify(l.map((e, i) => ({ ...e, denom: `u},{${i}`, ref: `},{"a":[${i}]}` }))),
      ],
      [
        'lines that are not entries among them',
        (l) => JSON.stringify(l.flatMap((e, i) => (i % 50 ? [e] : [e, { denom: 1 }, [1, { x: 2 }], 'junk']))),
      ],
    ])('a large file with %s reads slice by slice as one JSON.parse of it', async (_name, write) => {
      inShell();
      const text = write(many(2500));
      files.set(ID, text);
      await ensureLedgerLoaded(ME);
      const whole = (JSON.parse(text) as Record<string, unknown>[]).filter((e) => typeof e?.denom === 'string');
      expect(await ledgerEntries(ME)).toEqual(whole);
    });

    it('a file cut short anywhere is not a ledger: the local one is used, new entries stay pending, and the file is never written over', async () => {
      inShell();
      const text = JSON.stringify(
        Array.from({ length: 2000 }, (_, i) => ({ ...acquire('uatom', i + 1, 1), ref: `a},{b${i}` })),
      );
      for (const cut of [text.length - 2, text.length - 3, Math.floor(text.length / 2)]) {
        costBasisForTests.reset();
        localStorage.removeItem(MINE.pending);
        stored([acquire('uosmo', 1, 1)]);
        files.set(ID, text.slice(0, cut) + ']');
        await ensureLedgerLoaded(ME);
        expect(await ledgerEntries(ME)).toEqual([acquire('uosmo', 1, 1)]);
        expect(await recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'r')).toBe(false);
        expect(files.get(ID)).toBe(text.slice(0, cut) + ']');
        expect(JSON.parse(localStorage.getItem(MINE.pending)!)).toEqual((await ledgerEntries(ME)).slice(1));
        expect(await ledgerTotals(ME)).toMatchObject({ pending: 3, refusal: { kind: 'not-ledger' } });
      }
      expect(saves()).toEqual([]);
    });
    it('a file read once and then cut short is a failed read for the export, never the pending entries alone', async () => {
      inShell();
      const text = JSON.stringify([acquire('uatom', 2, 4), dispose('uatom', 1, 5)]);
      files.set(ID, text);
      await ensureLedgerLoaded(ME);
      expect((await realizedGainsCsv(ME)).split('\n')).toHaveLength(2);
      files.set(ID, text.slice(0, -2) + ']');
      await expect(realizedGainsCsv(ME)).rejects.toBeTruthy();
      await expect(ledgerEntries(ME)).rejects.toBeTruthy();
      files.set(ID, text);
      expect(await ledgerEntries(ME)).toEqual(JSON.parse(text));
    });
  });

  describe('adding to the native file or writing it whole', () => {
    const line = (ref: string) => ({ ...acquire('uatom', 1, 1), ref });
    const kinds = () =>
      saves().map((a) => (a.base !== undefined ? 'add' : a.replaces !== undefined ? 'whole' : 'blind'));
    const swap = (ref: string) => recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, ref);

    it.each<[string, string | null, (() => void) | null, string[]]>([
      // A ref outside ASCII: stamps count bytes, not characters.
      [
        'a ledger read in its stored form: only the new entries, each time',
        JSON.stringify([line('caf\u00e9 \u2615 \u{1d11e}')]),
        null,
        ['add', 'add'],
      ],
      ['an empty stored array', '[]', null, ['add', 'add']],
      ['an empty file', '', null, ['whole', 'add']],
      // Lines read as they are: the file is added to, never written over.
      [
        'a stored line with its keys in another order',
        '[{"amount":1,"denom":"uatom","costUsd":1,"ts":1,"kind":"swap"}]',
        null,
        ['add', 'add'],
      ],
      ['a stored line that is not an entry', `[${JSON.stringify(line('a'))},{"denom":"x"}]`, null, ['add', 'add']],
      ['blanks around the stored array', `\n [${JSON.stringify(line('a'))}] \n`, null, ['add', 'add']],
      ['a text that is no array', '{"denom":"x"}', null, ['whole', 'add']],
      ['a failed load: the file is read before the first save', null, null, ['whole', 'add']],
      [
        'a file changed behind the page: refused, read again, merged',
        JSON.stringify([line('a')]),
        () => files.set(ID, JSON.stringify([line('bb')])),
        ['add', 'add', 'add'],
      ],
      [
        'a failed save: pending, then the file read again',
        JSON.stringify([line('a')]),
        () => failing.add('basis_save'),
        ['add', 'add'],
      ],
    ])('%s', async (_name, file, beforeFirst, want) => {
      inShell();
      if (file === null) failing.add('basis_load');
      else files.set(ID, file);
      await ensureLedgerLoaded(ME);
      failing.delete('basis_load');
      beforeFirst?.();
      await swap('s1');
      if (failing.delete('basis_save'))
        expect(JSON.parse(localStorage.getItem(MINE.pending)!).map((e: CostBasisEntry) => e.ref)).toEqual(['s1', 's1']);
      await swap('s2');
      expect(kinds()).toEqual(want);
      // Whatever the way, the file ends as the stored array with the new
      // entries after it, its own lines kept byte for byte.
      const list = await ledgerEntries(ME);
      const text = files.get(ID)!;
      const lines = JSON.parse(text) as unknown[];
      if (!beforeFirst && file?.trim().startsWith('['))
        expect(text.startsWith(file.slice(0, file.lastIndexOf(']')))).toBe(true);
      expect(lines.filter((e) => typeof (e as CostBasisEntry).kind === 'string')).toEqual(list);
      expect(list.slice(-4).map((e) => e.ref)).toEqual(['s1', 's1', 's2', 's2']);
      expect(localStorage.getItem(MINE.pending)).toBeNull();
    });
  });

  describe('two windows writing one native file', () => {
    type Ledger = typeof import('./costBasis');
    /** A page of its own: the ledger module loaded afresh, with its own memory. */
    const openWindow = async (): Promise<Ledger> => {
      vi.resetModules();
      return import('./costBasis');
    };
    const refs = (list: CostBasisEntry[]) => list.map((e) => e.ref);
    const stored = () => refs(JSON.parse(files.get(ID)!));
    /** Two windows that have both loaded the file holding `text`. */
    const twoWindows = async (text: string): Promise<[Ledger, Ledger]> => {
      inShell();
      files.set(ID, text);
      const a = await openWindow();
      const b = await openWindow();
      await a.ensureLedgerLoaded(ME);
      await b.ensureLedgerLoaded(ME);
      return [a, b];
    };

    it('entries recorded in turn by both are all kept, and a same-length text written over them is no base for an append', async () => {
      const [a, b] = await twoWindows(JSON.stringify([{ ...acquire('uatom', 1, 1), ref: 'f' }]));
      await a.recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'a1');
      // B's view is refused, and B merges.
      await b.recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'b1');
      expect(stored()).toEqual(['f', 'a1', 'a1', 'b1', 'b1']);
      // A writer that names no base (a window of an older build) puts its own
      // ledger over the file: of B's very length, without B's entries.
      const over = JSON.parse(files.get(ID)!).map((e: CostBasisEntry) => (e.ref === 'b1' ? { ...e, ref: 'c1' } : e));
      files.set(ID, JSON.stringify(over));
      await b.recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'b2');
      expect(stored()).toEqual(['f', 'a1', 'a1', 'c1', 'c1', 'b1', 'b1', 'b2', 'b2']);
      await a.recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'a2');
      expect(stored()).toEqual(['f', 'a1', 'a1', 'c1', 'c1', 'b1', 'b1', 'b2', 'b2', 'a2', 'a2']);
      expect(refs(await a.ledgerEntries(ME))).toEqual(stored());
      // Each save went out on the text its window had read; none was a blind whole save.
      expect(saves().every((s) => s.base !== undefined || s.replaces !== undefined)).toBe(true);
      // A page loaded now finds every entry.
      const c = await openWindow();
      await c.ensureLedgerLoaded(ME);
      expect(refs(await c.ledgerEntries(ME))).toEqual(stored());
    });

    it("a window that must write its ledger whole does so only on the text it read, merging another window's entries first", async () => {
      // A text that is no array: entries cannot go at its end.
      const [a, b] = await twoWindows('{"denom":"uatom"}');
      await b.recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'b1');
      await a.recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'a1');
      expect(stored()).toEqual(['b1', 'b1', 'a1', 'a1']);
      expect(saves().map((s) => (s.base !== undefined ? 'add' : 'whole'))).toEqual(['whole', 'whole', 'add']);
    });

    it('a file replaced while a window reads it slice by slice is read again whole', async () => {
      inShell();
      const ledger = (ref: string) =>
        JSON.stringify(Array.from({ length: 200 }, () => ({ ...acquire('uatom', 1, 1), ref })));
      files.set(ID, ledger('old'));
      const plain = native.invoke;
      native.invoke = (cmd, args) => {
        const answer = plain(cmd, args);
        if (cmd === 'basis_load' && (args as BasisArgs).from === 0 && files.get(ID) === ledger('old'))
          files.set(ID, ledger('new'));
        return answer;
      };
      await ensureLedgerLoaded(ME);
      expect(calls.filter(([c, a]) => c === 'basis_load' && a.from === 0)).toHaveLength(2);
      expect(new Set(refs(await ledgerEntries(ME)))).toEqual(new Set(['new']));
    });

    it("a watching window's totals take in another window's entries once its own save merged them", async () => {
      const [a, b] = await twoWindows('[]');
      b.watchLedgerTotals(ME, () => {});
      await vi.waitFor(() => expect(b.knownTotals(ME)).not.toBeNull());
      await a.recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'a1');
      await b.recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'b1');
      expect(stored()).toEqual(['a1', 'a1', 'b1', 'b1']);
      await vi.waitFor(() =>
        expect(b.knownTotals(ME)?.positions.get('uosmo')).toEqual({ denom: 'uosmo', amount: 10, costUsd: 40 }),
      );
    });

    it('a save whose answer was lost after it wrote: the merge finds its entries and adds them once', async () => {
      inShell();
      files.set(ID, '[]');
      await ensureLedgerLoaded(ME);
      const plain = native.invoke;
      let lose = true;
      native.invoke = (cmd, args) => {
        const answer = plain(cmd, args);
        if (cmd === 'basis_save' && lose) {
          lose = false;
          throw 'channel closed';
        }
        return answer;
      };
      // Two identical entries: the file holds them once each time they were recorded.
      await recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'same');
      await recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'same');
      expect(stored()).toEqual(['same', 'same', 'same', 'same']);
      expect(await ledgerEntries(ME)).toEqual(JSON.parse(files.get(ID)!));
    });
  });

  describe('positions and gains', () => {
    it.each<[string, CostBasisEntry[], Record<string, [number, number]>, [number, number, number, number][]]>([
      [
        'FIFO across two lots, average cost after',
        [acquire('uatom', 10, 10), acquire('uatom', 10, 30), dispose('uatom', 15, 45)],
        { uatom: [5, 10] },
        [[15, 45, 25, 20]],
      ],
      ['a disposal of what was never acquired', [dispose('uatom', 5, 10)], { uatom: [0, 0] }, []],
      [
        'a disposal beyond the holding: only the matched share of proceeds',
        [acquire('uatom', 10, 10), dispose('uatom', 15, 30)],
        { uatom: [0, 0] },
        [[10, 20, 10, 10]],
      ],
      [
        'a disposal without proceeds uses up lots but yields no line',
        [acquire('uatom', 10, 10), dispose('uatom', 4), acquire('uatom', 2, 8), dispose('uatom', 8, 16)],
        { uatom: [0, 0] },
        [[8, 16, 14, 2]],
      ],
      [
        'partial disposals of two denominations kept apart',
        [
          acquire('uatom', 4, 8),
          acquire('utia', 10, 5),
          dispose('uatom', 1, 3),
          dispose('utia', 5, 1),
          dispose('uatom', 1, 1),
        ],
        { uatom: [2, 4], utia: [5, 2.5] },
        [
          [1, 3, 2, 1],
          [5, 1, 2.5, -1.5],
          [1, 1, 2, -1],
        ],
      ],
      ['no disposals', [acquire('uatom', 1, 1)], { uatom: [1, 1] }, []],
    ])('%s', async (_name, ledger, positions, gains) => {
      stored(ledger);
      const seen = (got: Map<string, CostPosition>) =>
        Object.fromEntries([...got].map(([d, p]) => [d, [p.amount, p.costUsd]]));
      const figures = (got: RealizedGain[]) => got.map((g) => [g.amount, g.proceedsUsd, g.costUsd, g.gainUsd]);
      const entries = await ledgerEntries(ME);
      expect(seen(costPositions(entries))).toEqual(positions);
      expect(figures(realizedGains(entries))).toEqual(gains);
      // The totals the book works out, asked once and sent to a watcher, are
      // the same walk, with the gains summed.
      const sum = gains.length ? gains.reduce((s, g) => s + g[3], 0) : null;
      const asked = await ledgerTotals(ME);
      const stop = watchLedgerTotals(ME, () => {});
      await vi.waitFor(() => expect(knownTotals(ME)).not.toBeNull());
      const sent = knownTotals(ME)!;
      stop();
      for (const totals of [asked, sent]) {
        expect(seen(totals.positions)).toEqual(positions);
        expect(totals.realizedUsd).toBe(sum);
      }
    });

    it("a watched ledger's totals are sent once it is walked and again after each change", async () => {
      // 3,001 lots of 2 bought at $4, each followed by 1 sold for $3: a gain of $1 each.
      const ledger: CostBasisEntry[] = [];
      for (let i = 0; i < 3001; i++) ledger.push(acquire('uatom', 2, 4, T + i), dispose('uatom', 1, 3, `r${i}`, T + i));
      stored(ledger);
      expect(knownTotals(ME)).toBeNull();
      const told = vi.fn();
      const stop = watchLedgerTotals(ME, told);
      await vi.waitFor(() => expect(knownTotals(ME)).not.toBeNull());
      const first = knownTotals(ME)!;
      expect(first.positions).toEqual(costPositions(await ledgerEntries(ME)));
      expect(first.realizedUsd).toBe(3001);
      expect((await realizedGainsCsv(ME)).split('\n')).toHaveLength(3002);

      // One more sold for $10 at the first open lot's $2.
      told.mockClear();
      await recordSwap(ME, 'uatom', 1, 'utia', 5, 10, 'later');
      await vi.waitFor(() => expect(knownTotals(ME)?.realizedUsd).toBe(3009));
      expect(told).toHaveBeenCalled();
      const after = knownTotals(ME)!;
      expect(after.positions.get('utia')).toEqual({ denom: 'utia', amount: 5, costUsd: 10 });
      expect(after.positions).toEqual(costPositions(await ledgerEntries(ME)));
      const lines = (await realizedGainsCsv(ME)).split('\n');
      expect(lines).toHaveLength(3003);
      const sold = (await ledgerEntries(ME)).find((e) => e.ref === 'later' && e.amount < 0)!;
      expect(lines[lines.length - 1]).toBe(`${new Date(sold.ts).toISOString()},uatom,1,10.00,2.00,8.00,later`);
      stop();
    });

    it('a ledger no one watches any more is let go of once its store holds every entry, and read again when asked', async () => {
      inShell();
      files.set(ID, JSON.stringify([acquire('uatom', 2, 4)]));
      const loads = () => calls.filter(([c, a]) => c === 'basis_load' && a.from === 0).length;
      // A refused save keeps the entries pending: the ledger is kept.
      failing.add('basis_save');
      const stop = watchLedgerTotals(ME, () => {});
      await recordSwap(ME, 'uatom', 1, 'utia', 5, 10, 'held back');
      const before = loads();
      stop();
      await ledgerTotals(ME);
      expect(loads()).toBe(before);
      // Once they are written and no one watches, it goes; the next ask reads the file again.
      failing.clear();
      const again = watchLedgerTotals(ME, () => {});
      expect(await costBasisRetry(ME)).toBe(true);
      expect(await ledgerTotals(ME)).toMatchObject({ pending: 0, refusal: null });
      const held = loads();
      again();
      expect((await ledgerTotals(ME)).positions.get('utia')).toEqual({ denom: 'utia', amount: 5, costUsd: 10 });
      expect(loads()).toBe(held + 1);
      expect(knownTotals(ME)).toBeNull();
    });

    it.each<[{ denom: string; amount: number; costUsd: number } | undefined, number, number | null]>([
      [{ denom: 'uatom', amount: 5, costUsd: 10 }, 3, 5],
      [{ denom: 'uatom', amount: 0, costUsd: 0 }, 3, null],
      [undefined, 3, null],
    ])('unrealizedUsd(%j, %d) is %j', (position, price, want) => {
      expect(unrealizedUsd(position, price)).toBe(want);
    });
  });

  describe('the CSV export', () => {
    it('writes exact lines, the header first and no line feed after the last', async () => {
      stored([
        acquire('uatom', 10, 10),
        acquire('uatom', 10, 30),
        dispose('uatom', 15, 45, 'A1B2', T),
        acquire('ueth', 0.0000001, 0.0004),
        dispose('ueth', 0.0000001, 0.000333, undefined, Date.UTC(2024, 1, 29, 0, 0, 0, 7)),
      ]);
      expect(await realizedGainsCsv(ME)).toBe(
        'date,denom,amount,proceeds_usd,cost_usd,gain_usd,ref\n' +
          '2023-11-14T22:13:20.123Z,uatom,15,45.00,25.00,20.00,A1B2\n' +
          '2024-02-29T00:00:00.007Z,ueth,1e-7,0.00,0.00,-0.00,',
      );
    });

    it.each<[string, CostBasisEntry[], string]>([
      [
        'figures from 1e21 up, with two fraction digits',
        [acquire('uatom', 1, 1e21), dispose('uatom', 1, 3e21)],
        '2023-11-14T22:13:20.123Z,uatom,1,3000000000000000000000.00,1000000000000000000000.00,2000000000000000000000.00,',
      ],
      [
        'a time outside the date range, said in its field',
        [acquire('uatom', 1, 1), dispose('uatom', 1, 2, 'r', 9e15)],
        'time out of range,uatom,1,2.00,1.00,1.00,r',
      ],
    ])('writes %s', async (_name, ledger, line) => {
      stored(ledger);
      expect((await realizedGainsCsv(ME)).split('\n')[1]).toBe(line);
    });

    it('exports only the header without disposals', async () => {
      stored([acquire('uatom', 1, 1)]);
      expect(await realizedGainsCsv(ME)).toBe('date,denom,amount,proceeds_usd,cost_usd,gain_usd,ref');
    });

    it.each<[string, string]>([
      ['sweep,7', '"sweep,7"'],
      ['say "hi"', '"say ""hi"""'],
      ['=HYPERLINK("x")', `"'=HYPERLINK(""x"")"`],
      ['-1+2', "'-1+2"],
      ['line\nbreak', '"line\nbreak"'],
    ])('keeps a reference %j in its own column as %s', async (ref, field) => {
      stored([acquire('uatom', 1, 1), dispose('uatom', 1, 2, ref)]);
      expect((await realizedGainsCsv(ME)).split('\n').slice(1).join('\n')).toBe(
        `2023-11-14T22:13:20.123Z,uatom,1,2.00,1.00,1.00,${field}`,
      );
    });
  });
});

describe('a worker that stops answering', () => {
  it("is replaced by the page's own book, which is asked again what was asked and does nothing twice", async () => {
    // A worker that runs, answers its first requests, then stops: what is
    // posted to it after that is lost.
    let live = true;
    const started: StoppingWorker[] = [];
    class StoppingWorker extends ThreadWorker {
      terminated = false;
      constructor() {
        super();
        started.push(this);
      }
      override postMessage(message: unknown) {
        if (live) super.postMessage(message);
      }
      override terminate() {
        this.terminated = true;
        super.terminate();
      }
    }
    worker.Worker = StoppingWorker;
    try {
      inShell();
      files.set(ID, JSON.stringify([acquire('uatom', 1, 1)]));
      await ensureLedgerLoaded(ME);
      // The worker wrote the swap, and stopped before it answered.
      const ipc = (window as unknown as { __MORV_IPC__: { invoke: (c: string, a: BasisArgs) => Promise<unknown> } })
        .__MORV_IPC__;
      const plain = ipc.invoke;
      ipc.invoke = async (cmd, args) => {
        const answer = await plain(cmd, args);
        if (cmd === 'basis_save') live = false;
        return answer;
      };
      let answered = false;
      const recorded = recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'r').then((v) => ((answered = true), v));
      await vi.waitFor(() => expect(live).toBe(false));
      // The page's checks find nothing heard from the worker.
      for (let i = 0; i < 3 && !started[0].terminated; i++) {
        costBasisForTests.checkBook();
        await new Promise((r) => setTimeout(r, 0));
      }
      expect(answered).toBe(false);
      costBasisForTests.checkBook();
      expect(started[0].terminated).toBe(true);
      ipc.invoke = plain;
      expect(await recorded).toBe(true);
      expect(JSON.parse(files.get(ID)!).map((e: CostBasisEntry) => e.ref ?? '')).toEqual(['', 'r', 'r']);
      expect((await ledgerTotals(ME)).positions.get('uosmo')).toEqual({ denom: 'uosmo', amount: 5, costUsd: 20 });
      expect(localStorage.getItem(MINE.pending)).toBeNull();
    } finally {
      delete worker.Worker;
    }
  });

  it('a swap recorded while the ledger loads is kept pending at once, and a page gone before the load ends loses none of it', async () => {
    inShell();
    files.set(ID, JSON.stringify([acquire('uatom', 1, 1)]));
    const ipc = (window as unknown as { __MORV_IPC__: { invoke: (c: string, a: BasisArgs) => Promise<unknown> } })
      .__MORV_IPC__;
    const plain = ipc.invoke;
    // The load never answers: the page goes first.
    ipc.invoke = () => new Promise(() => {});
    void recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'r');
    expect(JSON.parse(localStorage.getItem(MINE.pending)!).map((e: CostBasisEntry) => e.ref)).toEqual(['r', 'r']);
    costBasisForTests.reset();
    ipc.invoke = plain;
    await ensureLedgerLoaded(ME);
    expect(JSON.parse(files.get(ID)!).map((e: CostBasisEntry) => e.ref ?? '')).toEqual(['', 'r', 'r']);
    expect(localStorage.getItem(MINE.pending)).toBeNull();
  });
});

describe('the ports of the ledger', () => {
  it.each<[string, unknown]>([
    ['nothing', undefined],
    ['null', null],
    ['a number', 7],
    ['a text', 'load'],
    ['a list', [1, 2]],
    ['an ask without a request', { ask: 1 }],
    ['an ask of an unknown request', { ask: 2, request: { op: 'drop', id: MINE } }],
    ['an answer to no call', { answer: 99, ok: true, value: 1 }],
  ])('take a message of %s without a throw, answering an ask', async (_name, message) => {
    const channel = new MessageChannel();
    serveLedger(channel.port1 as unknown as LedgerPort);
    const heard: unknown[] = [];
    channel.port2.onmessage = (e) => {
      heard.push(e.data);
      // The book's calls on local storage: nothing stored.
      if (typeof e.data?.call === 'number') channel.port2.postMessage({ answer: e.data.call, ok: true, value: '' });
    };
    channel.port2.postMessage({ start: { native: false, paced: false } });
    channel.port2.postMessage(message);
    channel.port2.postMessage({ ask: 3, request: { op: 'load', id: MINE } });
    await vi.waitFor(() => expect(heard).toContainEqual({ re: 3, ok: true }));
    const ask = (message as { ask?: number } | null)?.ask;
    if (ask) expect(heard).toContainEqual({ re: ask, ok: false, error: 'unknown request' });
    channel.port1.close();
    channel.port2.close();
  });
});

describe('a worker that does not start', () => {
  it("hands what was asked to the page's own book, which answers it and everything after", async () => {
    const started: { onerror: ((event: Event) => void) | null; terminated: boolean }[] = [];
    // A script that does not load: whatever is posted to it is lost, and it fails once it would have run.
    class DeadWorker {
      onerror: ((event: Event) => void) | null = null;
      onmessage: unknown = null;
      terminated = false;
      constructor() {
        started.push(this);
      }
      postMessage() {}
      terminate() {
        this.terminated = true;
      }
    }
    worker.Worker = DeadWorker;
    try {
      inShell();
      files.set(ID, JSON.stringify([acquire('uatom', 1, 1)]));
      const recorded = recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, 'r');
      const failure = new Event('error', { cancelable: true });
      started[0].onerror?.(failure);
      expect(failure.defaultPrevented).toBe(true);
      expect(started[0].terminated).toBe(true);
      await recorded;
      expect(JSON.parse(files.get(ID)!).map((e: CostBasisEntry) => e.ref ?? '')).toEqual(['', 'r', 'r']);
      expect((await ledgerTotals(ME)).positions.get('uosmo')).toEqual({ denom: 'uosmo', amount: 5, costUsd: 20 });
      expect(started).toHaveLength(1);
    } finally {
      delete worker.Worker;
    }
  });
});
