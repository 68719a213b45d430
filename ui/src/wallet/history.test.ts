import { afterEach, describe, expect, it, vi } from 'vitest';
import { chainById } from '../chains/registry';
import {
  deliveryRowOf,
  HISTORY_CHAINS,
  historyRowOf,
  mergeHistory,
  MSG_SEND,
  MSG_SWAP,
  queryTxs,
  sortDeliveries,
  swapDeliveriesUrl,
  type HistoryEntry,
} from './history';

const ME = 'morv1me';
const YOU = 'morv1you';
const send = (
  from: string,
  to: string,
  amount: { denom: string; amount: string }[] = [{ denom: 'umorv', amount: '5' }],
) => ({
  '@type': MSG_SEND,
  from_address: from,
  to_address: to,
  amount,
});
const tx = (hash: string, height: number | string | undefined, messages: unknown[], extra: object = {}) => ({
  txhash: hash,
  height,
  timestamp: '2025-01-01T00:00:00Z',
  tx: { body: { messages } },
  ...extra,
});

describe('historyRowOf', () => {
  it.each<[string, unknown, Partial<HistoryEntry> | undefined]>([
    [
      'a send out',
      tx('h', '9', [send(ME, YOU)]),
      { direction: 'out', counterparty: YOU, denom: 'umorv', amount: '5', kind: 'send', height: 9, success: true },
    ],
    ['a send in', tx('h', '9', [send(YOU, ME)]), { direction: 'in', counterparty: YOU }],
    ['a send to self', tx('h', '9', [send(ME, ME)]), { direction: 'self', counterparty: ME }],
    [
      'only the first coin',
      tx('h', '9', [
        send(YOU, ME, [
          { denom: 'ukelv', amount: '7' },
          { denom: 'umorv', amount: '1' },
        ]),
      ]),
      { denom: 'ukelv', amount: '7' },
    ],
    ['an empty coin list', tx('h', '9', [send(YOU, ME, [])]), { denom: '', amount: '0' }],
    ['a failed code', tx('h', '9', [send(ME, YOU)], { code: 11 }), { success: false }],
    ['no height or code', tx('h', undefined, [send(ME, YOU)]), { height: 0, success: true }],
    [
      'a swap by the account',
      tx('h', '3', [{ '@type': MSG_SWAP, creator: ME, recipient: '0xabc', source_amount: '250', target_asset: 'eth' }]),
      { kind: 'swap', direction: 'out', counterparty: '0xabc', denom: 'umorv', amount: '250', targetAsset: 'ETH' },
    ],
    [
      'a send wins over a swap in the same transaction',
      tx('h', '3', [{ '@type': MSG_SWAP, creator: ME, source_amount: '1', target_asset: 'eth' }, send(ME, YOU)]),
      { kind: 'send' },
    ],
    ['a send between others', tx('h', '9', [send(YOU, 'morv1x')]), undefined],
    ['a swap by someone else', tx('h', '9', [{ '@type': MSG_SWAP, creator: YOU }]), undefined],
    [
      'a delegation',
      tx('h', '9', [{ '@type': '/cosmos.staking.v1beta1.MsgDelegate', delegator_address: ME }]),
      undefined,
    ],
    [
      'a received IBC packet',
      tx('h', '9', [{ '@type': '/ibc.core.channel.v1.MsgRecvPacket', signer: YOU }]),
      undefined,
    ],
    ['no body', { txhash: 'h' }, undefined],
    ['not an object', 'garbage', undefined],
  ])('%s', (_name, response, want) => {
    const row = historyRowOf(response, ME);
    if (want === undefined) expect(row).toBeUndefined();
    else expect(row).toMatchObject(want);
  });
});

describe('mergeHistory', () => {
  it('keeps one line per hash, skips empty hashes, sorts by height and keeps equal heights in order', () => {
    const sent = [tx('A', '5', [send(ME, YOU)]), tx('SELF', '7', [send(ME, ME)]), tx('', '99', [send(ME, YOU)])];
    const received = [tx('SELF', '7', [send(ME, ME)]), tx('B', '5', [send(YOU, ME)]), tx('C', '8', [send(YOU, ME)])];
    expect(mergeHistory(sent, received, ME).map((r) => r.hash)).toEqual(['C', 'SELF', 'A', 'B']);
  });

  it('caps the list at 40 lines, the highest blocks kept', () => {
    const sent = Array.from({ length: 25 }, (_, i) => tx(`s${i}`, i * 2, [send(ME, YOU)]));
    const received = Array.from({ length: 25 }, (_, i) => tx(`r${i}`, i * 2 + 1, [send(YOU, ME)]));
    const rows = mergeHistory(sent, received, ME);
    expect(rows).toHaveLength(40);
    expect(rows[0].height).toBe(49);
    expect(rows[39].height).toBe(10);
  });
});

describe('queryTxs', () => {
  afterEach(() => vi.unstubAllGlobals());
  const reply = (status: number, body: unknown) =>
    new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });

  it.each<[string, Response[], unknown[] | string]>([
    ['answers query= at once', [reply(200, { tx_responses: [1] })], [1]],
    [
      'falls back to events= when query= is refused',
      [reply(400, { message: 'bad query' }), reply(200, { tx_responses: [2] })],
      [2],
    ],
    ['falls back when a 2xx has no tx_responses', [reply(200, { txs: [] }), reply(200, { tx_responses: [3] })], [3]],
    ['fails with the last message', [reply(400, { message: 'first' }), reply(501, { message: 'second' })], 'second'],
    ['fails with the bare status of a body that is not JSON', [reply(400, 'x'), reply(502, '<html>')], '502'],
  ])('%s', async (_name, replies, want) => {
    const urls: string[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => (urls.push(url), replies.shift()!)),
    );
    const run = queryTxs('https://n.example/api/', "message.sender='morv1me'");
    if (typeof want === 'string') await expect(run).rejects.toThrow(want);
    else await expect(run).resolves.toEqual(want);
    expect(urls[0]).toBe(
      "https://n.example/api/cosmos/tx/v1beta1/txs?query=message.sender%3D'morv1me'&order_by=ORDER_BY_DESC&pagination.limit=25",
    );
    if (urls[1]) expect(urls[1]).toContain('/txs?events=message.sender%3D');
  });

  it('passes a network failure on unchanged', async () => {
    const boom = new TypeError('Failed to fetch');
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => Promise.reject(boom)),
    );
    await expect(queryTxs('https://n.example', 'q')).rejects.toBe(boom);
  });
});

describe('deliveries', () => {
  it('builds the service URL from the REST origin', () => {
    expect(swapDeliveriesUrl({ rest: 'https://bridge.example:8443/rest' }, 'bridge1 x')).toBe(
      'https://bridge.example:8443/user-swap-history/bridge1%20x',
    );
    expect(swapDeliveriesUrl({ rest: '' }, 'a')).toBeUndefined();
    expect(swapDeliveriesUrl({ rest: 'not a url' }, 'a')).toBeUndefined();
    expect(swapDeliveriesUrl({ rest: 'https://b.example/rest' }, '')).toBeUndefined();
  });

  it('turns records into lines', () => {
    expect(
      deliveryRowOf({
        tx_hash: '0x1',
        delivered_at: 1740000000,
        denom: 'uvask',
        amount_base: '9',
        status: 'delivered',
        target_asset: 'eth',
      }),
    ).toEqual({
      hash: '0x1',
      height: 0,
      timestamp: '2025-02-19T21:20:00Z',
      success: true,
      direction: 'in',
      counterparty: '',
      denom: 'uvask',
      amount: '9',
      kind: 'delivery',
      targetAsset: 'ETH',
    });
    expect(deliveryRowOf({ tx_hash: '0x2' })).toMatchObject({
      timestamp: undefined,
      success: true,
      amount: '0',
      denom: '',
    });
    expect(deliveryRowOf({ tx_hash: '0x3', status: 'pending' })?.success).toBe(false);
    expect(deliveryRowOf({ tx_hash: '' })).toBeUndefined();
  });

  it('orders timed deliveries newest first and untimed ones after them in service order', () => {
    const rows = [
      { tx_hash: 'u1' },
      { tx_hash: 'old', delivered_at: 100 },
      { tx_hash: 'u2', delivered_at: 0 },
      { tx_hash: 'new', delivered_at: 300 },
      { tx_hash: 'mid', delivered_at: 200 },
    ].map((r) => deliveryRowOf(r)!);
    expect(sortDeliveries(rows).map((r) => r.hash)).toEqual(['new', 'mid', 'old', 'u1', 'u2']);
    expect(sortDeliveries(rows.slice().reverse()).map((r) => r.hash)).toEqual(['new', 'mid', 'old', 'u2', 'u1']);
    expect(
      sortDeliveries(Array.from({ length: 50 }, (_, i) => deliveryRowOf({ tx_hash: `d${i}`, delivered_at: i + 1 })!)),
    ).toHaveLength(40);
  });
});

it('history covers every chain read over REST bank', () => {
  expect(HISTORY_CHAINS.map((c) => c.id)).toEqual(['morv', 'zidad', 'bridge-1', 'liquid-1']);
  expect(chainById('bridge-1')?.deliveryHistory).toBe(true);
});
