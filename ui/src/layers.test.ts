// The interface's folders form layers: a module imports from its own folder
// or from a lower layer, never from a higher one or from a sibling page
// folder, and no chain of imports comes back to where it started. Static,
// type-only and lazy imports all count.
import { describe, expect, it } from 'vitest';

/** Lowest first. Folders of one rank may not import one another. */
const LAYERS: readonly (readonly string[])[] = [
  ['config'],
  ['native'],
  ['chains'],
  ['pageshell'],
  // Clients of the maker's services and the bond-asset registry.
  ['services'],
  // Prices, the display denomination and the cost-basis ledger.
  ['valuation'],
  // The payment records: stored before signing, settled from the chain, and their panel.
  ['payments'],
  ['dialogs'],
  ['vault'],
  // Liquid staking: the intents, their sources, the self-stake, and the cards the Staking tab shows.
  ['liquid'],
  [
    'wallet',
    'portfolio',
    'rewards',
    'staking',
    'validators',
    'hostvaults',
    'fundcash',
    'mine',
    'provider',
    'policy',
    'eth',
  ],
  ['previews'],
  // The boot script, the root component and its table of lazy pages.
  [''],
];

/**
 * Upward imports the contract asks for: the command wrappers of
 * eth_sign_and_send go through the per-owner send queue, which loads the
 * sent-transaction tracker on demand.
 */
const ALLOWED_UPWARD: ReadonlySet<string> = new Set(['native/commands.ts -> eth/sendQueue.ts']);

export interface Edge {
  from: string;
  to: string;
}

const folderOf = (file: string) => (file.includes('/') ? file.slice(0, file.indexOf('/')) : '');

function rankOf(folder: string): number {
  return LAYERS.findIndex((layer) => layer.includes(folder));
}

function normalise(parts: string[]): string | undefined {
  const out: string[] = [];
  for (const p of parts) {
    if (p === '' || p === '.') continue;
    if (p === '..') {
      if (!out.length) return undefined; // leaves src
      out.pop();
    } else out.push(p);
  }
  return out.join('/');
}

/** The specifiers of every import, re-export and lazy import of a module's text. */
export function specifiersOf(text: string): string[] {
  const found: string[] = [];
  const patterns = [
    /^\s*(?:import|export)\b[^'";]*?\bfrom\s*['"]([^'"]+)['"]/gm,
    /^\s*import\s*['"]([^'"]+)['"]/gm,
    /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g,
  ];
  for (const re of patterns) for (const m of text.matchAll(re)) found.push(m[1]);
  return found;
}

/** Edges between the given modules (paths relative to src); imports of packages and of other files are left out. */
export function edgesOf(files: Record<string, string>): Edge[] {
  const edges: Edge[] = [];
  for (const [from, text] of Object.entries(files)) {
    for (const spec of specifiersOf(text)) {
      if (!spec.startsWith('.')) continue;
      const dir = from.split('/').slice(0, -1);
      const base = normalise([...dir, ...spec.split('/')]);
      if (base === undefined) continue;
      const to = [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`].find((c) => c in files);
      if (to) edges.push({ from, to });
    }
  }
  return edges;
}

/** What breaks the layering: unknown folders, imports across or up the layers, and cycles. */
export function layerProblems(files: Record<string, string>, allowed: ReadonlySet<string> = ALLOWED_UPWARD): string[] {
  const problems: string[] = [];
  for (const file of Object.keys(files)) {
    if (rankOf(folderOf(file)) < 0) problems.push(`${file}: folder "${folderOf(file)}" has no place in the layers`);
  }
  const edges = edgesOf(files);
  for (const { from, to } of edges) {
    const [a, b] = [folderOf(from), folderOf(to)];
    if (a === b || rankOf(a) < 0 || rankOf(b) < 0) continue;
    if (rankOf(b) < rankOf(a)) continue;
    if (allowed.has(`${from} -> ${to}`)) continue;
    problems.push(`${from} -> ${to}: ${rankOf(b) === rankOf(a) ? 'across' : 'up'} the layers`);
  }
  // Cycles: depth-first search over modules; a back edge closes one.
  const next = new Map<string, string[]>();
  for (const { from, to } of edges) next.set(from, [...(next.get(from) ?? []), to]);
  const state = new Map<string, 'open' | 'done'>();
  const path: string[] = [];
  const visit = (m: string) => {
    state.set(m, 'open');
    path.push(m);
    for (const n of next.get(m) ?? []) {
      if (state.get(n) === 'open') problems.push(`cycle: ${[...path.slice(path.indexOf(n)), n].join(' -> ')}`);
      else if (!state.has(n)) visit(n);
    }
    path.pop();
    state.set(m, 'done');
  };
  for (const m of Object.keys(files).sort()) if (!state.has(m)) visit(m);
  return problems;
}

describe('the layer check', () => {
  it.each<[string, Record<string, string>, string[]]>([
    [
      'a page importing the shell and the chains',
      {
        'wallet/Page.tsx':
          "import { x } from '../chains/registry';\nimport type { PageProps } from '../pageshell/types';",
        'chains/registry.ts': '',
        'pageshell/types.ts': '',
      },
      [],
    ],
    [
      'the chains importing a page, lazily',
      {
        'chains/registry.ts': "const p = () => import('../wallet/Page');",
        'wallet/Page.tsx': '',
      },
      ['chains/registry.ts -> wallet/Page.tsx: up the layers'],
    ],
    [
      'the native layer re-exporting the chains',
      {
        'native/index.ts': "export * from '../chains';",
        'chains/index.ts': '',
      },
      ['native/index.ts -> chains/index.ts: up the layers'],
    ],
    [
      'one page folder importing another, over several lines and type-only',
      {
        'wallet/Page.tsx': "import type {\n  A,\n  B,\n} from '../staking/StakingPage';",
        'staking/StakingPage.tsx': '',
      },
      ['wallet/Page.tsx -> staking/StakingPage.tsx: across the layers'],
    ],
    [
      'a cycle inside one folder',
      {
        'wallet/a.ts': "import { b } from './b';",
        'wallet/b.ts': "export { a } from './a';",
      },
      ['cycle: wallet/a.ts -> wallet/b.ts -> wallet/a.ts'],
    ],
    [
      'a folder missing from the layers',
      { 'pricing/cache.ts': '' },
      ['pricing/cache.ts: folder "pricing" has no place in the layers'],
    ],
    [
      'imports of packages, styles and files outside the interface',
      {
        'main.tsx': "import { render } from 'preact';\nimport './styles.css';",
        'config/hosts.ts': "import raw from '../../../config/hosts.json';",
      },
      [],
    ],
  ])('%s', (_name, files, want) => {
    expect(layerProblems(files, new Set())).toEqual(want);
  });

  it('lets an allowed lazy load run upward', () => {
    const files = { 'native/commands.ts': "await import('../eth/sendQueue');", 'eth/sendQueue.ts': '' };
    expect(layerProblems(files)).toEqual([]);
  });
});

describe('the interface', () => {
  const sources = import.meta.glob(['./**/*.ts', './**/*.tsx'], {
    query: '?raw',
    import: 'default',
    eager: true,
  }) as Record<string, string>;
  const files = Object.fromEntries(Object.entries(sources).map(([path, text]) => [path.replace(/^\.\//, ''), text]));

  it('has no import across or up a layer, and no import cycle', () => {
    expect(Object.keys(files).length).toBeGreaterThan(50);
    expect(edgesOf(files).length).toBeGreaterThan(100);
    expect(layerProblems(files)).toEqual([]);
  });
});
