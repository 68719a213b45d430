// The interface's script budget, checked by the build (vite.config.ts) over
// the chunk graph it wrote. Three limits, all in minified bytes:
// - initial: what the window loads before any page is opened: the entry
//   chunk, the boot modules it loads at once (the application shell), and
//   every chunk those import statically;
// - each lazily loaded page or dialog: everything opening it loads beyond
//   the initial script: its dynamic-import chunk and every chunk that one
//   imports statically, shared ones included;
// - the whole interface: every script chunk, shared ones included.
// Kept free of Node so it tests like any other module.

export interface ChunkFacts {
  /** Output file, e.g. "assets/App-1a2b.js". */
  file: string;
  /** Chunk name, e.g. "App". */
  name: string;
  /** Minified bytes as written. */
  bytes: number;
  /** Brotli bytes, for the table only. */
  brotli: number;
  isEntry: boolean;
  isDynamicEntry: boolean;
  /** The modules it holds, relative to the interface root ("src/App.tsx"). */
  modules: readonly string[];
  /** Files this chunk imports statically. */
  imports: readonly string[];
}

export interface Limits {
  initial: number;
  lazy: number;
  whole: number;
}

export type ChunkKind = 'initial' | 'lazy' | 'lazy part' | 'shared';

export interface BudgetRow {
  file: string;
  kind: ChunkKind;
  bytes: number;
  brotli: number;
  /** Label of the total the chunk counts toward beside the whole. */
  group: string;
  limit: number;
}

export interface BudgetTotal {
  label: string;
  bytes: number;
  limit: number;
}

export interface Budget {
  rows: BudgetRow[];
  totals: BudgetTotal[];
  over: BudgetTotal[];
}

const INITIAL = 'initial';
const WHOLE = 'whole interface';

function closure(roots: readonly string[], byFile: ReadonlyMap<string, ChunkFacts>): Set<string> {
  const seen = new Set<string>();
  const stack = [...roots];
  while (stack.length > 0) {
    const file = stack.pop() as string;
    if (seen.has(file)) continue;
    seen.add(file);
    for (const dep of byFile.get(file)?.imports ?? []) stack.push(dep);
  }
  return seen;
}

/**
 * Sorts every chunk into its kind and checks the three limits. Throws when a
 * boot module is in no chunk, so a renamed shell cannot slip out of the
 * initial count.
 */
export function checkBudget(chunks: readonly ChunkFacts[], bootModules: readonly string[], limits: Limits): Budget {
  const byFile = new Map(chunks.map((c) => [c.file, c]));
  const boot = chunks.filter((c) => c.modules.some((m) => bootModules.includes(m)));
  for (const m of bootModules) {
    if (!boot.some((c) => c.modules.includes(m))) throw new Error(`boot module ${m} is in no chunk of this build`);
  }
  const initial = closure(
    [...chunks.filter((c) => c.isEntry), ...boot].map((c) => c.file),
    byFile,
  );
  const lazy = chunks.filter((c) => c.isDynamicEntry && !initial.has(c.file));
  const owners = new Map<string, string[]>();
  for (const entry of lazy) {
    for (const file of closure([entry.file], byFile)) {
      if (initial.has(file)) continue;
      owners.set(file, [...(owners.get(file) ?? []), entry.file]);
    }
  }

  const rowOf = (c: ChunkFacts, kind: ChunkKind, group: string, limit: number): BudgetRow => ({
    file: c.file,
    kind,
    bytes: c.bytes,
    brotli: c.brotli,
    group,
    limit,
  });
  const rows: BudgetRow[] = [];
  const totals: BudgetTotal[] = [];
  const initialRows = chunks
    .filter((c) => initial.has(c.file))
    .map((c) => rowOf(c, 'initial', INITIAL, limits.initial));
  rows.push(...initialRows);
  totals.push({ label: INITIAL, bytes: initialRows.reduce((n, r) => n + r.bytes, 0), limit: limits.initial });

  const lazyFiles = new Set(lazy.map((c) => c.file));
  for (const entry of lazy) {
    const group = entry.name;
    const parts = chunks.filter((c) => {
      const o = owners.get(c.file);
      return !lazyFiles.has(c.file) && o !== undefined && o.length === 1 && o[0] === entry.file;
    });
    rows.push(rowOf(entry, 'lazy', group, limits.lazy), ...parts.map((c) => rowOf(c, 'lazy part', group, limits.lazy)));
    let opened = 0;
    for (const file of closure([entry.file], byFile)) if (!initial.has(file)) opened += byFile.get(file)?.bytes ?? 0;
    totals.push({ label: group, bytes: opened, limit: limits.lazy });
  }

  const placed = new Set(rows.map((r) => r.file));
  for (const c of chunks) if (!placed.has(c.file)) rows.push(rowOf(c, 'shared', WHOLE, limits.whole));
  totals.push({ label: WHOLE, bytes: chunks.reduce((n, c) => n + c.bytes, 0), limit: limits.whole });

  return { rows, totals, over: totals.filter((t) => t.bytes > t.limit) };
}

/** The budget as printable lines: one per chunk, then one per limit. */
export function formatBudget(budget: Budget): string[] {
  const num = (n: number, width: number) => String(n).padStart(width);
  const lines = [
    'interface script (limits count minified bytes; Brotli shown for reference):',
    `  ${'chunk'.padEnd(44)} ${'kind'.padEnd(9)} ${'minified'.padStart(9)} ${'brotli'.padStart(8)}  limit`,
  ];
  for (const r of budget.rows) {
    lines.push(
      `  ${r.file.padEnd(44)} ${r.kind.padEnd(9)} ${num(r.bytes, 9)} ${num(r.brotli, 8)}  ${r.group} ≤ ${r.limit} B`,
    );
  }
  lines.push('  totals:');
  for (const t of budget.totals) {
    const mark = t.bytes > t.limit ? '  OVER' : '';
    lines.push(`    ${t.label.padEnd(42)} ${num(t.bytes, 9)} B of ${num(t.limit, 7)} B${mark}`);
  }
  return lines;
}
