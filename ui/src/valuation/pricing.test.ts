import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ceilToBaseUnits,
  estimateSwap,
  getUsdPrice,
  MARKET_PRICE_IDS,
  meetsMinimum,
  SWAP_ASSETS,
  swapAssetOf,
} from './pricing';
import { chainById } from '../chains/registry';
import { cacheForTests } from '../native/cache';
import { abciReply, ld } from '../../tests/unit/protobuf';
import { useServices, type MockReply } from '../../tests/unit/services';

const services = useServices();
const hex = (text: string) => [...new TextEncoder().encode(text)].map((b) => b.toString(16).padStart(2, '0')).join('');
const RATIO = 'https://core.morv.example/rpc/abci_query?path=%22/morv.seller.v1.Query/BackingRatio%22&data=0x';
const oracle = (denom: string) =>
  `https://core.morv.example/rpc/abci_query?path=%22/morv.oracle.v1.Query/ExchangeRate%22&data=0x0a${denom.length.toString(16).padStart(2, '0')}${hex(denom)}`;
const bridge = (symbol: string) => `https://bridge.morv.example/api/bridge/intake/price?source_asset=${symbol}`;
const market = (id: string) => `https://api.coingecko.com/api/v3/simple/price?ids=${id}&vs_currencies=usd`;
const decimal = (text: string): MockReply => ({ body: abciReply(ld(1, text)) });
const fail: MockReply = { status: 500, body: { message: 'down' } };
const get = (url: string) => `GET ${url}`;

const NOW = 1_750_000_000_000;
beforeEach(() => {
  cacheForTests.reset();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
});

describe('the price cascade', () => {
  const zidadUsdc = chainById('zidad')!.feeTokens[1].denom;
  it.each<[string, string, Record<string, MockReply>, unknown, string[]]>([
    ['USDC at its fixed price', 'uusdc', {}, { usd: 1, source: 'static' }, []],
    [
      'the core token at its backing ratio',
      'umorv',
      { [RATIO]: decimal('1.25') },
      { usd: 1.25, source: 'mint' },
      [RATIO],
    ],
    ['the core token with the ratio failing, asking nothing else', 'umorv', { [RATIO]: fail }, null, [RATIO]],
    ['the core token with a ratio of 0', 'umorv', { [RATIO]: decimal('0') }, null, [RATIO]],
    ['the zidad unit', 'ukelv', {}, null, []],
    ['the bridge unit', 'uvask', {}, null, []],
    ['the liquid unit', 'utolk', {}, null, []],
    ['a fee-token denomination of the registry', zidadUsdc, {}, null, []],
    [
      'a live bridge price',
      'uatom',
      { [bridge('ATOM')]: { body: { status: 'live', price_usd: '6.5' } } },
      { usd: 6.5, source: 'bridge' },
      [bridge('ATOM')],
    ],
    [
      'the exact bridge price before the rounded one',
      'uatom',
      { [bridge('ATOM')]: { body: { status: 'live', price_usd_exact: '6.512345', price_usd: 6.5 } } },
      { usd: 6.512345, source: 'bridge' },
      [bridge('ATOM')],
    ],
    [
      'a hex bridge price is no price, then the oracle',
      'uatom',
      {
        [bridge('ATOM')]: { body: { status: 'live', price_usd: '0x10' } },
        [oracle('uatom')]: decimal('6.4'),
      },
      { usd: 6.4, source: 'oracle' },
      [bridge('ATOM'), oracle('uatom')],
    ],
    [
      'a bridge price that is not live, then the oracle',
      'uatom',
      {
        [bridge('ATOM')]: { body: { status: 'stale', price_usd: 6.5 } },
        [oracle('uatom')]: decimal('6.4'),
      },
      { usd: 6.4, source: 'oracle' },
      [bridge('ATOM'), oracle('uatom')],
    ],
    [
      'an oracle code of 5, then the market',
      'uatom',
      {
        [bridge('ATOM')]: fail,
        [oracle('uatom')]: { body: abciReply(ld(1, '6.4'), 5) },
        [market('cosmos')]: { body: { cosmos: { usd: 6.3 } } },
      },
      { usd: 6.3, source: 'backup' },
      [bridge('ATOM'), oracle('uatom'), market('cosmos')],
    ],
    [
      'an empty oracle value, then the market',
      'adydx',
      {
        [bridge('ADYDX')]: { body: { status: 'live', price_usd: 0 } },
        [oracle('adydx')]: { body: { result: { response: { code: 0, value: '' } } } },
        [market('dydx-chain')]: { body: { 'dydx-chain': { usd: 0.6 } } },
      },
      { usd: 0.6, source: 'backup' },
      [bridge('ADYDX'), oracle('adydx'), market('dydx-chain')],
    ],
    [
      'every source failing in turn',
      'utia',
      {
        [bridge('TIA')]: { drop: true },
        [oracle('utia')]: { body: 'not json' },
        [market('celestia')]: { body: { celestia: { usd: '3.1' } } },
      },
      null,
      [bridge('TIA'), oracle('utia'), market('celestia')],
    ],
    [
      'a denomination the market does not know, asking it nothing',
      'ufoo',
      {
        [bridge('FOO')]: { body: { status: 'live', price_usd: 'n/a' } },
        [oracle('ufoo')]: { body: abciReply(ld(2, '1')) },
      },
      null,
      [bridge('FOO'), oracle('ufoo')],
    ],
  ])('%s', async (_name, denom, routes, want, asked) => {
    services.answer(routes);
    const got = await getUsdPrice(denom);
    expect(got).toEqual(want === null ? null : { denom, ...(want as object) });
    expect(services.seen()).toEqual(asked.map(get));
  });

  it('keeps an answer, null included, for a minute, and shares a load in flight', async () => {
    services.answer({
      [bridge('FOO')]: fail,
      [oracle('ufoo')]: fail,
      [bridge('ATOM')]: { body: { status: 'live', price_usd: 7 } },
    });
    const [a, b] = await Promise.all([getUsdPrice('uatom'), getUsdPrice('uatom')]);
    expect(a).toEqual(b);
    expect(await getUsdPrice('ufoo')).toBeNull();
    expect(services.seen()).toEqual([get(bridge('ATOM')), get(bridge('FOO')), get(oracle('ufoo'))]);

    vi.setSystemTime(Date.now() + 59_999);
    expect(await getUsdPrice('ufoo')).toBeNull();
    expect((await getUsdPrice('uatom'))?.usd).toBe(7);
    expect(services.seen()).toHaveLength(3);

    vi.setSystemTime(Date.now() + 1);
    services.node.requests.length = 0;
    services.answer({
      [bridge('FOO')]: { body: { status: 'live', price_usd: 2 } },
      [bridge('ATOM')]: { body: { status: 'live', price_usd: 8 } },
    });
    expect(await getUsdPrice('ufoo')).toEqual({ denom: 'ufoo', usd: 2, source: 'bridge' });
    expect((await getUsdPrice('uatom'))?.usd).toBe(8);
    expect(services.seen()).toEqual([get(bridge('FOO')), get(bridge('ATOM'))]);
  });

  it('knows the market ids and the swap assets', () => {
    expect(Object.keys(MARKET_PRICE_IDS)).toHaveLength(17);
    expect(SWAP_ASSETS.map((a) => a.symbol).join(' ')).toBe(
      'USDC INJ NTRN ATOM OSMO STRD TIA LAVA AKT AXL DYDX ETH POL BTC PAXG MORV ZEPH',
    );
    expect(swapAssetOf('adydx')).toEqual({ denom: 'adydx', symbol: 'DYDX' });
    expect(swapAssetOf('udydx')).toBeUndefined();
  });
});

describe('swap estimates', () => {
  it.each<[string, Record<string, MockReply>, string, string, unknown]>([
    [
      'one market price and one bridge price',
      {
        [bridge('ATOM')]: fail,
        [oracle('uatom')]: fail,
        [market('cosmos')]: { body: { cosmos: { usd: 8 } } },
        [bridge('OSMO')]: { body: { status: 'live', price_usd: 0.5 } },
      },
      'uatom',
      'uosmo',
      { payUsd: 8, targetUsd: 0.5, rate: 16, outAmount: 40, priceSource: 'backup' },
    ],
    [
      'the mint ratio and a fixed price',
      { [RATIO]: decimal('2') },
      'umorv',
      'uusdc',
      { payUsd: 2, targetUsd: 1, rate: 2, outAmount: 5, priceSource: 'mint' },
    ],
    [
      'an oracle price and a fixed price',
      { [bridge('TIA')]: fail, [oracle('utia')]: decimal('4') },
      'uusdc',
      'utia',
      { rate: 0.25, outAmount: 0.625, priceSource: 'oracle' },
    ],
  ])('2.5 at %s', async (_name, routes, pay, target, want) => {
    services.answer(routes);
    expect(await estimateSwap(pay, 2.5, target)).toMatchObject({
      payDenom: pay,
      payAmount: 2.5,
      targetDenom: target,
      finalizedByChain: false,
      ...(want as object),
    });
  });

  it('is null when either side is unpriced', async () => {
    expect(await estimateSwap('uusdc', 1, 'ukelv')).toBeNull();
    expect(await estimateSwap('ukelv', 1, 'uusdc')).toBeNull();
  });
});

describe('minimum amounts', () => {
  it.each<[number, number, bigint]>([
    [1.5, 6, 1_500_000n],
    [0.0000001, 6, 1n],
    [0.1, 18, 100_000_000_000_000_000n],
    [1.1e-17, 18, 11n],
    [1.23e-20, 18, 1n],
    [1e21, 0, 1_000_000_000_000_000_000_000n],
    [123.456, 2, 12_346n],
    [2, 0, 2n],
    [0, 6, 0n],
    [-1, 6, 0n],
    [Number.NaN, 6, 0n],
  ])('ceilToBaseUnits(%d, %d) is %d', (minimum, decimals, want) => {
    expect(ceilToBaseUnits(minimum, decimals)).toBe(want);
  });

  it.each<[string, number, number, boolean]>([
    ['1.5', 1.5, 6, true],
    ['1.4999999', 1.5, 7, false],
    [' 0.000001 ', 0.0000001, 6, true],
    ['0', 0.0000001, 6, false],
    ['1.0000001', 1, 6, true],
    ['0.9999999', 1, 6, false],
    ['abc', 0, 6, true],
    ['abc', 0.1, 6, false],
    ['5', 1e21, 6, false],
    ['0.1', 0.1, 18, true],
    ['0.099999999999999999', 0.1, 18, false],
    ['1.23', 1.2, 1, true],
  ])('meetsMinimum(%j, %d, %d) is %s', (amount, minimum, decimals, want) => {
    expect(meetsMinimum(amount, minimum, decimals)).toBe(want);
  });
});
