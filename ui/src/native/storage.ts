// The web view's local storage, shared by every page. Storage that cannot be
// reached or refuses a write is not an error: reads fall back to the given
// default and failed writes are dropped.

function store(): Storage | undefined {
  try {
    return typeof window === 'undefined' ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

/** The text stored under key, or the fallback when there is none or storage cannot be read. */
export function readStored(key: string): string | null;
export function readStored(key: string, fallback: string): string;
export function readStored(key: string, fallback: string | null = null): string | null {
  try {
    return store()?.getItem(key) ?? fallback;
  } catch {
    return fallback;
  }
}

/** Stores the text under key; a failure (no storage, quota, private mode) is ignored. */
export function writeStored(key: string, value: string): void {
  try {
    store()?.setItem(key, value);
  } catch {
    /* ignored */
  }
}

/** Stores the text under key; answers whether the storage took it (false: no storage, quota, private mode). */
export function writeStoredChecked(key: string, value: string): boolean {
  const s = store();
  if (!s) return false;
  try {
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

/** Removes the entry of key; a failure is ignored. */
export function removeStored(key: string): void {
  try {
    store()?.removeItem(key);
  } catch {
    /* ignored */
  }
}

/** The JSON value stored under key, or the fallback when there is none, storage fails or the text does not parse. */
export function readStoredJson<T>(key: string, fallback: T): T {
  const text = readStored(key);
  if (text === null) return fallback;
  try {
    return JSON.parse(text) as T;
  } catch {
    return fallback;
  }
}

/** Stores the value as JSON text; a failure is ignored. */
export function writeStoredJson(key: string, value: unknown): void {
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  if (text !== undefined) writeStored(key, text);
}
