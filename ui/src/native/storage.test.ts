import { afterEach, describe, expect, it, vi } from 'vitest';
import { readStored, readStoredJson, writeStored, writeStoredJson } from './storage';

afterEach(() => window.localStorage.clear());

const failing = {
  'storage that cannot be reached': () =>
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    }),
  'storage that throws on every call': () => {
    const quota = () => {
      throw new DOMException('full', 'QuotaExceededError');
    };
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(quota);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(quota);
  },
};

describe('local storage', () => {
  it('reads back what it wrote, and the fallback for a missing key', () => {
    writeStored('k', 'v');
    expect(readStored('k')).toBe('v');
    expect(readStored('missing')).toBeNull();
    expect(readStored('missing', 'd')).toBe('d');
    writeStoredJson('j', { a: [1, 'x'] });
    expect(readStoredJson('j', null)).toEqual({ a: [1, 'x'] });
  });

  it('gives the fallback for text that is not JSON and stores nothing for a value JSON cannot hold', () => {
    writeStored('j', '{not json');
    expect(readStoredJson('j', [])).toEqual([]);
    writeStoredJson('u', undefined);
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    writeStoredJson('c', cyclic);
    expect([readStored('u'), readStored('c')]).toEqual([null, null]);
  });

  it.each(Object.entries(failing))(
    'with %s: reads fall back and writes are dropped without throwing',
    (_name, fail) => {
      writeStored('k', 'before');
      fail();
      expect(readStored('k')).toBeNull();
      expect(readStored('k', 'd')).toBe('d');
      expect(readStoredJson('k', 7)).toBe(7);
      expect(() => writeStored('k', 'after')).not.toThrow();
      expect(() => writeStoredJson('k', { a: 1 })).not.toThrow();
      vi.restoreAllMocks();
      expect(readStored('k')).toBe('before');
    },
  );
});
