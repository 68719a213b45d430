import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { brotliCompressSync, constants as zlib } from 'node:zlib';
import { defineConfig, type Plugin } from 'vite';
import { checkBudget, formatBudget, type ChunkFacts } from './src/config/sizeBudget';

const KB = 1024;
/**
 * Minified script limits: before any page opens (the shell; its workers load
 * after the first paint), what opening one lazy page or dialog loads beyond
 * that (shared chunks included), and all of it. The whole went from 512 to
 * 518 KB when the cost-basis book stopped keeping a ledger's entries: it
 * merges a file another program changed with the copy the last save kept,
 * reads files in short-lived readers and keeps its figures as plain numbers,
 * and that code ships twice, in the ledger's worker and in the page's own
 * book that takes over where no worker runs.
 */
const SCRIPT_LIMITS = { initial: 64 * KB, lazy: 124 * KB, whole: 518 * KB };
/** Loaded by the boot script at once, so counted with it. */
const BOOT_MODULES = ['src/App.tsx'];

function listFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [path];
  });
}

function brotliSize(data: Buffer): number {
  return brotliCompressSync(data, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11 } }).length;
}

/**
 * Prints every script chunk with its kind, minified and Brotli size and the
 * limit it counts toward, then the other files; fails the build over a limit.
 */
function sizeReport(): Plugin {
  let root = '.';
  return {
    name: 'morv-size-report',
    apply: 'build',
    enforce: 'post',
    configResolved(config) {
      root = config.root;
    },
    writeBundle(options, bundle) {
      const outDir = options.dir ?? 'dist';
      const chunks: ChunkFacts[] = [];
      for (const out of Object.values(bundle)) {
        if (out.type !== 'chunk') continue;
        const data = readFileSync(join(outDir, out.fileName));
        chunks.push({
          file: out.fileName,
          name: out.name,
          bytes: data.length,
          brotli: brotliSize(data),
          isEntry: out.isEntry,
          isDynamicEntry: out.isDynamicEntry,
          modules: out.moduleIds.map((id) => relative(root, id)),
          imports: out.imports,
        });
      }
      // A worker's script is bundled apart (it reaches this bundle as an
      // asset) and loaded when the page first starts the worker, so it
      // counts as a lazily loaded part of its own.
      for (const w of Object.values(bundle)) {
        if (w.type !== 'asset' || !w.fileName.endsWith('.js')) continue;
        const data = readFileSync(join(outDir, w.fileName));
        const name = w.fileName.slice(w.fileName.lastIndexOf('/') + 1).replace(/-[A-Za-z0-9_-]{8}\.js$/, '');
        chunks.push({
          file: w.fileName,
          name,
          bytes: data.length,
          brotli: brotliSize(data),
          isEntry: false,
          isDynamicEntry: true,
          modules: [],
          imports: [],
        });
      }
      chunks.sort((a, b) => a.file.localeCompare(b.file));
      const budget = checkBudget(chunks, BOOT_MODULES, SCRIPT_LIMITS);
      console.log('');
      for (const line of formatBudget(budget)) console.log(line);
      const others = listFiles(outDir)
        .map((f) => relative(outDir, f))
        .filter((f) => !chunks.some((c) => c.file === f))
        .sort();
      console.log('  other files:');
      for (const file of others) {
        const data = readFileSync(join(outDir, file));
        console.log(`    ${file.padEnd(42)} ${String(data.length).padStart(9)} B, brotli ${brotliSize(data)} B`);
      }
      console.log('');
      if (budget.over.length > 0) {
        const what = budget.over.map((t) => `${t.label} ${t.bytes} B over its limit of ${t.limit} B`).join('; ');
        throw new Error(`minified script over budget: ${what}`);
      }
    },
  };
}

export default defineConfig({
  resolve: {
    alias: { react: 'preact/compat', 'react-dom': 'preact/compat' },
  },
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2020',
    sourcemap: false,
    reportCompressedSize: false,
    // Both engines the interface runs in (the window's WebKitGTK, Chromium
    // for the watch-only page) preload modules themselves.
    modulePreload: { polyfill: false },
  },
  server: {
    host: '127.0.0.1',
    port: 5173,
    strictPort: true,
    // config/hosts.json lives beside ui/.
    fs: { allow: ['..'] },
  },
  plugins: [sizeReport()],
});
