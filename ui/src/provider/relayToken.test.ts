import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { loadRelayToken, RELAY_TOKEN_KEY, TokenWriter, type TokenStoreStatus } from './relayToken';

const NO_STORE = 'no credential store is running (Secret Service)';
let calls: [string, Record<string, unknown>][];
let store: Record<string, string> | null;
let hold: Promise<void> | undefined;

beforeEach(() => {
  calls = [];
  store = {};
  hold = undefined;
  localStorage.clear();
  (window as any).__MORV_IPC__ = {
    invoke: async (cmd: string, sent: Record<string, unknown>) => {
      // A secret goes out as its UTF-8 bytes; the native side reads the text.
      const text = (v: unknown) => (ArrayBuffer.isView(v) ? new TextDecoder().decode(v) : v);
      const args = Object.fromEntries(Object.entries(sent).map(([k, v]) => [k, text(v)]));
      calls.push([cmd, args]);
      if (hold) await hold;
      if (store === null) throw NO_STORE;
      const key = args.key as string;
      if (cmd === 'credential_get') return store[key] ?? null;
      if (args.value) store[key] = args.value as string;
      else delete store[key];
      return null;
    },
  };
});
afterEach(() => {
  delete (window as any).__MORV_IPC__;
});

describe('loadRelayToken', () => {
  it('moves a token left in local storage into the store', async () => {
    localStorage.setItem(RELAY_TOKEN_KEY, 'old');
    expect(await loadRelayToken()).toEqual({ token: 'old', status: { state: 'kept', error: '' } });
    expect(store).toEqual({ [RELAY_TOKEN_KEY]: 'old' });
    expect(localStorage.getItem(RELAY_TOKEN_KEY)).toBeNull();
  });

  it('without a store drops the local copy and uses the token only for now', async () => {
    store = null;
    localStorage.setItem(RELAY_TOKEN_KEY, 'old');
    expect(await loadRelayToken()).toEqual({ token: 'old', status: { state: 'none', error: '' } });
    expect(localStorage.getItem(RELAY_TOKEN_KEY)).toBeNull();
  });

  it('reads the stored token, or none', async () => {
    store = { [RELAY_TOKEN_KEY]: 'kept' };
    expect((await loadRelayToken()).token).toBe('kept');
    store = {};
    expect((await loadRelayToken()).token).toBe('');
    expect(calls.map((c) => c[0])).toEqual(['credential_get', 'credential_get']);
  });
});

describe('TokenWriter', () => {
  it('writes one at a time and collapses what was typed meanwhile into the latest', async () => {
    let open!: () => void;
    hold = new Promise((ok) => (open = ok));
    const seen: TokenStoreStatus[] = [];
    const w = new TokenWriter((s) => seen.push(s));
    for (const v of ['a', 'ab', 'abc', '']) w.write(v);
    expect(calls).toHaveLength(1);
    open();
    hold = undefined;
    await new Promise((ok) => setTimeout(ok, 0));
    expect(calls.map((c) => c[1].value)).toEqual(['a', '']);
    expect(store).toEqual({});
    expect(seen[seen.length - 1]).toEqual({ state: 'kept', error: '' });
  });
});
