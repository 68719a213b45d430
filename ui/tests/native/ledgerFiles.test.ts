// The ledger's book over the real cost-basis commands: each window is the
// book's own code over a native program of its own (MORV_BASIS_COMMAND_LINES,
// the real dispatcher and command table) on one data directory, with the
// local storage the windows of one profile share. Each case is a way a
// swap's entries could be answered as recorded while the file lacks them:
// they must either be in the file or stay pending, with the reason, and
// reach the file once what stood in the way is gone.
import { spawn, spawnSync, type ChildProcessWithoutNullStreams } from 'node:child_process';
import {
  appendFileSync,
  existsSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  symlinkSync,
  writeFileSync,
  mkdirSync,
  unlinkSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterEach, describe, expect, it } from 'vitest';
import {
  createLedgerBook,
  entry,
  type CostBasisEntry,
  type LedgerBook,
  type LedgerHost,
  type LedgerId,
} from '../../src/valuation/ledgerBook';

const program = process.env.MORV_BASIS_COMMAND_LINES;
const ID = 'ab'.repeat(20);
const LEDGER: LedgerId = { key: `costbasis:${ID}`, file: ID, pending: `costbasis-pending:${ID}` };

/** One window's native side: the program, one call at a time, as the window's IPC thread runs them. */
class NativeSide {
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly waiting: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  /** Calls made, by command, with the argument keys. */
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];

  constructor(dataDir: string, fileLimitBlocks?: number) {
    // On a small disk of its own, the program runs in the mounts that hold it,
    // under their process's root (entering mounts alone starts at their top,
    // which is outside a chroot).
    const [cmd, ...args] = disk ? ['nsenter', '-t', String(disk.pid), '-m', '-r', program!] : [program!];
    this.child =
      fileLimitBlocks === undefined
        ? spawn(cmd, [...args, dataDir])
        : spawn('/bin/sh', ['-c', `ulimit -f ${fileLimitBlocks} && exec "$@"`, 'sh', cmd, ...args, dataDir]);
    // A window that goes answers nothing more (and a call written to it then is refused so).
    this.child.stdin.on('error', () => undefined);
    this.child.on('exit', () => {
      for (const w of this.waiting.splice(0)) w.reject('the window is gone');
    });
    createInterface({ input: this.child.stdout }).on('line', (line) => {
      const { ok, payload } = JSON.parse(line) as { ok: boolean; payload: string };
      const w = this.waiting.shift()!;
      if (ok) w.resolve(JSON.parse(payload));
      else w.reject(payload);
    });
  }

  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    return new Promise((resolve, reject) => {
      if (!this.child.stdin.writable) return reject('the window is gone');
      this.waiting.push({ resolve, reject });
      this.child.stdin.write(JSON.stringify({ cmd, args }) + '\n');
    });
  }

  close(): void {
    this.child.stdin.end();
    this.child.kill();
  }
}

/** What a window is: its book, its native side, and the local storage of the profile. */
interface Window {
  book: LedgerBook;
  native: NativeSide;
  /** Runs before each append the book sends (another writer coming first). */
  beforeAppend?: () => Promise<void>;
}

let dir = '';
let open: NativeSide[] = [];
// A disk of a few pages mounted over the data directory, in mounts of their
// own (a process holds them; the test reaches the files through its root),
// or none.
let disk: ChildProcessWithoutNullStreams | null = null;
/** The data directory as the test reaches it. */
const data = () => (disk ? `/proc/${disk.pid}/root` : '') + join(dir, 'data');
// The local storage every window of the profile shares.
let local: Map<string, string>;

function openWindow(fileLimitBlocks?: number): Window {
  const native = new NativeSide(join(dir, 'data'), fileLimitBlocks);
  open.push(native);
  const w: Window = { book: null as unknown as LedgerBook, native };
  const host: LedgerHost = {
    native: true,
    paced: false,
    loadSlice: (key, from, chain, kept) =>
      native.invoke('basis_load', { key, from, ...(chain ? { chain } : {}), ...(kept ? { kept } : {}) }),
    append: async (key, entries, base) => {
      await w.beforeAppend?.();
      return native.invoke('basis_save', { key, json: entries, base });
    },
    replace: (key, json, replaces) => native.invoke('basis_save', { key, json, replaces }),
    readLocal: async (key) => local.get(key) ?? '',
    writeLocal: async (key, text) => (local.set(key, text), true),
    // The page's end drops the stored entries from the pending key.
    stored: (id, ids) => {
      const gone = new Set(ids);
      const left = (JSON.parse(local.get(id.pending) ?? '[]') as CostBasisEntry[]).filter((e) => !gone.has(e.id!));
      if (left.length) local.set(id.pending, JSON.stringify(left));
      else local.delete(id.pending);
    },
    changed: () => {},
  };
  w.book = createLedgerBook(host);
  return w;
}

let lastId = 0;
/** A swap's two entries, each with an id of its own, at one time and without a reference. */
const swap = (ts = 1_700_000_000_000): CostBasisEntry[] => [
  entry('uatom', -10, 0, ts, 'swap', undefined, 20, `d${++lastId}`),
  entry('uosmo', 5, 20, ts, 'swap', undefined, undefined, `a${++lastId}`),
];
/** Records a swap as the page does: its entries pending first, then the book asked. */
function record(w: Window, entries = swap()): Promise<boolean> {
  const kept = JSON.parse(local.get(LEDGER.pending) ?? '[]') as CostBasisEntry[];
  local.set(LEDGER.pending, JSON.stringify([...kept, ...entries]));
  return w.book.append(LEDGER, entries);
}

const file = () => join(data(), 'basis', `${ID}.json`);
const stored = (): CostBasisEntry[] => JSON.parse(readFileSync(file(), 'utf8'));
const pendingKept = () => (JSON.parse(local.get(LEDGER.pending) ?? '[]') as unknown[]).length;
/** A fresh window's view: the file read again, the pending key taken in. */
async function restart(): Promise<Window> {
  const w = openWindow();
  await w.book.ensureLoaded(LEDGER);
  return w;
}
const older = (n: number) =>
  Array.from({ length: n }, (_, i) => entry('uatom', i + 1, i + 1, 1_600_000_000_000 + i, 'swap', `r${i}`));

describe.skipIf(!program)('the ledger over the real basis commands', () => {
  afterEach(() => {
    for (const n of open) n.close();
    open = [];
    disk?.kill();
    disk = null;
    rmSync(dir, { recursive: true, force: true });
  });
  const setUp = (text?: string) => {
    dir = mkdtempSync(join(tmpdir(), 'ledger-files-'));
    local = new Map();
    mkdirSync(join(dir, 'data', 'basis'), { recursive: true });
    if (text !== undefined) writeFileSync(file(), text);
  };

  it.each<[string, (text: string) => string]>([
    ['a final newline', (t) => t + '\n'],
    ['blanks on both sides', (t) => ` \r\n${t}\n\n`],
  ])('a ledger with %s is added to, every entry in the file', async (_name, edge) => {
    setUp(edge(JSON.stringify(older(40))));
    const w = openWindow();
    for (let i = 0; i < 3; i++) expect(await record(w)).toBe(true);
    expect(stored()).toHaveLength(46);
    expect(w.book.status(LEDGER)).toEqual({ pending: 0, refusal: null });
    expect(pendingKept()).toBe(0);
  });

  it('a link in place of the file is refused by load and save alike: the entries stay pending and reach the file once it is a file', async () => {
    setUp();
    const elsewhere = join(dir, 'elsewhere.json');
    writeFileSync(elsewhere, JSON.stringify(older(2)));
    symlinkSync(elsewhere, file());
    const w = openWindow();
    const entries = swap();
    expect(await record(w, entries)).toBe(false);
    expect(w.book.status(LEDGER)).toEqual({
      pending: 2,
      refusal: { kind: 'not-ledger', text: 'the ledger file is a symbolic link' },
    });
    expect(readFileSync(elsewhere, 'utf8')).toBe(JSON.stringify(older(2)));
    expect(pendingKept()).toBe(2);
    // The user puts the file itself in place of the link.
    unlinkSync(file());
    writeFileSync(file(), readFileSync(elsewhere));
    await restart();
    expect(stored().slice(2)).toEqual(entries);
    expect(stored()).toHaveLength(4);
    expect(pendingKept()).toBe(0);
  });

  it('a save beaten by another window on every try for a while keeps trying until it lands', async () => {
    setUp('[]');
    const a = openWindow();
    const b = openWindow();
    await a.book.ensureLoaded(LEDGER);
    await b.book.ensureLoaded(LEDGER);
    let beaten = 0;
    // Before each of A's appends B records first, a dozen times in a row:
    // more than A's refusals in a row before it says so.
    a.beforeAppend = async () => {
      if (beaten++ < 12) await b.book.append(LEDGER, swap());
    };
    expect(await record(a)).toBe(true);
    const ids = stored().map((e) => e.id);
    expect(ids).toHaveLength(26);
    expect(new Set(ids).size).toBe(26);
    expect(a.book.status(LEDGER)).toEqual({ pending: 0, refusal: null });
  });

  it('four windows racing keep every entry once, in each window order', async () => {
    setUp();
    const windows = [openWindow(), openWindow(), openWindow(), openWindow()];
    const mine = windows.map(() => [] as string[]);
    await Promise.all(
      windows.map(async (w, i) => {
        for (let n = 0; n < 8; n++) {
          const entries = swap();
          mine[i].push(...entries.map((e) => e.id!));
          expect(await record(w, entries)).toBe(true);
        }
      }),
    );
    const ids = stored().map((e) => e.id!);
    expect(ids).toHaveLength(64);
    expect(new Set(ids).size).toBe(64);
    for (const m of mine) expect(ids.filter((id) => m.includes(id))).toEqual(m);
    expect(pendingKept()).toBe(0);
  });

  it('two windows recording byte-identical swaps keep both', async () => {
    setUp('[]');
    const [a, b] = [openWindow(), openWindow()];
    await Promise.all([a.book.ensureLoaded(LEDGER), b.book.ensureLoaded(LEDGER)]);
    const same = (id: string) => [entry('uatom', -1, 0, 5, 'swap', undefined, 2, id)];
    await Promise.all([record(a, same('x1')), record(b, same('x2'))]);
    expect(stored().map((e) => e.id)).toEqual(expect.arrayContaining(['x1', 'x2']));
    expect(stored()).toHaveLength(2);
  });

  it('a file past the size limit: the entries stay pending with the reason, and a later start writes them', async () => {
    // The limit is in blocks of 512 bytes: the stored ledger is past it.
    setUp(JSON.stringify(older(200)));
    const w = openWindow(16);
    expect(await record(w)).toBe(false);
    expect(w.book.status(LEDGER)).toEqual({ pending: 2, refusal: { kind: 'too-large', text: 'File too large' } });
    expect(stored()).toHaveLength(200);
    // Another swap while the limit holds: still pending, both swaps.
    expect(await record(w)).toBe(false);
    expect(w.book.status(LEDGER).pending).toBe(4);
    await restart();
    expect(stored()).toHaveLength(204);
    expect(pendingKept()).toBe(0);
  });

  // Mounting a disk takes root and mounts of one's own.
  const canMount = process.getuid?.() === 0 && spawnSync('unshare', ['-m', 'true']).status === 0;
  it.skipIf(!canMount)(
    'a full disk: the entries stay pending with the reason, the file keeps what it had, and a start once space is back writes them',
    async () => {
      setUp();
      disk = spawn('unshare', [
        '-m',
        '--propagation',
        'private',
        'sh',
        '-c',
        'mount -t tmpfs -o size=192k tmpfs "$0" && echo mounted && exec sleep 3600',
        join(dir, 'data'),
      ]);
      await new Promise<void>((resolve, reject) => {
        createInterface({ input: disk!.stdout }).once('line', () => resolve());
        disk!.once('exit', () => reject(new Error('the small disk could not be mounted')));
      });
      mkdirSync(join(data(), 'basis'));
      writeFileSync(file(), JSON.stringify(older(200)));
      // The rest of the disk is taken.
      const filler = join(data(), 'filler');
      try {
        for (;;) appendFileSync(filler, Buffer.alloc(4096));
      } catch (e) {
        expect((e as NodeJS.ErrnoException).code).toBe('ENOSPC');
      }
      const w = openWindow();
      expect(await record(w)).toBe(false);
      expect(w.book.status(LEDGER)).toEqual({
        pending: 2,
        refusal: { kind: 'no-space', text: expect.stringMatching(/no space left on device/i) },
      });
      expect(await record(w)).toBe(false);
      expect(w.book.status(LEDGER).pending).toBe(4);
      expect(stored()).toEqual(older(200));
      unlinkSync(filler);
      await restart();
      expect(stored()).toHaveLength(204);
      expect(stored().slice(0, 200)).toEqual(older(200));
      expect(pendingKept()).toBe(0);
    },
  );

  it('a swap recorded while the ledger loads, the page gone before the load ends: the next start writes it', async () => {
    setUp(JSON.stringify(older(300)));
    const w = openWindow();
    // The load's first slice is asked; the window goes before it is answered.
    const recorded = record(w);
    w.native.close();
    void recorded.catch(() => undefined);
    expect(pendingKept()).toBe(2);
    await restart();
    expect(stored()).toHaveLength(302);
    expect(pendingKept()).toBe(0);
  });

  it('a stored line of another form is kept byte for byte and left out of the figures', async () => {
    const odd = '{"denom":"uatom","amount":10,"costUsd":"100","ts":1,"kind":"swap"}';
    const negative = '{"denom":"uatom","amount":10,"costUsd":-5,"ts":1,"kind":"swap"}';
    const zero = '{"denom":"uatom","amount":0,"costUsd":5,"ts":1,"kind":"swap"}';
    setUp(`[${odd},${negative},${zero},${JSON.stringify(entry('uatom', 4, 8, 2, 'swap'))}]`);
    const w = openWindow();
    await record(w, [entry('uatom', -2, 0, 3, 'swap', undefined, 10, 'sold')]);
    expect(readFileSync(file(), 'utf8').startsWith(`[${odd},${negative},${zero},`)).toBe(true);
    const totals = await w.book.totals(LEDGER);
    expect(totals.unreadable).toBe(3);
    expect(totals.positions.get('uatom')).toEqual({ denom: 'uatom', amount: 2, costUsd: 4 });
    expect(totals.realizedUsd).toBe(6);
    expect((await w.book.gains(LEDGER)).map((g) => g.gainUsd)).toEqual([6]);
  });

  // Another program (not a wallet) changes the file after a window stored
  // its entries; the window's next save, or the next start, finds the file
  // is no longer the text the last save wrote and adds back what it lost.
  const text = (entries: CostBasisEntry[]) => JSON.stringify(entries);
  it.each<[string, (entries: CostBasisEntry[]) => string | null]>([
    ['emptied', () => ''],
    ['cut to its first entries', (e) => text(e.slice(0, 3))],
    ['reordered', (e) => text([...e].reverse())],
    ['deleted', () => null],
    ['turned into an object', () => '{"entries":[]}'],
  ])('a file %s by another program loses no entry', async (_name, change) => {
    for (const next of ['save', 'start'] as const) {
      setUp(text(older(6)));
      const w = openWindow();
      const before = [...older(6)];
      for (let i = 0; i < 2; i++) {
        const entries = swap();
        before.push(...entries);
        expect(await record(w, entries)).toBe(true);
      }
      const changed = change(stored());
      if (changed === null) unlinkSync(file());
      else writeFileSync(file(), changed);
      const after = swap();
      expect(await record(next === 'save' ? w : await restart(), after)).toBe(true);
      const now = stored().map((e) => JSON.stringify(e));
      expect([...now].sort()).toEqual([...before, ...after].map((e) => JSON.stringify(e)).sort());
      expect(pendingKept()).toBe(0);
      expect(existsSync(`${file()}.kept`)).toBe(true);
      for (const n of open) n.close();
      open = [];
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
