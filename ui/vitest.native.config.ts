// Tests that compare the interface with a native test program (named in an
// environment variable by CTest); run with `npm run test:native`.
import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config';

export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      environment: 'node',
      setupFiles: ['tests/unit/limits.ts'],
      testTimeout: 120_000,
      hookTimeout: 120_000,
      include: ['tests/native/**/*.test.ts'],
    },
  }),
);
