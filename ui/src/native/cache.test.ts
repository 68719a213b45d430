import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cached, cacheForTests } from './cache';

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
  cacheForTests.reset();
});
afterEach(() => vi.useRealTimers());

describe('cached', () => {
  it('shares one load between concurrent callers and serves the value until expiry', async () => {
    const d = deferred<string>();
    const load = vi.fn(() => d.promise);
    const a = cached('k', 1000, load);
    const b = cached('k', 1000, load);
    d.resolve('v');
    await expect(Promise.all([a, b])).resolves.toEqual(['v', 'v']);
    expect(load).toHaveBeenCalledTimes(1);

    vi.setSystemTime(1_000_999);
    await expect(cached('k', 1000, load)).resolves.toBe('v');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('counts the expiry from the resolution and loads again exactly at it', async () => {
    const d = deferred<number>();
    const p = cached('k', 1000, () => d.promise);
    vi.setSystemTime(1_000_500);
    d.resolve(1);
    await p;
    vi.setSystemTime(1_001_499);
    const again = vi.fn(async () => 2);
    await expect(cached('k', 1000, again)).resolves.toBe(1);
    vi.setSystemTime(1_001_500);
    await expect(cached('k', 1000, again)).resolves.toBe(2);
    expect(again).toHaveBeenCalledTimes(1);
  });

  it('rejects every waiting caller on failure and keeps nothing', async () => {
    const d = deferred<string>();
    const a = cached('k', 1000, () => d.promise);
    const b = cached('k', 1000, () => d.promise);
    d.reject(new Error('down'));
    await expect(a).rejects.toThrow('down');
    await expect(b).rejects.toThrow('down');
    expect(cacheForTests.size()).toBe(0);
    await expect(cached('k', 1000, async () => 'back')).resolves.toBe('back');
  });

  it('does not serve an undefined result, but does serve null', async () => {
    const undef = vi.fn(async () => undefined);
    await cached('u', 1000, undef);
    await cached('u', 1000, undef);
    expect(undef).toHaveBeenCalledTimes(2);
    const nul = vi.fn(async () => null);
    await cached('n', 1000, nul);
    await cached('n', 1000, nul);
    expect(nul).toHaveBeenCalledTimes(1);
  });

  it('passes a load that throws at once as a rejection', async () => {
    await expect(
      cached('t', 1000, () => {
        throw new Error('sync');
      }),
    ).rejects.toThrow('sync');
    expect(cacheForTests.size()).toBe(0);
  });

  describe('sweep', () => {
    // 300 entries: 100 loaded with a short life, 190 loaded with a long one,
    // 10 in flight, all made at one instant. Once the map passes 256 entries
    // a call sweeps (the last sweep was at 0) and finds nothing expired; that
    // instant is the last sweep time.
    async function fill() {
      for (let i = 0; i < 100; i++) await cached(`short:${i}`, 1_000, async () => i);
      for (let i = 0; i < 190; i++) await cached(`long:${i}`, 3_600_000, async () => i);
      for (let i = 0; i < 10; i++) void cached(`flight:${i}`, 1_000, () => new Promise(() => undefined));
      expect(cacheForTests.size()).toBe(300);
    }

    it.each([
      ['31 s after the last sweep deletes exactly the expired loaded entries', 31_000, 201],
      ['29 s after the last sweep deletes nothing', 29_000, 301],
    ])('%s', async (_name, after, sizeAfter) => {
      await fill();
      await cached('probe', 3_600_000, async () => 'p');
      expect(cacheForTests.size()).toBe(301);
      const sweptAt = Date.now();
      vi.setSystemTime(sweptAt + after);
      await cached('long:0', 3_600_000, async () => -1);
      expect(cacheForTests.size()).toBe(sizeAfter);
    });
  });
});
