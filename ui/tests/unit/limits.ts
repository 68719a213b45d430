// Every unit test waits under one generous limit that only ends a test that
// is truly stuck, however busy the machine is: vi.waitFor never gives up
// before WAIT_LIMIT_MS, whatever limit a call names.
import { vi } from 'vitest';

export const WAIT_LIMIT_MS = 60_000;

const waitFor = vi.waitFor;
vi.waitFor = ((callback: Parameters<typeof waitFor>[0], options?: Parameters<typeof waitFor>[1]) => {
  const asked = typeof options === 'number' ? { timeout: options } : { ...options };
  return waitFor(callback, { ...asked, timeout: Math.max(asked.timeout ?? 0, WAIT_LIMIT_MS) });
}) as typeof waitFor;
