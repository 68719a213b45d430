import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  costBasisForTests,
  costPositions,
  ensureLedgerLoaded,
  ledgerEntries,
  ledgerFileKey,
  ledgerStorageKey,
  realizedGains,
  realizedGainsCsv,
  recordSwap,
  recordSwapBasis,
  saveLedger,
  unrealizedUsd,
  type CostBasisEntry,
} from './costBasis';
import { bech32Encode } from '../native/encoding';
import { cacheForTests } from '../native/cache';
import { useServices, type MockReply } from '../../tests/unit/services';

const services = useServices();
const ME = bech32Encode('morv', new Uint8Array(20).fill(0xab));
const ME_ON_ZIDAD = bech32Encode('zidad', new Uint8Array(20).fill(0xab));
const ID = 'ab'.repeat(20);
const T = 1_700_000_000_123;
const bridge = (symbol: string) => `https://bridge.morv.example/api/bridge/intake/price?source_asset=${symbol}`;
const live = (usd: number): MockReply => ({ body: { status: 'live', price_usd: usd } });

/**
 * The native basis files as the native side keeps them: key reduced to ASCII
 * letters and digits; a save with `base` adds entries at the end of the
 * stored array when the file is still `base` bytes.
 */
type BasisArgs = { key: string; json: string; base?: number };
let files: Map<string, string>;
let calls: [string, BasisArgs][];
let failing: Set<string>;
const utf8 = (text: string) => new TextEncoder().encode(text).length;
function inShell() {
  (window as unknown as Record<string, unknown>).__MORV_IPC__ = {
    invoke: async (cmd: string, args: BasisArgs) => {
      calls.push([cmd, args]);
      if (failing.has(cmd)) throw 'disk full';
      const key = args.key.replace(/[^A-Za-z0-9]/g, '').slice(0, 128);
      if (cmd === 'basis_load') return files.get(key) ?? '';
      if (cmd === 'basis_save' && args.base === undefined) return void files.set(key, args.json);
      if (cmd === 'basis_save') {
        const old = files.get(key) ?? '';
        if (utf8(old) !== args.base || !/^\[[^]*\]$/.test(old)) throw 'the stored ledger is not the one the entries extend';
        return void files.set(key, old.slice(0, -1) + (/^\[\s*\]$/.test(old) ? '' : ',') + args.json + ']');
      }
      throw `Command ${cmd} not found`;
    },
  };
}

beforeEach(() => {
  files = new Map();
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

const acquire = (denom: string, amount: number, costUsd: number, ts = T): CostBasisEntry => ({ denom, amount, costUsd, ts, kind: 'swap' });
const dispose = (denom: string, amount: number, proceedsUsd?: number, ref?: string, ts = T): CostBasisEntry => ({
  denom,
  amount: -amount,
  costUsd: 0,
  ...(proceedsUsd === undefined ? {} : { proceedsUsd }),
  ts,
  kind: 'swap',
  ...(ref === undefined ? {} : { ref }),
});
const stored = (entries: CostBasisEntry[]) => localStorage.setItem(`costbasis:${ID}`, JSON.stringify(entries));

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
    expect(ledgerEntries(ME)).toEqual([acquire('uatom', 1, 2)]);
    expect(calls).toEqual([['basis_load', { key: ID }]]);
  });
});

describe('loading the ledger', () => {
  it('first start in the shell moves an older local ledger into the native file and keeps the local copy', async () => {
    inShell();
    stored([acquire('uatom', 3, 6)]);
    await ensureLedgerLoaded(ME);
    expect(files.get(ID)).toBe(JSON.stringify([acquire('uatom', 3, 6)]));
    expect(localStorage.getItem(`costbasis:${ID}`)).toBe(JSON.stringify([acquire('uatom', 3, 6)]));
    expect(ledgerEntries(ME)).toEqual([acquire('uatom', 3, 6)]);
  });

  it.each<[string, string | undefined, boolean, CostBasisEntry[], boolean]>([
    ['an empty native ledger: the local entries, written to the file again', '[]', false, [acquire('uosmo', 1, 1)], true],
    ['a native ledger with entries wins', JSON.stringify([acquire('uatom', 9, 9)]), false, [acquire('uatom', 9, 9)], false],
    ['a native file that is not JSON: the local ledger, nothing written', 'not json', false, [acquire('uosmo', 1, 1)], false],
    ['a failed native load: the local ledger, nothing written', undefined, true, [acquire('uosmo', 1, 1)], false],
  ])('%s', async (_name, file, loadFails, want, written) => {
    inShell();
    if (file !== undefined) files.set(ID, file);
    if (loadFails) failing.add('basis_load');
    stored([acquire('uosmo', 1, 1)]);
    await ensureLedgerLoaded(ME);
    expect(ledgerEntries(ME)).toEqual(want);
    expect(calls.some(([cmd]) => cmd === 'basis_save')).toBe(written);
  });

  it('shares one load between concurrent callers and loads once per page', async () => {
    inShell();
    await Promise.all([ensureLedgerLoaded(ME), ensureLedgerLoaded(ME_ON_ZIDAD)]);
    await ensureLedgerLoaded(ME);
    expect(calls).toEqual([['basis_load', { key: ID }]]);
  });

  it('outside the shell reads local storage only, skipping lines that are not entries', async () => {
    localStorage.setItem(`costbasis:${ID}`, JSON.stringify([acquire('uatom', 1, 1), { denom: 'x' }, 'junk', { ...acquire('utia', 2, 2), ref: 'r1' }]));
    await ensureLedgerLoaded(ME);
    expect(ledgerEntries(ME)).toEqual([acquire('uatom', 1, 1), { ...acquire('utia', 2, 2), ref: 'r1' }]);
    expect(calls).toEqual([]);
  });
});

describe('recording swaps', () => {
  beforeEach(() => {
    services.answer({ [bridge('ATOM')]: live(2), [bridge('OSMO')]: live(4) });
  });

  it('records a disposal at the pay value and an acquisition of what it buys, stored compactly in key order', async () => {
    await recordSwapBasis(ME, 'uatom', 10, 'uosmo', 'TXHASH1');
    expect(localStorage.getItem(`costbasis:${ID}`)).toBe(
      `[{"denom":"uatom","amount":-10,"costUsd":0,"proceedsUsd":20,"ts":${T},"kind":"swap","ref":"TXHASH1"},` +
        `{"denom":"uosmo","amount":5,"costUsd":20,"ts":${T},"kind":"swap","ref":"TXHASH1"}]`,
    );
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
    expect(ledgerEntries(ME)).toEqual([]);
  });

  it('waits for the native ledger before the first record, so it is never overwritten, and saves both sides at once', async () => {
    inShell();
    files.set(ID, JSON.stringify([acquire('uatom', 1, 1)]));
    await recordSwapBasis(ME_ON_ZIDAD, 'uatom', 10, 'uosmo', 'r');
    expect(JSON.parse(files.get(ID)!).map((e: CostBasisEntry) => e.amount)).toEqual([1, -10, 5]);
    expect(calls.filter(([cmd]) => cmd === 'basis_save')).toHaveLength(1);
  });

  it('falls back to local storage when the native save fails', async () => {
    inShell();
    failing.add('basis_save');
    await recordSwapBasis(ME, 'uatom', 1, 'uosmo');
    expect(JSON.parse(localStorage.getItem(`costbasis:${ID}`)!)).toHaveLength(2);
  });

  it('two swaps in quick succession: the later save carries both', async () => {
    inShell();
    await Promise.all([recordSwapBasis(ME, 'uatom', 1, 'uosmo', 'a'), recordSwapBasis(ME, 'uosmo', 2, 'uatom', 'b')]);
    expect(JSON.parse(files.get(ID)!).map((e: CostBasisEntry) => e.ref).sort()).toEqual(['a', 'a', 'b', 'b']);
  });
});

describe('the stored text', () => {
  const many = (n: number, from = 0) => Array.from({ length: n }, (_, i) => ({ ...acquire('uatom', from + i + 1, 1, T + from + i), ref: `r${from + i}` }));

  it.each<[string, number, number[]]>([
    ['records into an empty ledger', 0, [1, 1, 1]],
    ['records into a loaded ledger of more than one slice', 12_001, [1, 2, 1]],
  ])('%s: the file always holds exactly the ledger, as one JSON text', async (_name, start, steps) => {
    inShell();
    if (start) files.set(ID, JSON.stringify(many(start)));
    let count = start;
    for (const n of steps) {
      const batch = many(n, count).map((e) => saveAfterPush(e));
      await Promise.all(batch);
      count += n;
      expect(files.get(ID)).toBe(JSON.stringify(ledgerEntries(ME)));
      expect(ledgerEntries(ME)).toHaveLength(count);
    }
  });

  // One entry recorded the way a swap records it, without waiting for the price.
  async function saveAfterPush(e: CostBasisEntry) {
    await ensureLedgerLoaded(ME);
    const list = ledgerEntries(ME);
    list.push(e);
    await saveLedger(ME, list);
  }

  it('saves in call order: a later save waits for an earlier one still on its way, so the file never goes back', async () => {
    inShell();
    await ensureLedgerLoaded(ME);
    const list = ledgerEntries(ME);
    let release!: () => void;
    const held = new Promise<void>((r) => (release = r));
    const ipc = (window as unknown as { __MORV_IPC__: { invoke: (c: string, a: BasisArgs) => Promise<unknown> } }).__MORV_IPC__;
    const plain = ipc.invoke;
    let first = true;
    ipc.invoke = async (cmd, args) => {
      if (cmd === 'basis_save' && first) {
        first = false;
        calls.push([cmd, args]);
        await held;
        files.set(ID, args.json);
        return;
      }
      return plain(cmd, args);
    };
    list.push(...many(1));
    const one = saveLedger(ME, list);
    await vi.waitFor(() => expect(calls.filter(([c]) => c === 'basis_save')).toHaveLength(1));
    list.push(...many(1, 1));
    const two = saveLedger(ME, list);
    // Turns enough for an unordered save to have gone out: none has.
    for (let i = 0; i < 3; i++) await new Promise((r) => setTimeout(r, 0));
    expect(calls.filter(([c]) => c === 'basis_save')).toHaveLength(1);
    release();
    await Promise.all([one, two]);
    // The second carries only the entry the first did not, after it.
    const saves = calls.filter(([c]) => c === 'basis_save').map(([, a]) => a);
    expect(saves.map((a) => a.base)).toEqual([undefined, utf8(JSON.stringify(list.slice(0, 1)))]);
    expect(saves[1].json).toBe(JSON.stringify(list[1]));
    expect(files.get(ID)).toBe(JSON.stringify(list));
  });
});

describe('adding to the native file or writing it whole', () => {
  const line = (ref: string) => ({ ...acquire('uatom', 1, 1), ref });
  const kinds = () => calls.filter(([c]) => c === 'basis_save').map(([, a]) => (a.base === undefined ? 'whole' : 'add'));
  const swap = (ref: string) => recordSwap(ME, 'uatom', 10, 'uosmo', 5, 20, ref);

  it.each<[string, string | null, (() => void) | null, string[]]>([
    // A ref outside ASCII: the length sent is in bytes, not characters.
    ['a ledger read in its stored form: only the new entries, each time', JSON.stringify([line('caf\u00e9 \u2615 \u{1d11e}')]), null, ['add', 'add']],
    ['an empty stored array', '[]', null, ['whole', 'add']],
    ['an empty file', '', null, ['whole', 'add']],
    ['a stored line with its keys in another order', '[{"amount":1,"denom":"uatom","costUsd":1,"ts":1,"kind":"swap"}]', null, ['whole', 'add']],
    ['a stored line that is not an entry', `[${JSON.stringify(line('a'))},{"denom":"x"}]`, null, ['whole', 'add']],
    ['a failed load', null, null, ['whole', 'add']],
    ['a file changed behind the page: refused, then written whole at once', JSON.stringify([line('a')]), () => files.set(ID, JSON.stringify([line('bb')])), ['add', 'whole', 'add']],
    ['a failed save: local storage, then the whole ledger', JSON.stringify([line('a')]), () => failing.add('basis_save'), ['add', 'whole', 'whole']],
  ])('%s', async (_name, file, beforeFirst, want) => {
    inShell();
    if (file === null) failing.add('basis_load');
    else files.set(ID, file);
    await ensureLedgerLoaded(ME);
    failing.delete('basis_load');
    beforeFirst?.();
    await swap('s1');
    if (failing.delete('basis_save')) expect(JSON.parse(localStorage.getItem(`costbasis:${ID}`)!)).toEqual(ledgerEntries(ME));
    await swap('s2');
    expect(kinds()).toEqual(want);
    // Whatever the way, the file ends as a whole save of the ledger would write it.
    const list = ledgerEntries(ME);
    expect(files.get(ID)).toBe(JSON.stringify(list));
    expect(list.slice(-4).map((e) => e.ref)).toEqual(['s1', 's1', 's2', 's2']);
  });

});

describe('positions and gains', () => {
  it.each<[string, CostBasisEntry[], Record<string, [number, number]>, [number, number, number, number][]]>([
    ['FIFO across two lots, average cost after', [acquire('uatom', 10, 10), acquire('uatom', 10, 30), dispose('uatom', 15, 45)], { uatom: [5, 10] }, [[15, 45, 25, 20]]],
    ['a disposal of what was never acquired', [dispose('uatom', 5, 10)], { uatom: [0, 0] }, []],
    ['a disposal beyond the holding: only the matched share of proceeds', [acquire('uatom', 10, 10), dispose('uatom', 15, 30)], { uatom: [0, 0] }, [[10, 20, 10, 10]]],
    ['a disposal without proceeds uses up lots but yields no line', [acquire('uatom', 10, 10), dispose('uatom', 4), acquire('uatom', 2, 8), dispose('uatom', 8, 16)], { uatom: [0, 0] }, [[8, 16, 14, 2]]],
    ['partial disposals of two denominations kept apart', [
      acquire('uatom', 4, 8), acquire('utia', 10, 5), dispose('uatom', 1, 3), dispose('utia', 5, 1), dispose('uatom', 1, 1),
    ], { uatom: [2, 4], utia: [5, 2.5] }, [[1, 3, 2, 1], [5, 1, 2.5, -1.5], [1, 1, 2, -1]]],
    ['no disposals', [acquire('uatom', 1, 1)], { uatom: [1, 1] }, []],
  ])('%s', async (_name, ledger, positions, gains) => {
    stored(ledger);
    const got = costPositions(ME);
    expect(Object.fromEntries([...got].map(([d, p]) => [d, [p.amount, p.costUsd]]))).toEqual(positions);
    expect(realizedGains(ME).map((g) => [g.amount, g.proceedsUsd, g.costUsd, g.gainUsd])).toEqual(gains);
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
  it('writes exact lines, the header first and no line feed after the last', () => {
    stored([
      acquire('uatom', 10, 10),
      acquire('uatom', 10, 30),
      dispose('uatom', 15, 45, 'A1B2', T),
      acquire('ueth', 0.0000001, 0.0004),
      dispose('ueth', 0.0000001, 0.000333, undefined, Date.UTC(2024, 1, 29, 0, 0, 0, 7)),
    ]);
    expect(realizedGainsCsv(ME)).toBe(
      'date,denom,amount,proceeds_usd,cost_usd,gain_usd,ref\n' +
        '2023-11-14T22:13:20.123Z,uatom,15,45.00,25.00,20.00,A1B2\n' +
        '2024-02-29T00:00:00.007Z,ueth,1e-7,0.00,0.00,-0.00,',
    );
  });

  it('exports only the header without disposals', () => {
    stored([acquire('uatom', 1, 1)]);
    expect(realizedGainsCsv(ME)).toBe('date,denom,amount,proceeds_usd,cost_usd,gain_usd,ref');
  });

  it.each<[string, string]>([
    ['sweep,7', '"sweep,7"'],
    ['say "hi"', '"say ""hi"""'],
    ['=HYPERLINK("x")', `"'=HYPERLINK(""x"")"`],
    ['-1+2', "'-1+2"],
    ['line\nbreak', '"line\nbreak"'],
  ])('keeps a reference %j in its own column as %s', (ref, field) => {
    stored([acquire('uatom', 1, 1), dispose('uatom', 1, 2, ref)]);
    expect(realizedGainsCsv(ME).split('\n').slice(1).join('\n')).toBe(`2023-11-14T22:13:20.123Z,uatom,1,2.00,1.00,1.00,${field}`);
  });
});
