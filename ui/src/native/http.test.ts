import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchAccountInfo, fetchJson, joinUrl, pathSegment } from './http';

function reply(status: number, body: unknown, statusText = '') {
  return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, statusText });
}

function routes(table: Record<string, () => Response>) {
  const fetchMock = vi.fn(async (url: string) => {
    const hit = table[url];
    if (!hit) throw new TypeError(`Failed to fetch ${url}`);
    return hit();
  });
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

afterEach(() => vi.unstubAllGlobals());

describe('joinUrl', () => {
  it.each([
    ['https://n.example/api', 'cosmos/x', 'https://n.example/api/cosmos/x'],
    ['https://n.example/api/', '/cosmos/x', 'https://n.example/api/cosmos/x'],
    ['https://n.example/api///', '///cosmos/x', 'https://n.example/api/cosmos/x'],
    ['https://n.example', '', 'https://n.example/'],
  ])('joinUrl(%s, %s)', (base, path, want) => {
    expect(joinUrl(base, path)).toBe(want);
  });
});

describe('pathSegment', () => {
  it.each<[string, string, string]>([
    ['a slash', 'a/b', 'a%2Fb'],
    ['a question mark', 'x?y=1', 'x%3Fy%3D1'],
    ['dots within', '../demo', '..%2Fdemo'],
    ['a hash', 'a#b', 'a%23b'],
  ])('keep %s inside one segment', (_name, value, segment) => {
    expect(pathSegment(value)).toBe(segment);
  });

  it.each(['.', '..'])('refuse the folder move %j', (value) => {
    expect(() => pathSegment(value)).toThrow('invalid path segment');
  });
});

describe('fetchJson', () => {
  it('parses a 2xx body', async () => {
    routes({ u: () => reply(200, { a: 1 }) });
    await expect(fetchJson('u')).resolves.toEqual({ a: 1 });
  });

  it.each<[string, number, string, '' | 'request failed' | undefined, string]>([
    ['status and text', 503, 'Service Unavailable', undefined, '503 Service Unavailable'],
    ['no text: the reads say request failed', 500, '', undefined, '500 request failed'],
    ['no text: the bare code', 404, '', '', '404'],
  ])('fails with %s', async (_n, status, text, fallback, want) => {
    routes({ u: () => reply(status, 'x', text) });
    await expect(fetchJson('u', fallback)).rejects.toThrow(new Error(want));
  });
});

describe('fetchAccountInfo', () => {
  const REST = 'https://n.example/api';
  const NODE = `${REST}/cosmos/base/tendermint/v1beta1/node_info`;
  const ACCT = `${REST}/cosmos/auth/v1beta1/accounts/morv1abc`;

  it('reads the chain id and a plain account', async () => {
    routes({
      [NODE]: () => reply(200, { default_node_info: { network: 'morv-1' } }),
      [ACCT]: () => reply(200, { account: { account_number: '12', sequence: '3' } }),
    });
    await expect(fetchAccountInfo(`${REST}//`, 'morv1abc')).resolves.toEqual({
      chainId: 'morv-1',
      accountNumber: '12',
      sequence: '3',
    });
  });

  it('follows base_account and falls back to node_info.network', async () => {
    routes({
      [NODE]: () => reply(200, { node_info: { network: 'zidad-2' } }),
      [ACCT]: () => reply(200, { account: { base_account: { account_number: 7 } } }),
    });
    await expect(fetchAccountInfo(REST, 'morv1abc')).resolves.toEqual({
      chainId: 'zidad-2',
      accountNumber: '7',
      sequence: '0',
    });
  });

  it('answers 0 and 0 for an account the node does not know', async () => {
    routes({
      [NODE]: () => reply(200, { default_node_info: { network: 'morv-1' } }),
      [ACCT]: () => reply(404, { code: 5 }),
    });
    await expect(fetchAccountInfo(REST, 'morv1abc')).resolves.toEqual({
      chainId: 'morv-1',
      accountNumber: '0',
      sequence: '0',
    });
  });

  it('fails before asking for the account when the node has no network field', async () => {
    const f = routes({ [NODE]: () => reply(200, { default_node_info: {} }) });
    await expect(fetchAccountInfo(REST, 'morv1abc')).rejects.toThrow('could not read the chain id from the node');
    expect(f).toHaveBeenCalledTimes(1);
  });

  it('passes on node and account failures with their status', async () => {
    routes({ [NODE]: () => reply(502, 'x') });
    await expect(fetchAccountInfo(REST, 'morv1abc')).rejects.toThrow(new Error('502'));
    routes({
      [NODE]: () => reply(200, { default_node_info: { network: 'morv-1' } }),
      [ACCT]: () => reply(500, 'x', 'Internal Server Error'),
    });
    await expect(fetchAccountInfo(REST, 'morv1abc')).rejects.toThrow(new Error('500 Internal Server Error'));
  });
});
