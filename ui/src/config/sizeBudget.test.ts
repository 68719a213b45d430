import { describe, expect, it } from 'vitest';
import { checkBudget, type ChunkFacts, type Limits } from './sizeBudget';

// index (entry) loads App at once; App loads PageA and PageB lazily. PageA
// alone needs aOnly; both pages need common; VaultGate needs only initial code.
function graph(sizes: Partial<Record<string, number>> = {}): ChunkFacts[] {
  const chunk = (file: string, imports: string[], more: Partial<ChunkFacts> = {}): ChunkFacts => ({
    file,
    name: file.replace('.js', ''),
    bytes: sizes[file] ?? 10,
    brotli: 1,
    isEntry: false,
    isDynamicEntry: false,
    modules: [`src/${file.replace('.js', '.tsx')}`],
    imports,
    ...more,
  });
  return [
    chunk('index.js', [], { isEntry: true, modules: ['index.html', 'src/main.tsx'] }),
    chunk('App.js', ['index.js', 'shellDep.js'], { isDynamicEntry: true }),
    chunk('shellDep.js', ['index.js']),
    chunk('PageA.js', ['index.js', 'App.js', 'aOnly.js', 'common.js'], { isDynamicEntry: true }),
    chunk('aOnly.js', ['common.js']),
    chunk('PageB.js', ['common.js'], { isDynamicEntry: true }),
    chunk('common.js', []),
    chunk('VaultGate.js', ['App.js'], { isDynamicEntry: true }),
  ];
}

const LIMITS: Limits = { initial: 100, lazy: 50, whole: 200 };
const BOOT = ['src/App.tsx'];

describe('checkBudget', () => {
  it('counts the boot module with the entry, and gives each lazy chunk all it loads beyond that', () => {
    const budget = checkBudget(graph(), BOOT, LIMITS);
    const kinds = Object.fromEntries(budget.rows.map((r) => [r.file, `${r.kind}/${r.group}`]));
    expect(kinds).toEqual({
      'index.js': 'initial/initial',
      'App.js': 'initial/initial',
      'shellDep.js': 'initial/initial',
      'PageA.js': 'lazy/PageA',
      'aOnly.js': 'lazy part/PageA',
      'PageB.js': 'lazy/PageB',
      'VaultGate.js': 'lazy/VaultGate',
      'common.js': 'shared/whole interface',
    });
    expect(budget.totals.map((t) => [t.label, t.bytes])).toEqual([
      ['initial', 30],
      ['PageA', 30],
      ['PageB', 20],
      ['VaultGate', 10],
      ['whole interface', 80],
    ]);
    expect(budget.over).toEqual([]);
  });

  it.each([
    ['initial at its limit', { 'shellDep.js': 80 }, []],
    ['initial one byte over', { 'shellDep.js': 81 }, ['initial']],
    ['a page at its limit with its own part', { 'aOnly.js': 30 }, []],
    ['a page one byte over through its own part', { 'aOnly.js': 31 }, ['PageA']],
    ['shared code counts toward every page that loads it', { 'common.js': 31 }, ['PageA']],
    ['shared code over both pages', { 'common.js': 41 }, ['PageA', 'PageB']],
    ['initial code counts toward no page', { 'App.js': 70 }, []],
    ['the whole at its limit', { 'shellDep.js': 50, 'VaultGate.js': 50, 'PageB.js': 40, 'aOnly.js': 20 }, []],
    [
      'the whole one byte over',
      { 'shellDep.js': 51, 'VaultGate.js': 50, 'PageB.js': 40, 'aOnly.js': 20 },
      ['whole interface'],
    ],
  ])('%s', (_case, sizes, over) => {
    expect(checkBudget(graph(sizes), BOOT, LIMITS).over.map((t) => t.label)).toEqual(over);
  });

  it('refuses a boot module that no chunk holds', () => {
    expect(() => checkBudget(graph(), ['src/Shell.tsx'], LIMITS)).toThrow('boot module src/Shell.tsx is in no chunk');
  });
});
