// What one whole token of a denomination is worth in US dollars: a fixed
// cascade of sources, the maker's own chains first and the public market
// last, each answer kept for a minute in the page's read cache. Nothing here
// throws to its callers.
import { toBaseUnits } from '../chains/amounts';
import { OWN_DENOMS } from '../chains/denoms';
import { chainById } from '../chains/registry';
import { HOSTS, httpsOrigin } from '../config/hosts';
import { cached } from '../native/cache';
import { abciReplyBytes } from '../native/chainReads';
import { fetchJson } from '../native/http';
import { asObject, at, readPositiveNumber } from '../native/json';
import { firstStringField, stringField1Hex } from '../native/proto';
import { within } from '../native/wait';

export type PriceSource = 'mint' | 'static' | 'bridge' | 'oracle' | 'backup';

export interface UsdPrice {
  denom: string;
  /** US dollars per whole token; finite and above 0. */
  usd: number;
  source: PriceSource;
}

export interface SwapEstimate {
  payDenom: string;
  payAmount: number;
  targetDenom: string;
  payUsd: number;
  targetUsd: number;
  /** Target tokens per pay token. */
  rate: number;
  outAmount: number;
  priceSource: PriceSource;
  /** Always false: an estimate, never a settled quote. */
  finalizedByChain: false;
}

export const CORE_RPC = chainById('morv')!.rpc;
export const BRIDGE_PRICE_URL = `${httpsOrigin(HOSTS.bridge_host)}/api/bridge/intake/price`;
export const MARKET_PRICE_URL = `${httpsOrigin(HOSTS.price_api_host)}/api/v3/simple/price`;

export const STATIC_USD_PRICES: Readonly<Record<string, number>> = { uusdc: 1 };

/** The registry's own denominations have no market price, except the core token. */
export const UNPRICED_DENOMS: ReadonlySet<string> = new Set([...OWN_DENOMS].filter((d) => d !== 'umorv'));

export const MARKET_PRICE_IDS: Readonly<Record<string, string>> = {
  uatom: 'cosmos',
  uosmo: 'osmosis',
  untrn: 'neutron-3',
  uinj: 'injective-protocol',
  ueth: 'ethereum',
  upol: 'polygon-ecosystem-token',
  ubtc: 'bitcoin',
  upaxg: 'pax-gold',
  uusdc: 'usd-coin',
  ustrd: 'stride',
  utia: 'celestia',
  uakt: 'akash-network',
  uaxl: 'axelar',
  usol: 'solana',
  ulava: 'lava-network',
  udydx: 'dydx-chain',
  adydx: 'dydx-chain',
};

export interface SwapAsset {
  denom: string;
  symbol: string;
}

export const SWAP_ASSETS: readonly SwapAsset[] = (
  [
    ['uusdc', 'USDC'],
    ['uinj', 'INJ'],
    ['untrn', 'NTRN'],
    ['uatom', 'ATOM'],
    ['uosmo', 'OSMO'],
    ['ustrd', 'STRD'],
    ['utia', 'TIA'],
    ['ulava', 'LAVA'],
    ['uakt', 'AKT'],
    ['uaxl', 'AXL'],
    ['adydx', 'DYDX'],
    ['ueth', 'ETH'],
    ['upol', 'POL'],
    ['ubtc', 'BTC'],
    ['upaxg', 'PAXG'],
    ['umorv', 'MORV'],
    ['uzeph', 'ZEPH'],
  ] as const
).map(([denom, symbol]) => ({ denom, symbol }));

export const swapAssetOf = (denom: string): SwapAsset | undefined => SWAP_ASSETS.find((a) => a.denom === denom);

const PRICE_TTL_MS = 60_000;

/** A price above zero, read strictly ("0x10" or "1e3" is no price). */
const positive = readPositiveNumber;

/** How long one price source may take before the cascade goes on without it. */
export const PRICE_ANSWER_MS = 12_000;

/** A failed source is no answer, and so is one that has not answered within PRICE_ANSWER_MS. */
const quietly = (read: () => Promise<number | null>): Promise<number | null> =>
  within(read(), PRICE_ANSWER_MS, () => null).catch(() => null);

async function decimalQuery(path: string, dataHex: string): Promise<number | null> {
  const bytes = abciReplyBytes(await fetchJson(`${CORE_RPC}/abci_query?path=%22${path}%22&data=0x${dataHex}`));
  const text = bytes && firstStringField(bytes);
  return text === undefined ? null : positive(text);
}

/** The core token's mint backing ratio. */
export const fetchBackingRatio = () => quietly(() => decimalQuery('/morv.seller.v1.Query/BackingRatio', ''));

/** The core chain's oracle rate of a denomination. */
export const fetchOracleRate = (denom: string) =>
  quietly(() => decimalQuery('/morv.oracle.v1.Query/ExchangeRate', stringField1Hex(denom)));

/** The bridge service's live price of the denomination's symbol. */
export const fetchBridgePrice = (denom: string) =>
  quietly(async () => {
    const symbol = denom.replace(/^u/, '').toUpperCase();
    const reply = asObject(await fetchJson(`${BRIDGE_PRICE_URL}?source_asset=${encodeURIComponent(symbol)}`));
    if (reply?.status !== 'live') return null;
    const exact = reply.price_usd_exact;
    return positive(exact !== undefined && exact !== null ? exact : reply.price_usd);
  });

/** The public market price, for the denominations it knows only. */
export const fetchMarketPrice = (denom: string) =>
  quietly(async () => {
    const id = Object.prototype.hasOwnProperty.call(MARKET_PRICE_IDS, denom) ? MARKET_PRICE_IDS[denom] : undefined;
    if (!id) return null;
    const usd = at(await fetchJson(`${MARKET_PRICE_URL}?ids=${id}&vs_currencies=usd`), id, 'usd');
    return typeof usd === 'number' ? positive(usd) : null;
  });

const price = (denom: string, usd: number | null, source: PriceSource): UsdPrice | null =>
  usd === null ? null : { denom, usd, source };

/** The first answer of the cascade: mint ratio (core token only), fixed price, unpriced, bridge, oracle, market. */
export async function priceCascade(denom: string): Promise<UsdPrice | null> {
  if (denom === 'umorv') return price(denom, await fetchBackingRatio(), 'mint');
  if (Object.prototype.hasOwnProperty.call(STATIC_USD_PRICES, denom))
    return price(denom, STATIC_USD_PRICES[denom], 'static');
  if (UNPRICED_DENOMS.has(denom)) return null;
  const sources: [PriceSource, (d: string) => Promise<number | null>][] = [
    ['bridge', fetchBridgePrice],
    ['oracle', fetchOracleRate],
    ['backup', fetchMarketPrice],
  ];
  for (const [source, read] of sources) {
    const usd = await read(denom);
    if (usd !== null) return price(denom, usd, source);
  }
  return null;
}

/** The US-dollar price of one whole token, or null; cached a minute per denomination, null answers too. */
export function getUsdPrice(denom: string): Promise<UsdPrice | null> {
  return cached(`price:${denom}`, PRICE_TTL_MS, () => priceCascade(denom)).catch(() => null);
}

/** The sources an estimate names, most cautious first. */
const SOURCE_RANK: readonly PriceSource[] = ['backup', 'bridge', 'mint', 'oracle', 'static'];

/** What payAmount whole tokens of one denomination buy of another at current prices, or null. */
export async function estimateSwap(
  payDenom: string,
  payAmount: number,
  targetDenom: string,
): Promise<SwapEstimate | null> {
  try {
    const [pay, target] = await Promise.all([getUsdPrice(payDenom), getUsdPrice(targetDenom)]);
    if (!pay || !target || !(target.usd > 0)) return null;
    const rate = pay.usd / target.usd;
    return {
      payDenom,
      payAmount,
      targetDenom,
      payUsd: pay.usd,
      targetUsd: target.usd,
      rate,
      outAmount: payAmount * rate,
      priceSource: SOURCE_RANK.find((s) => s === pay.source || s === target.source) ?? 'oracle',
      finalizedByChain: false,
    };
  } catch {
    return null;
  }
}

/** The shortest decimal text that reads back as the number, without exponent: 1e-7 is 0.0000001. */
function plainDecimal(x: number): string {
  const m = /^(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$/.exec(String(x));
  if (!m) throw new Error('not a plain decimal');
  if (!m[3]) return m[2] ? `${m[1]}.${m[2]}` : m[1];
  const digits = m[1] + (m[2] ?? '');
  const point = m[1].length + Number(m[3]);
  if (point <= 0) return `0.${'0'.repeat(-point)}${digits}`;
  if (point >= digits.length) return digits + '0'.repeat(point - digits.length);
  return `${digits.slice(0, point)}.${digits.slice(point)}`;
}

/**
 * A minimum in whole tokens raised to whole base units; not finite or not
 * above 0 gives 0. The number is read as the decimal it is written as (0.1 is
 * one tenth, not the binary fraction's expansion), so a minimum of 0.1 with
 * 18 decimals is 10^17 base units.
 */
export function ceilToBaseUnits(minimum: number, decimals: number): bigint {
  if (!Number.isFinite(minimum) || minimum <= 0) return 0n;
  const [whole, fraction = ''] = plainDecimal(minimum).split('.');
  const units =
    BigInt(whole) * 10n ** BigInt(decimals) + BigInt(fraction.slice(0, decimals).padEnd(decimals, '0') || '0');
  return /[1-9]/.test(fraction.slice(decimals)) ? units + 1n : units;
}

/** Whether the typed amount reaches a minimum in whole tokens, in exact base units where the text allows. */
export function meetsMinimum(amount: string, minimum: number, decimals: number): boolean {
  try {
    return BigInt(toBaseUnits(amount.trim(), decimals)) >= ceilToBaseUnits(minimum, decimals);
  } catch {
    const n = Number(amount);
    return (Number.isNaN(n) ? 0 : n) >= minimum;
  }
}
