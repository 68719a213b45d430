import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { brotliCompressSync, constants as zlib } from 'node:zlib';
import { defineConfig, type Plugin } from 'vite';

/** Minified script of the whole interface, UI library included, must stay under this. */
const SCRIPT_BUDGET_BYTES = 120 * 1024;

function listFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [path];
  });
}

/** Prints every output file with its size and Brotli size, then the totals. */
function sizeReport(): Plugin {
  let outDir = 'dist';
  return {
    name: 'morv-size-report',
    apply: 'build',
    configResolved(config) {
      outDir = config.build.outDir;
    },
    closeBundle() {
      const files = listFiles(outDir).sort();
      let total = 0;
      let brotliTotal = 0;
      let scriptTotal = 0;
      const lines: string[] = [];
      for (const file of files) {
        const data = readFileSync(file);
        const br = brotliCompressSync(data, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11 } }).length;
        total += data.length;
        brotliTotal += br;
        if (file.endsWith('.js')) scriptTotal += data.length;
        lines.push(`  ${relative(outDir, file).padEnd(48)} ${String(data.length).padStart(9)} B  brotli ${String(br).padStart(8)} B`);
      }
      console.log(`\ninterface files (${files.length}):`);
      for (const line of lines) console.log(line);
      console.log(`  total ${total} B, brotli total ${brotliTotal} B, script ${scriptTotal} B (budget ${SCRIPT_BUDGET_BYTES} B)\n`);
      if (scriptTotal > SCRIPT_BUDGET_BYTES) {
        throw new Error(`minified script is ${scriptTotal} B, over the budget of ${SCRIPT_BUDGET_BYTES} B`);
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
