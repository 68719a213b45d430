import { describe, expect, it } from 'vitest';
import * as b from './bridge';
import { bech32Decode } from '../native/encoding';
import { abciReply, ld, vint } from '../../tests/unit/protobuf';
import { useServices, type MockReply } from '../../tests/unit/services';

const services = useServices();
const BASE = 'https://bridge.morv.example';
const POOL = `${BASE}/api/bridge/intake/pool`;
const SNAPSHOT = `${BASE}/data/bridge-pool-value.json`;
const QUOTE = `${BASE}/api/bridge/intake/quote`;
const MANIFEST = `${BASE}/api/bridge/intake/manifest`;
const hex = (text: string) => [...new TextEncoder().encode(text)].map((x) => x.toString(16).padStart(2, '0')).join('');
const query = (rpc: string, path: string, text: string) =>
  `${rpc}/abci_query?path=%22${path}%22&data=0x0a${text.length.toString(16).padStart(2, '0')}${hex(text)}`;
const balancesUrl = (address: string, rpc = `${BASE}/rpc`) =>
  query(rpc, '/cosmos.bank.v1beta1.Query/AllBalances', address);
const traceUrl = (hash: string, rpc = `${BASE}/rpc`) =>
  query(rpc, '/ibc.applications.transfer.v1.Query/DenomTrace', hash);
const coins = (...list: [string, string][]) =>
  abciReply(list.flatMap(([denom, amount]) => ld(1, [...ld(1, denom), ...ld(2, amount)])));
const trace = (path: string, base: string) => abciReply(ld(1, [...ld(1, path), ...ld(2, base)]));
const H1 = 'c4cff46fd6de35ca4cf4ce031e643c8fdc9ba4b99ae598e9b0ed98fe3a2319f9';
const H2 = '27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2';

describe('the Bridge pool', () => {
  const live = {
    status: 'live',
    assets: [
      {
        asset: 'atom',
        available_source_amount: '',
        balance_tokens: '12.5',
        display_amount: '99',
        provider: null,
        source: 'hub',
        balance_base_units: '12500000',
        denom: 'uatom',
        status: 'ok',
      },
      { asset: 'eth', display_amount: '0.3' },
      { available_source_amount: '5' },
    ],
    source_inventory_assets: [
      { asset: 'ATOM', display_amount: '1' },
      { asset: 'zeph', available_source_amount: 4, provider: 'zephyr', source: 'inv' },
    ],
  };
  const snapshot = {
    pool_assets: [
      {
        pool: 'ATOM pool',
        asset: 'atom',
        chain: 'hub',
        display_amount: '10',
        amount_base_units: '10000000',
        base_unit: 'uatom',
        status: 'snap',
      },
      {
        pool: 'BTC pool',
        asset: 'btc',
        chain: 'bitcoin',
        display_amount: '0.5',
        amount_base_units: '50000000',
        base_unit: 'sat',
        status: 'snap',
      },
      { asset: null },
    ],
  };
  const liveRows = [
    {
      pool: 'ATOM pool',
      asset: 'ATOM',
      chain: 'hub',
      displayAmount: '12.5',
      amountBaseUnits: '12500000',
      baseUnit: 'uatom',
      status: 'ok',
      fresh: true,
    },
    {
      pool: 'ETH pool',
      asset: 'ETH',
      chain: 'live',
      displayAmount: '0.3',
      amountBaseUnits: '0',
      baseUnit: '',
      status: '',
      fresh: true,
    },
    {
      pool: 'ZEPH pool',
      asset: 'ZEPH',
      chain: 'zephyr',
      displayAmount: '4',
      amountBaseUnits: '0',
      baseUnit: '',
      status: 'inv',
      fresh: true,
    },
  ];
  const snapRows = [
    {
      pool: 'ATOM pool',
      asset: 'ATOM',
      chain: 'hub',
      displayAmount: '10',
      amountBaseUnits: '10000000',
      baseUnit: 'uatom',
      status: 'snap',
      fresh: false,
    },
    {
      pool: 'BTC pool',
      asset: 'BTC',
      chain: 'bitcoin',
      displayAmount: '0.5',
      amountBaseUnits: '50000000',
      baseUnit: 'sat',
      status: 'snap',
      fresh: false,
    },
    {
      pool: '',
      asset: '',
      chain: '',
      displayAmount: '0',
      amountBaseUnits: '0',
      baseUnit: '',
      status: '',
      fresh: false,
    },
  ];

  it.each<[string, MockReply, MockReply, unknown[]]>([
    [
      'live rows first, then snapshot rows of other assets',
      { body: live },
      { body: snapshot },
      [...liveRows, snapRows[1], snapRows[2]],
    ],
    [
      'a ledger that is not live: the snapshot entirely',
      { body: { ...live, status: 'degraded' } },
      { body: snapshot },
      snapRows,
    ],
    ['a failing ledger: the snapshot', { status: 502, body: live }, { body: snapshot }, snapRows],
    ['both failing: nothing', { drop: true }, { body: 'not json' }, []],
    ['a live ledger alone', { body: live }, { status: 404, body: {} }, liveRows],
  ])('%s', async (_name, pool, snap, want) => {
    services.answer({ [POOL]: pool, [SNAPSHOT]: snap });
    expect(await b.fetchPoolAssets()).toEqual(want);
    expect(services.seen().sort()).toEqual([`GET ${POOL}`, `GET ${SNAPSHOT}`]);
  });
});

describe('quotes', () => {
  const request = { sourceAsset: 'ATOM', targetAsset: 'ETH', amount: '1.5', recipient: '0xabc' };
  const ready = {
    public_status: 'quote_ready_live',
    quote_id: 'q1',
    message: '',
    reason_code: '',
    payment_instruction: {
      send_to_address: '',
      bridge_intake_address: 'bridge1intake',
      memo: '{"m":1}',
      amount_to_send_base_units: '1500000',
    },
    source_denom: 'uatom',
    source_amount_base_units: '',
    net_output_tokens: '0.0012',
    bridge_fee_source_tokens: '0.01',
    expires_at: '2025-01-01T00:00:00Z',
    other: 1,
  };

  it('posts the request with optional members only when given', async () => {
    services.answer({ [QUOTE]: { body: ready } });
    await b.requestBridgeQuote(request);
    await b.requestBridgeQuote({ ...request, sourceAddress: 'bridge1me', sourceCustody: 'bridge_stack' });
    await b.requestBridgeQuote({ ...request, sourceAddress: '', sourceCustody: '' });
    const sent = services.node.requests.map((r) => [r.method, r.path, r.headers['content-type'], r.body]);
    expect(sent).toEqual([
      [
        'POST',
        '/api/bridge/intake/quote',
        'application/json',
        '{"source_asset":"ATOM","target_asset":"ETH","amount":"1.5","recipient":"0xabc"}',
      ],
      [
        'POST',
        '/api/bridge/intake/quote',
        'application/json',
        '{"source_asset":"ATOM","target_asset":"ETH","amount":"1.5","recipient":"0xabc","source_address":"bridge1me","source_custody":"bridge_stack"}',
      ],
      [
        'POST',
        '/api/bridge/intake/quote',
        'application/json',
        '{"source_asset":"ATOM","target_asset":"ETH","amount":"1.5","recipient":"0xabc"}',
      ],
    ]);
  });

  it('reads every member of a ready quote', async () => {
    services.answer({ [QUOTE]: { body: ready } });
    const quote = (await b.requestBridgeQuote(request))!;
    const { other: _other, ...read } = ready;
    expect(quote).toEqual(read);
    expect(b.isQuoteReady(quote)).toBe(true);
  });

  it.each<[string, MockReply, 'null' | 'refusal']>([
    [
      'a 422 refusal with its status word',
      { status: 422, body: { public_status: 'refused_amount_too_small', message: 'too small', reason_code: 'min' } },
      'refusal',
    ],
    ['a 200 refusal', { body: { public_status: 'refused_paused', message: 'paused' } }, 'refusal'],
    ['a 422 without a status word', { status: 422, body: { message: 'bad' } }, 'null'],
    ['a 502 in plain text', { status: 502, body: 'Bad Gateway' }, 'null'],
    ['a dropped connection', { drop: true }, 'null'],
  ])('%s', async (_name, reply, kind) => {
    services.answer({ [QUOTE]: reply });
    const quote = await b.requestBridgeQuote(request);
    if (kind === 'null') expect(quote).toBeNull();
    else {
      expect(quote?.message).not.toBe('');
      expect(b.isQuoteReady(quote)).toBe(false);
    }
  });

  it.each<[string, object | null, boolean]>([
    ['ready with an id', { public_status: 'quote_ready', quote_id: 'q' }, true],
    ['ready without an id', { public_status: 'quote_ready', quote_id: '' }, false],
    ['another status', { public_status: 'refused', quote_id: 'q' }, false],
    ['nothing', null, false],
  ])('isQuoteReady: %s', (_name, fields, want) => {
    const quote = fields && { ...({} as b.BridgeQuote), ...fields };
    expect(b.isQuoteReady(quote as b.BridgeQuote | null)).toBe(want);
  });
});

describe('the route manifest', () => {
  const route = { route_id: 'atom-eth', source_asset: 'ATOM', target_asset: 'ETH', fee_bps: 30 };
  it.each<[string, MockReply, unknown[]]>([
    [
      'supported routes, complete ones only, other members passed through',
      {
        body: {
          supported_routes: [route, { route_id: 'x', source_asset: 'ATOM' }, { ...route, route_id: '' }, 'junk'],
          routes: [{ ...route, route_id: 'other' }],
        },
      },
      [route],
    ],
    ['routes when supported routes are missing', { body: { routes: [route] } }, [route]],
    ['neither', { body: {} }, []],
    ['a failure', { status: 500, body: { supported_routes: [route] } }, []],
  ])('%s', async (_name, reply, want) => {
    services.answer({ [MANIFEST]: reply });
    expect(await b.fetchBridgeManifest()).toEqual(want);
  });
});

describe('balances by base denomination', () => {
  const ME = 'bridge1me';
  it('keeps the base denomination, its alias and IBC vouchers that trace back to it, in reply order', async () => {
    services.answer({
      [balancesUrl(ME)]: {
        body: coins(
          ['uinj', '5'],
          [`ibc/${H1}`, '7'],
          ['inj', '3'],
          ['uatom', '9'],
          [`ibc/${H2}`, '2'],
          [`ibc/${'A'.repeat(63)}`, '1'],
        ),
      },
      [traceUrl(H1.toUpperCase())]: { body: trace('transfer/channel-4', 'inj') },
      [traceUrl(H2)]: { body: trace('transfer/channel-0', 'uatom') },
    });
    expect(await b.bridgeBalancesFor(ME, 'uinj')).toEqual([
      { denom: 'uinj', amount: '5', baseDenom: 'uinj', tracePath: '' },
      { denom: `ibc/${H1}`, amount: '7', baseDenom: 'uinj', tracePath: 'transfer/channel-4' },
      { denom: 'inj', amount: '3', baseDenom: 'uinj', tracePath: '' },
    ]);
    expect(services.seen().sort()).toEqual(
      [balancesUrl(ME), traceUrl(H1.toUpperCase()), traceUrl(H2)].map((u) => `GET ${u}`).sort(),
    );
    expect(await b.largestBridgeBalance(ME, 'uinj')).toEqual({ denom: `ibc/${H1}`, amount: '7' });
  });

  it('asks the chain of the given RPC and answers null without a holding', async () => {
    const rpc = 'https://cosmos-rpc.publicnode.com';
    services.answer({ [balancesUrl(ME, rpc)]: { body: coins(['uosmo', '1']) } });
    expect(await b.largestBridgeBalance(ME, 'uatom', `${rpc}/`)).toBeNull();
    expect(services.seen()).toEqual([`GET ${balancesUrl(ME, rpc)}`]);
  });

  it.each<[string, MockReply, MockReply | undefined, unknown]>([
    [
      'a refused balance query',
      { body: { result: { response: { ...coins(['uatom', '1']).result.response, code: 3 } } } },
      undefined,
      [],
    ],
    ['a 500 from the node', { status: 500, body: {} }, undefined, []],
    [
      'a trace that answers nothing drops that coin',
      { body: coins([`ibc/${H2}`, '4'], ['uatom', '1']) },
      { body: abciReply([], 22) },
      [{ denom: 'uatom', amount: '1', baseDenom: 'uatom', tracePath: '' }],
    ],
    [
      'a trace that is not length-delimited drops that coin',
      { body: coins([`ibc/${H2}`, '4']) },
      { body: abciReply(vint(1, 5)) },
      [],
    ],
    [
      'a trace without base denomination drops that coin',
      { body: coins([`ibc/${H2}`, '4']) },
      { body: trace('transfer/channel-0', '') },
      [],
    ],
  ])('%s', async (_name, balances, traced, want) => {
    services.answer({ [balancesUrl(ME)]: balances, ...(traced ? { [traceUrl(H2)]: traced } : {}) });
    expect(await b.bridgeBalancesFor(ME, 'uatom')).toEqual(want);
  });

  it.each<[string, Record<string, MockReply>]>([
    ['the balance read', { [balancesUrl(ME)]: { drop: true } }],
    ['a trace read', { [balancesUrl(ME)]: { body: coins([`ibc/${H2}`, '4']) }, [traceUrl(H2)]: { body: 'not json' } }],
  ])('rejects when %s fails on the network or with a body that is not JSON', async (_name, routes) => {
    services.answer(routes);
    await expect(b.bridgeBalancesFor(ME, 'uatom')).rejects.toThrow();
  });

  it('sorts equal amounts stably and compares amounts as big integers', async () => {
    services.answer({
      [balancesUrl(ME)]: {
        body: coins(['uatom', '5'], [`ibc/${H2}`, '99999999999999999999'], ['uatom', '100000000000000000000']),
      },
      [traceUrl(H2)]: { body: trace('transfer/channel-0', 'uatom') },
    });
    expect(await b.largestBridgeBalance(ME, 'uatom')).toEqual({ denom: 'uatom', amount: '100000000000000000000' });
  });

  it('decodes AllBalances field by field, skipping varints and other fields', () => {
    const bytes = Uint8Array.from([
      ...vint(3, 1),
      ...ld(1, [...vint(3, 9), ...ld(1, 'uatom'), ...ld(2, '12')]),
      ...ld(2, 'pagination'),
      ...ld(1, ld(1, 'nothing')),
      ...ld(1, [...ld(2, '3'), ...ld(1, 'utia')]),
    ]);
    expect(b.decodeAllBalances(bytes)).toEqual([
      { denom: 'uatom', amount: '12' },
      { denom: 'utia', amount: '3' },
    ]);
    const cut = Uint8Array.from([
      ...ld(1, [...ld(1, 'uatom'), ...ld(2, '1')]),
      0x0d,
      1,
      2,
      3,
      4,
      ...ld(1, [...ld(1, 'utia'), ...ld(2, '2')]),
    ]);
    expect(b.decodeAllBalances(cut)).toEqual([{ denom: 'uatom', amount: '1' }]);
  });
});

describe('memos and addresses', () => {
  it.each<[string, b.SwapPaymentMemoFields, string]>([
    [
      'all members',
      { requestId: 'r1', targetAsset: 'ETH', recipient: '0xr', minOutput: '5', ethOwner: '0xo' },
      '{"type":"bridge_user_swap_payment","request_id":"r1","target_asset":"ETH","recipient":"0xr","min_output":"5","eth_owner":"0xo"}',
    ],
    [
      'an empty minimum and no owner',
      { ethOwner: '', minOutput: '', recipient: 'morv1r', targetAsset: 'ATOM', requestId: 'r2' },
      '{"type":"bridge_user_swap_payment","request_id":"r2","target_asset":"ATOM","recipient":"morv1r","min_output":"0"}',
    ],
  ])('swapPaymentMemo with %s', (_name, fields, want) => {
    expect(b.swapPaymentMemo(fields)).toBe(want);
  });

  it('writes the bond memo compactly in key order: 213 characters for the core ingress', () => {
    const memo = b.liquidBondMemo({
      ingressChain: 'core',
      icaPort: `icacontroller-${'l'.repeat(45)}`,
      messageRoot: 'f'.repeat(64),
    });
    expect(memo).toBe(
      `{"type":"liquid_native_yield_bond","message_root":"${'f'.repeat(64)}","ica_port":"icacontroller-${'l'.repeat(45)}","ingress_chain":"core"}`,
    );
    expect(memo.length).toBe(213);
    expect(memo).not.toMatch(/\s/);
  });

  it.each<[string, string]>([
    ['zidad', ''],
    ['liquid', ''],
    ['elsewhere', ''],
    ['toString', ''],
  ])('bridgeDepositAddress(%j) is %j', (key, want) => {
    expect(b.bridgeDepositAddress(key)).toBe(want);
  });

  it('deposits and swap payments go to three distinct accounts of the right chains', () => {
    const core = b.bridgeDepositAddress('core');
    const bridge = b.bridgeDepositAddress('bridge');
    expect([
      bech32Decode(core).prefix,
      bech32Decode(bridge).prefix,
      bech32Decode(b.BRIDGE_SWAP_ADDRESS).prefix,
    ]).toEqual(['morv', 'bridge', 'bridge']);
    expect(new Set([core, bridge, b.BRIDGE_SWAP_ADDRESS].map((a) => bech32Decode(a).data.join())).size).toBe(3);
  });
});
