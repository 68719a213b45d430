import { afterEach, describe, expect, it, vi } from 'vitest';
import { bech32Encode } from '../native/encoding';
import { CHAINS } from '../chains/registry';
import {
  buildSweepLegs,
  nothingSwept,
  notSweptNote,
  runSweeps,
  skippedWarning,
  sweepRows,
  type SweepNative,
} from './sweep';
import type { SweepLeg } from '../native/types';

const ACCOUNT = bech32Encode('morv', new Uint8Array(20).fill(7));
const ZIDAD = bech32Encode('zidad', new Uint8Array(20).fill(7));
const core = CHAINS.find((c) => c.id === 'morv')!;
const zidad = CHAINS.find((c) => c.id === 'zidad')!;
const POLYGON = 'https://polygon.example';

const reply = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
function routes(table: Record<string, () => Response>) {
  const fetchMock = vi.fn(async (url: string) => {
    const hit = table[url];
    if (!hit) throw new TypeError('Failed to fetch');
    return hit();
  });
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}
afterEach(() => vi.unstubAllGlobals());

const bank = (rest: string, address: string) => `${rest}/cosmos/bank/v1beta1/balances/${address}`;
const nodeInfo = (rest: string) => `${rest}/cosmos/base/tendermint/v1beta1/node_info`;
const acct = (rest: string, address: string) => `${rest}/cosmos/auth/v1beta1/accounts/${address}`;

describe('buildSweepLegs', () => {
  it('sweeps each signable chain down to its fee, skipping the unreadable and the too-small', async () => {
    const fetchMock = routes({
      [bank(core.rest, ACCOUNT)]: () =>
        reply(200, {
          balances: [
            { denom: 'uother', amount: '9' },
            { denom: 'umorv', amount: '1000000' },
          ],
        }),
      [nodeInfo(core.rest)]: () => reply(200, { default_node_info: { network: 'morv-1' } }),
      [acct(core.rest, ACCOUNT)]: () => reply(200, { account: { account_number: '4', sequence: '9' } }),
      [bank(zidad.rest, ZIDAD)]: () => new Response('{}', { status: 503, statusText: 'Service Unavailable' }),
    });
    const { legs, skipped } = await buildSweepLegs(ACCOUNT);
    expect(legs).toEqual<SweepLeg[]>([
      {
        prefix: 'morv',
        rest: core.rest,
        chain_id: 'morv-1',
        account_number: '4',
        sequence: '9',
        denom: 'umorv',
        amount: '998000',
        fee_denom: 'umorv',
        fee_amount: '2000',
        gas_limit: '200000',
      },
    ]);
    expect(skipped).toEqual([{ chain: 'Zidad', prefix: 'zidad', reason: '503' }]);
    // The read-only chains are never asked.
    expect(
      fetchMock.mock.calls
        .map((c) => String(c[0]))
        .filter((u) => !u.startsWith(core.rest) && !u.startsWith(zidad.rest)),
    ).toEqual([]);
  });

  it.each([
    ['a balance equal to the fee', [{ denom: 'umorv', amount: '2000' }]],
    ['no balance of the chain denom', [{ denom: 'uother', amount: '5000000' }]],
    ['no balances at all', undefined],
  ])('leaves a chain out silently with %s', async (_n, balances) => {
    routes({
      [bank(core.rest, ACCOUNT)]: () => reply(200, balances ? { balances } : {}),
      [bank(zidad.rest, ZIDAD)]: () => reply(200, { balances: [] }),
    });
    expect(await buildSweepLegs(ACCOUNT)).toEqual({ legs: [], skipped: [] });
  });

  it.each(['0x2540be400', ' 10000000000 ', '1e10', '10000000000.0', 10000000000.5])(
    'lists a chain whose balance %j is no plain count of base units as not read, and builds no leg',
    async (amount) => {
      const fetchMock = routes({
        [bank(core.rest, ACCOUNT)]: () => reply(200, { balances: [{ denom: 'umorv', amount }] }),
        [bank(zidad.rest, ZIDAD)]: () => reply(200, { balances: [] }),
      });
      expect(await buildSweepLegs(ACCOUNT)).toEqual({
        legs: [],
        skipped: [{ chain: 'MORV Core', prefix: 'morv', reason: 'unreadable balance' }],
      });
      expect(fetchMock.mock.calls.map((c) => String(c[0]))).not.toContain(nodeInfo(core.rest));
    },
  );

  it('lists a chain whose account cannot be read, with the reason', async () => {
    routes({
      [bank(core.rest, ACCOUNT)]: () => reply(200, { balances: [{ denom: 'umorv', amount: '5000000' }] }),
      [nodeInfo(core.rest)]: () => reply(200, {}),
    });
    const { skipped } = await buildSweepLegs(ACCOUNT);
    expect(skipped).toEqual([
      { chain: 'MORV Core', prefix: 'morv', reason: 'could not read the chain id from the node' },
      { chain: 'Zidad', prefix: 'zidad', reason: 'Failed to fetch' },
    ]);
  });
});

describe('runSweeps', () => {
  const LEG = { prefix: 'morv' } as SweepLeg;
  const okLeg = {
    prefix: 'morv',
    denom: 'umorv',
    to: 'morv1safe',
    ok: true,
    txhash: 'AB',
    code: 0,
    pending: false,
    error: null,
  };
  const okEth = (v: string) => ({ to: '0xsafe', value_wei: v, hash: '0xh' + v, error: null });
  const fail = (text: unknown) => () => Promise.reject(text);

  type Case = [string, Partial<Record<'legs' | 'cosmos' | 'eth' | 'polygon', () => Promise<unknown>>>, string[]];
  it.each<Case>([
    [
      'everything sweeps',
      {},
      ['MORV · morv|Cosmos|swept', 'ETH / EVM|Ethereum|swept 1 wei', 'ETH / EVM|Polygon|swept 2 wei'],
    ],
    [
      'the Cosmos command refuses: both EVM sweeps still run',
      { cosmos: fail('no safe cosmos address is set') },
      [
        'Cosmos chains|Cosmos|no safe cosmos address is set',
        'ETH / EVM|Ethereum|swept 1 wei',
        'ETH / EVM|Polygon|swept 2 wei',
      ],
    ],
    [
      'building the legs throws without a text',
      { legs: fail(new Error('')) },
      ['Cosmos chains|Cosmos|sweep failed', 'ETH / EVM|Ethereum|swept 1 wei', 'ETH / EVM|Polygon|swept 2 wei'],
    ],
    [
      'the Ethereum sweep fails',
      { eth: fail('no safe ETH address is set') },
      ['MORV · morv|Cosmos|swept', 'ETH / EVM|Ethereum|no safe ETH address is set', 'ETH / EVM|Polygon|swept 2 wei'],
    ],
    [
      'the Polygon sweep fails without a text, and Ethereum has nothing',
      {
        eth: () =>
          Promise.resolve({
            to: '0xsafe',
            value_wei: '0',
            hash: null,
            error: 'nothing to sweep after the gas reserve',
          }),
        polygon: fail(null),
      },
      [
        'MORV · morv|Cosmos|swept',
        'ETH / EVM|Ethereum|nothing to sweep after the gas reserve',
        'ETH / EVM|Polygon|Polygon sweep failed',
      ],
    ],
    [
      'all three fail',
      { cosmos: fail('vault is locked'), eth: fail(''), polygon: fail('vault is locked') },
      [
        'Cosmos chains|Cosmos|vault is locked',
        'ETH / EVM|Ethereum|ETH sweep failed',
        'ETH / EVM|Polygon|vault is locked',
      ],
    ],
  ])('%s', async (_name, over, want) => {
    const calls: string[] = [];
    const native: SweepNative = {
      emergencySweep: async (legs) => {
        calls.push(`cosmos ${legs.length}`);
        return (over.cosmos ?? (async () => [okLeg]))() as never;
      },
      emergencySweepEth: async (rpc) => {
        calls.push(`eth ${rpc}`);
        return ((rpc === null ? over.eth : over.polygon) ?? (async () => okEth(rpc === null ? '1' : '2')))() as never;
      },
    };
    const buildLegs = async () => (over.legs ?? (async () => ({ legs: [LEG], skipped: [] })))() as never;
    const outcome = await runSweeps(ACCOUNT, POLYGON, native, buildLegs);
    expect(sweepRows(outcome).map((r) => `${r.label}|${r.network}|${r.status}`)).toEqual(want);
    expect(calls.filter((c) => c.startsWith('eth'))).toEqual(['eth null', `eth ${POLYGON}`]);
  });

  it('does not call the Cosmos command without legs, and shows the chains not read', async () => {
    const native: SweepNative = {
      emergencySweep: vi.fn(),
      emergencySweepEth: async () => ({ to: '0xsafe', value_wei: '0', hash: null, error: null }),
    };
    const skipped = [{ chain: 'Zidad', prefix: 'zidad', reason: '503' }];
    const outcome = await runSweeps(ACCOUNT, POLYGON, native, async () => ({ legs: [], skipped }));
    expect(native.emergencySweep).not.toHaveBeenCalled();
    expect(sweepRows(outcome).map((r) => r.status)).toEqual(['nothing to sweep', 'nothing to sweep', 'not read — 503']);
    expect(nothingSwept(outcome)).toBe(false);
    expect(nothingSwept({ ...outcome, skipped: [] })).toBe(true);
  });

  it.each([
    [{ ok: true, pending: true, error: null }, 'pending'],
    [{ ok: false, pending: false, error: 'out of gas' }, 'out of gas'],
    [{ ok: false, pending: false, error: null }, 'failed'],
  ])('shows a Cosmos leg %j as %s', (leg, want) => {
    const rows = sweepRows({
      cosmos: [{ ...okLeg, denom: 'ukelv', prefix: 'zidad', ...leg }],
      cosmosError: '',
      eth: [],
      skipped: [],
    });
    expect(rows.map((r) => [r.label, r.status])).toEqual([['KELV · zidad', want]]);
  });
});

describe('skippedWarning', () => {
  it.each([
    [0, ''],
    [
      1,
      '1 chain could not be read, so nothing was swept from it — funds may still be sitting there. Fix the connection and run the sweep again.',
    ],
    [
      2,
      '2 chains could not be read, so nothing was swept from them — funds may still be sitting there. Fix the connection and run the sweep again.',
    ],
  ])('%i chains', (n, want) => {
    expect(skippedWarning(n)).toBe(want);
  });
});

describe('notSweptNote', () => {
  const okLeg = {
    prefix: 'morv',
    denom: 'umorv',
    to: 'morv1safe',
    ok: true,
    txhash: 'AB',
    code: 0,
    pending: false,
    error: null,
  };
  const moved = { cosmos: [okLeg], cosmosError: '', eth: [], skipped: [] };
  it.each([
    ['nothing moved', { cosmos: [], cosmosError: 'vault is locked', eth: [], skipped: [] }, 3, ''],
    [
      'one account',
      moved,
      0,
      "Not swept: tokens other than each chain's own coin (IBC tokens, ERC-20 tokens such as USDC), staked, bonded and vault funds.",
    ],
    ['one other account', moved, 1, /and the 1 other account of this wallet \(switch to it and sweep again\)\.$/],
    [
      'an EVM sweep only, two others',
      {
        cosmos: [],
        cosmosError: '',
        eth: [{ network: 'Ethereum', result: { to: '0x', value_wei: '1', hash: '0xh', error: null } }],
        skipped: [],
      },
      2,
      /the 2 other accounts/,
    ],
  ])('%s', (_, outcome, others, want) => {
    if (typeof want === 'string') expect(notSweptNote(outcome, others)).toBe(want);
    else expect(notSweptNote(outcome, others)).toMatch(want);
  });
});
