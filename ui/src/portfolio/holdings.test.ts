import { beforeEach, describe, expect, it } from 'vitest';
import { bech32 } from '@scure/base';
import { chainById } from '../chains/registry';
import { cacheForTests } from '../native/cache';
import type { UsdPrice } from '../valuation/pricing';
import { useServices } from '../../tests/unit/services';
import * as p from './holdings';

const services = useServices();
const on = (prefix: string, fill: number) => bech32.encode(prefix, bech32.toWords(new Uint8Array(20).fill(fill)));
const ME = on('morv', 7);
const CORE = 'https://core.morv.example/api';
const core = chainById('morv')!;

beforeEach(() => cacheForTests.reset());

const holding = (
  denom: string,
  baseAmount: string,
  bucket: p.Bucket,
  decimals = 6,
  chain = 'MORV Core',
): p.Holding => ({
  denom,
  baseAmount,
  decimals,
  bucket,
  label: denom.slice(1).toUpperCase(),
  chain,
});
const prices =
  (table: Record<string, number>) =>
  async (denom: string): Promise<UsdPrice | null> =>
    table[denom] ? { denom, usd: table[denom], source: 'oracle' } : null;

describe('valuing holdings', () => {
  it('sums buckets over priced holdings only, largest value first, zero amounts dropped', async () => {
    const t = await p.valueHoldings(
      [
        holding('uatom', '2000000', 'liquid'),
        holding('umorv', '10000000', 'staked'),
        holding('ukelv', '5000000', 'liquid', 6, 'Zidad'),
        holding('uatom', '500000', 'claimable'),
        holding('ueth', '0', 'vault', 18),
        holding('ueth', '250000000000000000', 'vault', 18),
        holding('uosmo', 'not a number', 'liquid'),
      ],
      prices({ uatom: 10, umorv: 0.5, ueth: 2000 }),
    );
    expect(t.byBucket).toEqual({ liquid: 20, staked: 5, vault: 500, claimable: 5 });
    expect(t.totalUsd).toBe(530);
    expect(t.valued.map((h) => [h.denom, h.bucket, h.amount, h.usd])).toEqual([
      ['ueth', 'vault', 0.25, 500],
      ['uatom', 'liquid', 2, 20],
      ['umorv', 'staked', 10, 5],
      ['uatom', 'claimable', 0.5, 5],
    ]);
    expect(t.unpriceable.map((h) => [h.denom, h.amount])).toEqual([['ukelv', 5]]);
  });

  it('asks one price per denomination', async () => {
    const asked: string[] = [];
    await p.valueHoldings(
      [holding('uatom', '1', 'liquid'), holding('uatom', '2', 'staked'), holding('utia', '3', 'liquid')],
      async (d) => {
        asked.push(d);
        return null;
      },
    );
    expect(asked).toEqual(['uatom', 'utia']);
  });
});

describe('tracked profit and loss', () => {
  const valued = async (list: p.Holding[], table: Record<string, number>) => p.valueHoldings(list, prices(table));

  it('takes the unit price from the first valued holding of a denomination', async () => {
    const totals = await valued(
      [holding('uatom', '1000000', 'liquid', 6, 'Hub'), holding('uatom', '3000000', 'liquid', 6, 'Osmosis')],
      { uatom: 8 },
    );
    // Same price either way here; the unit price map must hold one entry.
    expect([...p.unitPrices(totals.valued)]).toEqual([['uatom', 8]]);
    const pnl = p.trackedPnl([{ denom: 'uatom', amount: 2, costUsd: 10 }], null, totals);
    expect(pnl).toEqual({ unrealizedUsd: 6, unpricedDenoms: [], realizedUsd: null });
  });

  it('leaves a position without a price now out of the unrealised figure and names it', async () => {
    const totals = await valued([holding('uatom', '1000000', 'liquid')], { uatom: 10 });
    const positions = [
      { denom: 'uatom', amount: 1, costUsd: 4 },
      { denom: 'utia', amount: 100, costUsd: 900 },
      { denom: 'uosmo', amount: 0, costUsd: 0 },
    ];
    expect(p.trackedPnl(positions, null, totals)).toEqual({
      unrealizedUsd: 6,
      unpricedDenoms: ['utia'],
      realizedUsd: null,
    });
    // Nothing priced: no figure, and still said why.
    expect(p.trackedPnl(positions.slice(1), null, totals)).toEqual({
      unrealizedUsd: null,
      unpricedDenoms: ['utia'],
      realizedUsd: null,
    });
  });

  it('computes no unrealised figure before totals exist, and gives the realised sum as it is', () => {
    expect(p.trackedPnl([{ denom: 'uatom', amount: 1, costUsd: 1 }], -3, null)).toEqual({
      unrealizedUsd: null,
      unpricedDenoms: [],
      realizedUsd: -3,
    });
  });
});

describe('settled claims', () => {
  const entry = (o: Record<string, string>) => ({
    Kind: 'cosmos_native_settled',
    EntryID: '',
    HostID: '',
    HostChainID: '',
    UserVaultID: '',
    UserVaultAddress: '',
    AssetDenom: '',
    CosmosAddress: '',
    SettledDenom: '',
    SettledAmount: '',
    SettledReceiptRef: '',
    SettledSourceRouteID: '',
    ...o,
  });
  it.each<[string, Record<string, string>, Partial<p.Holding> | undefined]>([
    [
      'a denomination with metadata',
      { SettledDenom: 'utia', SettledAmount: '2500000' },
      { denom: 'utia', label: 'TIA claim', decimals: 6, chain: 'silver', bucket: 'vault' },
    ],
    [
      'an EVM-side asset',
      { AssetDenom: 'upaxg', SettledAmount: '1' },
      { denom: 'upaxg', label: 'PAXG claim', decimals: 18 },
    ],
    [
      'a denomination nobody knows',
      { SettledDenom: 'ufoo', SettledAmount: '7' },
      { denom: 'ufoo', label: 'FOO claim', decimals: 6 },
    ],
    [
      'with its provenance',
      { SettledDenom: 'uatom', SettledAmount: '1', SettledSourceRouteID: 'r-9' },
      { provenance: { routeId: 'r-9', receiptRef: '' } },
    ],
    ['an empty claim', { SettledDenom: 'uatom', SettledAmount: '0' }, undefined],
    ['a claim without an amount', { SettledDenom: 'uatom' }, undefined],
    ['a recorded vault', { Kind: 'eth_user_vault', AssetDenom: 'ueth', SettledAmount: '5' }, undefined],
  ])('%s', (_name, o, want) => {
    const got = p.settledClaim(entry(o));
    if (want === undefined) expect(got).toBeUndefined();
    else expect(got).toMatchObject(want);
  });
});

describe('gathering over HTTP', () => {
  it('reads balances, sums delegations and keeps whole reward units on one chain', async () => {
    services.answer({
      [`${CORE}/cosmos/bank/v1beta1/balances/${ME}`]: {
        body: {
          balances: [
            { denom: 'umorv', amount: '5000000' },
            { denom: '', amount: '1' },
          ],
        },
      },
      [`${CORE}/cosmos/staking/v1beta1/delegations/${ME}`]: {
        body: {
          delegation_responses: [
            { balance: { denom: 'umorv', amount: '1000000' } },
            { balance: { denom: 'umorv', amount: '500000' } },
          ],
        },
      },
      [`${CORE}/cosmos/distribution/v1beta1/delegators/${ME}/rewards`]: {
        body: {
          total: [
            { denom: 'umorv', amount: '12.7' },
            { denom: 'uatom', amount: '0.999' },
          ],
        },
      },
    });
    expect((await p.readChainHoldings(core, ME, 'k')).holdings).toEqual([
      { denom: 'umorv', baseAmount: '5000000', decimals: 6, bucket: 'liquid', label: 'MORV', chain: 'MORV Core' },
      { denom: 'umorv', baseAmount: '1500000', decimals: 6, bucket: 'staked', label: 'MORV', chain: 'MORV Core' },
      { denom: 'umorv', baseAmount: '12', decimals: 6, bucket: 'claimable', label: 'MORV', chain: 'MORV Core' },
    ]);
  });

  it('keeps what one read gives when the others fail', async () => {
    services.answer({ [`${CORE}/cosmos/staking/v1beta1/delegations/${ME}`]: { status: 500, body: {} } });
    const got = await p.readChainHoldings(core, ME, 'k');
    expect([got.holdings.map((h) => h.bucket), got.reached]).toEqual([['liquid'], true]);
  });

  it('outside the shell reads chains and settled claims only, never Ethereum', async () => {
    const bridge = on('bridge', 7);
    services.answer({
      [`https://bridge.morv.example/native-vault/control-surface/${bridge}`]: {
        body: {
          control_surface: {
            Entries: [
              { Kind: 'cosmos_native_settled', SettledDenom: 'utia', SettledAmount: '3000000' },
              { Kind: 'eth', AssetDenom: 'ueth', UserVaultAddress: '0x' + '11'.repeat(20) },
            ],
          },
        },
      },
    });
    const got = await p.gatherHoldings(ME, '', false, 'k');
    expect(got.filter((h) => h.bucket === 'vault')).toEqual([
      { denom: 'utia', baseAmount: '3000000', decimals: 6, bucket: 'vault', label: 'TIA claim', chain: 'silver' },
    ]);
    expect(services.seen().filter((s) => /eth-|usdc/.test(s))).toEqual([]);
  });

  it('names every holding whose amount does not read and leaves it out, never reading it as an amount', async () => {
    const bridge = on('bridge', 7);
    const EVM = '0x' + '22'.repeat(20);
    services.answer({
      [`${CORE}/cosmos/bank/v1beta1/balances/${ME}`]: {
        body: {
          balances: [
            { denom: 'umorv', amount: '5000000' },
            { denom: 'uatom', amount: ' 12 ' },
          ],
        },
      },
      [`${CORE}/cosmos/staking/v1beta1/delegations/${ME}`]: {
        body: { delegation_responses: [{ balance: { denom: 'umorv', amount: '1e3' } }] },
      },
      [`${CORE}/cosmos/distribution/v1beta1/delegators/${ME}/rewards`]: {
        body: { total: [{ denom: 'umorv', amount: '-5' }] },
      },
      [`https://bridge.morv.example/native-vault/control-surface/${bridge}`]: {
        body: {
          control_surface: {
            Entries: [{ Kind: 'cosmos_native_settled', SettledDenom: 'utia', SettledAmount: '0x10' }],
          },
        },
      },
      [`https://bridge.morv.example/native-vault/eth-delegations/${EVM}`]: {
        body: {
          bonds: [
            { venue: 'lido', current_value_wei: '0xde0b6b3a7640000' },
            { venue: 'rp', current_value_wei: '16' },
          ],
        },
      },
    });
    const report = p.emptyReport();
    const got = await p.gatherHoldings(ME, EVM, false, 'k', report);
    // The other chains answer with the mock's defaults.
    expect(
      got.filter((h) => h.chain === 'MORV Core' || h.bucket !== 'liquid').map((h) => [h.label, h.baseAmount, h.chain]),
    ).toEqual([
      ['MORV', '5000000', 'MORV Core'],
      ['ETH · rp', '16', 'gold-eth'],
    ]);
    expect(report.unreadable).toEqual([
      'ATOM (liquid, MORV Core)',
      'MORV (staked & bonded, MORV Core)',
      'MORV (claimable rewards, MORV Core)',
      'ETH · lido (staked & bonded, gold-eth)',
      'TIA claim (vault custody, silver)',
    ]);
  });

  it('tells an account read nowhere from an empty one', async () => {
    // Every host closes the connection: nothing is known, which is not the same as nothing held.
    services.node.reply = () => ({ drop: true });
    const offline = p.emptyReport();
    expect(await p.gatherHoldings(ME, '', false, 'k', offline)).toEqual([]);
    expect(p.nothingRead(offline)).toBe(true);
    expect(offline.unreached).toEqual(expect.arrayContaining(['MORV Core', 'the host-vault service']));
    // One read that answers, even with an empty list, makes the rest a partial total that names what it misses.
    services.node.reply = (host, url) =>
      host === 'core.morv.example' && url.pathname.includes('/bank/')
        ? { status: 200, body: { balances: [] } }
        : { drop: true };
    const partial = p.emptyReport();
    expect(await p.gatherHoldings(ME, '', false, 'k2', partial)).toEqual([]);
    expect(p.nothingRead(partial)).toBe(false);
    expect(partial.unreached).not.toContain('MORV Core');
    expect(partial.unreached).toContain('the host-vault service');
  });

  it('gives nothing on a chain for an address that is not bech32', async () => {
    expect(await p.readChainHoldings(core, '0xnotbech32', 'k')).toEqual({ holdings: [], reached: true });
    expect(services.seen()).toEqual([]);
  });
});

describe('rows', () => {
  it('tells repeated holdings apart', () => {
    const h = holding('uatom', '1', 'liquid', 6, 'Hub');
    expect(p.rowKeys([h, h, { ...h, bucket: 'staked' }, h])).toEqual([
      'Hub:liquid:uatom:ATOM',
      'Hub:liquid:uatom:ATOM#1',
      'Hub:staked:uatom:ATOM',
      'Hub:liquid:uatom:ATOM#2',
    ]);
  });

  it('names the export after the start of the account', () => {
    expect(p.gainsCsvName(ME)).toBe(`realized-gains-${ME.slice(0, 12)}.csv`);
  });
});
