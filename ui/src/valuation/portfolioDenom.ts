// The display denomination the user picked on the Portfolio page, followed
// by every value the interface shows in portfolio terms, and the reference
// prices that convert US dollars into it.
import { formatNumber } from '../chains/format';
import { HOSTS, httpsOrigin } from '../config/hosts';
import { cached } from '../native/cache';
import { fetchJson } from '../native/http';
import { at } from '../native/json';
import { readStored } from '../native/storage';
import { within } from '../native/wait';
import { getUsdPrice, PRICE_ANSWER_MS } from './pricing';

export const DISPLAY_DENOMS = ['ETH', 'MORV', 'BTC', 'AUD', 'USD'] as const;
export type DisplayDenom = (typeof DISPLAY_DENOMS)[number];
export const DEFAULT_DISPLAY_DENOM: DisplayDenom = 'MORV';
export const PORTFOLIO_DENOM_KEY = 'portfolio.denom';
/** Window event whose detail is the newly chosen denomination. */
export const PORTFOLIO_DENOM_EVENT = 'portfolio-denom-change';

/** Written before a formatted value; MORV is written after it instead. */
export const DENOM_SIGNS: Readonly<Record<string, string>> = { USD: '$', AUD: 'A$', ETH: 'Ξ', BTC: '₿', MORV: '' };

export interface Pivots {
  ethUsd?: number;
  btcUsd?: number;
  morvUsd?: number;
  usdAud?: number;
}

/** The stored choice; anything missing or outside the list reads as MORV. */
export function storedPortfolioDenom(): DisplayDenom {
  const v = readStored(PORTFOLIO_DENOM_KEY);
  return (DISPLAY_DENOMS as readonly string[]).includes(v ?? '') ? (v as DisplayDenom) : DEFAULT_DISPLAY_DENOM;
}

const per = (usd: number, pivot: number | undefined) =>
  pivot === undefined || pivot === null || pivot === 0 ? null : usd / pivot;

/** A US-dollar value in the denomination, or null when its reference value is missing. */
export function fromUsd(usd: number, denom: string, ref: Pivots): number | null {
  switch (denom) {
    case 'USD':
      return usd;
    case 'ETH':
      return per(usd, ref.ethUsd);
    case 'BTC':
      return per(usd, ref.btcUsd);
    case 'MORV':
      return per(usd, ref.morvUsd);
    case 'AUD':
      return ref.usdAud === undefined || ref.usdAud === null || ref.usdAud === 0 ? null : usd * ref.usdAud;
    default:
      return null;
  }
}

/**
 * The value as display text in the denomination: "—" for none; otherwise
 * with the wallet's own grouping, the same in every web view.
 */
export function formatInDenom(
  value: number | null | undefined,
  denom: string,
  opts: { significant?: boolean } = {},
): string {
  if (value === null || value === undefined) return '—';
  const digits = {
    min: denom === 'USD' || denom === 'AUD' ? 2 : 0,
    max: denom === 'BTC' || denom === 'ETH' ? 6 : 2,
  };
  let text: string;
  if (Math.abs(value) >= 1e15) {
    // Beyond a thousand trillion the digits would only overflow their card.
    text = formatNumber(value, { scientific: true, max: 3 });
  } else if (opts.significant && value !== 0 && Math.abs(value) < 10 ** -digits.max * 10) {
    // A small amount (a fee) keeps its first significant digits instead of rounding to zero.
    text = formatNumber(value, { significant: 2 });
  } else {
    text = formatNumber(value, digits);
  }
  return denom === 'MORV' ? `${text} MORV` : `${DENOM_SIGNS[denom] ?? ''}${text}`;
}

const FX_TTL_MS = 300_000;
export const USD_AUD_URL = `${httpsOrigin(HOSTS.price_api_host)}/api/v3/simple/price?ids=usd-coin&vs_currencies=aud`;

/** The public market's AUD price of USD Coin, cached 5 minutes; a failed read is not kept. */
function usdAud(): Promise<number | undefined> {
  const read = cached('fx:usdaud', FX_TTL_MS, async () => {
    const aud = at(await fetchJson(USD_AUD_URL), 'usd-coin', 'aud');
    return typeof aud === 'number' && aud > 0 && Number.isFinite(aud) ? aud : null;
  });
  return within(read, PRICE_ANSWER_MS, () => null).then(
    (rate) => rate ?? undefined,
    () => undefined,
  );
}

/** The reference values of the display denominations, each absent when unknown; never rejects. */
export async function fetchPivots(): Promise<Pivots> {
  const [eth, btc, morv, aud] = await Promise.all([
    getUsdPrice('ueth'),
    getUsdPrice('ubtc'),
    getUsdPrice('umorv'),
    usdAud(),
  ]);
  const out: Pivots = {};
  if (eth) out.ethUsd = eth.usd;
  if (btc) out.btcUsd = btc.usd;
  if (morv) out.morvUsd = morv.usd;
  if (aud !== undefined) out.usdAud = aud;
  return out;
}
