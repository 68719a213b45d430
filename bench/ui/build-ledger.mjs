// Bundles the page's side of the interface's cost-basis ledger for the window
// benchmark of recording swaps (bench/startup/basis_window.cpp), with the
// interface's own esbuild. The bundle starts the ledger's worker script the
// built interface ships (ui/dist), which the window serves from memory.
// Usage: node build-ledger.mjs <entry.ts> <out.js> <ui/dist>
import { readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const [entry, outfile, dist] = process.argv.slice(2);
// The interface's own esbuild, beside the ui/dist given.
const { build } = createRequire(join(dist, '..', 'package.json'))('esbuild');
const shipped = readdirSync(join(dist, 'assets')).filter((f) => /^ledgerBook\.worker-.*\.js$/.test(f));
if (shipped.length !== 1)
  throw new Error(`expected one ledger worker script in ${dist}/assets, found ${shipped.length}`);
const starter = `export const startLedgerWorker = () => new Worker(${JSON.stringify(`/assets/${shipped[0]}`)});`;

await build({
  entryPoints: [entry],
  bundle: true,
  format: 'iife',
  target: 'es2020',
  logLevel: 'warning',
  outfile,
  plugins: [
    {
      name: 'shipped-ledger-worker',
      setup(b) {
        b.onResolve({ filter: /\/startLedgerWorker$/ }, (args) => ({
          path: args.path,
          namespace: 'shipped-ledger-worker',
        }));
        b.onLoad({ filter: /.*/, namespace: 'shipped-ledger-worker' }, () => ({ contents: starter, loader: 'js' }));
      },
    },
  ],
});
