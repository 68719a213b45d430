// One keyed read cache for the whole page. Concurrent readers of a key share
// one load; failures and undefined results are never served from it.

type Entry =
  { kind: 'value'; value: unknown; expires: number } | { kind: 'pending'; promise: Promise<unknown>; expires: number };

const SWEEP_ABOVE = 256;
const SWEEP_EVERY_MS = 30_000;

const entries = new Map<string, Entry>();
let lastSweep = 0;

function sweep(now: number): void {
  lastSweep = now;
  for (const [key, entry] of entries) {
    if (entry.kind === 'value' && entry.expires <= now) entries.delete(key);
  }
}

export function cached<T>(key: string, ttlMs: number, load: () => Promise<T>): Promise<T> {
  const now = Date.now();
  if (entries.size > SWEEP_ABOVE && now - lastSweep > SWEEP_EVERY_MS) sweep(now);

  const hit = entries.get(key);
  if (hit?.kind === 'value' && hit.value !== undefined && hit.expires > now) {
    return Promise.resolve(hit.value as T);
  }
  if (hit?.kind === 'pending') return hit.promise as Promise<T>;

  let promise: Promise<T>;
  try {
    promise = Promise.resolve(load());
  } catch (e) {
    return Promise.reject(e);
  }
  const tracked = promise.then(
    (value) => {
      if (entries.get(key)?.kind === 'pending' && (entries.get(key) as { promise: unknown }).promise === tracked) {
        if (value === undefined) entries.delete(key);
        else entries.set(key, { kind: 'value', value, expires: Date.now() + ttlMs });
      }
      return value;
    },
    (err) => {
      if ((entries.get(key) as { promise?: unknown } | undefined)?.promise === tracked) entries.delete(key);
      throw err;
    },
  );
  entries.set(key, { kind: 'pending', promise: tracked, expires: now + ttlMs });
  return tracked;
}

/** Test hooks: the number of entries and a reset to the page-start state. */
export const cacheForTests = {
  size: () => entries.size,
  reset: () => {
    entries.clear();
    lastSweep = 0;
  },
};
