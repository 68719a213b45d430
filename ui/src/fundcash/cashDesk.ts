// Buying an asset with cash through the bridge service's funding desk: the
// local estimate of what a cash amount buys, the desk's quote and order calls,
// the texts that follow an order through its states, and the link to the
// no-account swap aggregator. The wallet never pays or signs anything here.
import { OWN_DENOMS } from '../chains/denoms';
import { parseAmount, toBaseUnits } from '../chains/amounts';
import { formatNumber, shortenMiddle, visibleControls } from '../chains/format';
import { HOSTS, httpsOrigin } from '../config/hosts';
import { cached } from '../native/cache';
import { fetchJson, pathSegment } from '../native/http';
import { asObject, at, readList, readRecord, type RecordOf } from '../native/json';
import { BRIDGE_API_BASE, type BridgeRoute } from '../services/bridge';
import { MARKET_PRICE_URL, SWAP_ASSETS, type SwapAsset } from '../valuation/pricing';

export const BRIDGE_FEE_BPS = 10;
export const DEFAULT_PEER_PREMIUM_BPS = 300;
export const DEFAULT_NETWORK_FEE_USD = 3;

export const FIAT_CURRENCIES = ['AUD', 'USD', 'EUR', 'GBP'] as const;
export const FIAT_SYMBOLS: Readonly<Record<string, string>> = { AUD: 'A$', USD: '$', EUR: '€', GBP: '£' };

/** Order states the desk can still move on from; a dispute ends only when the desk resolves it. */
export const OPEN_ORDER_STATES: ReadonlySet<string> = new Set([
  'pending',
  'depositing',
  'in_progress',
  'paid',
  'disputed',
]);
/** States after which the desk has nothing more to do with the order. */
export const SETTLED_ORDER_STATES: ReadonlySet<string> = new Set(['completed', 'canceled', 'resolved']);
export const ORDER_POLL_MS = 10_000;

const VENUE_NAMES: Readonly<Record<string, string>> = { hodlhodl: 'Hodl Hodl', peach: 'Peach', robosats: 'RoboSats' };
export const venueName = (id: string): string =>
  Object.prototype.hasOwnProperty.call(VENUE_NAMES, id) ? VENUE_NAMES[id] : id;

export const SWAP_LINK_ASSETS: readonly { symbol: string; ticker: string; network: string }[] = [
  'XMR',
  'BTC',
  'ETH',
  'LTC',
  'ATOM',
].map((symbol) => ({
  symbol,
  ticker: symbol.toLowerCase(),
  network: 'Mainnet',
}));

/** What cash can buy: the swap assets that are not the maker's own chains' tokens. */
export const CASH_TARGETS: readonly SwapAsset[] = SWAP_ASSETS.filter((a) => !OWN_DENOMS.has(a.denom));

/** The targets the manifest's routes from BTC reach (by symbol or denomination, any case); all of them when none matches. */
export function narrowTargets(targets: readonly SwapAsset[], routes: readonly BridgeRoute[]): SwapAsset[] {
  const reached = new Set(
    routes.filter((r) => r.source_asset.toUpperCase() === 'BTC').map((r) => r.target_asset.toUpperCase()),
  );
  const kept = targets.filter((a) => reached.has(a.symbol.toUpperCase()) || reached.has(a.denom.toUpperCase()));
  return kept.length ? kept : [...targets];
}

// The estimate.

export interface BreakdownLine {
  label: string;
  value: string;
  sub?: string;
  deduction?: boolean;
  emphasis?: boolean;
}

export interface CashEstimateInput {
  fiatAmount: number;
  fiatCurrency?: string;
  /** Units of the currency per US dollar; 1 for USD. */
  fiatPerUsd?: number;
  targetDenom: string;
  targetSymbol: string;
  btcSpotUsd: number;
  targetSpotUsd: number;
  peerPremiumBps?: number;
  networkFeeUsd?: number;
}

export interface CashEstimate {
  fiatCurrency: string;
  fiatAmount: number;
  fiatPerUsd: number;
  targetDenom: string;
  targetSymbol: string;
  btcSpotUsd: number;
  targetSpotUsd: number;
  peerPremiumBps: number;
  bridgeFeeBps: number;
  effectiveBtcPriceFiat: number;
  effectiveBtcPriceUsd: number;
  btcAmount: number;
  bridgeFeeTarget: number;
  networkFeeUsd: number;
  netTargetOut: number;
  netTargetUsd: number;
  lines: BreakdownLine[];
  live: false;
}

const en = (n: number, min: number, max: number) => formatNumber(n, { min, max });

/** The currency's symbol and the amount with two decimals, en-US grouping: "A$1,234.50". */
export const fiatText = (amount: number, currency: string): string =>
  `${FIAT_SYMBOLS[currency] ?? ''}${en(amount, 2, 2)}`;

/** An asset amount with as many decimals as its size needs; "0" for zero or a value that is not finite. */
export function assetText(amount: number): string {
  if (!Number.isFinite(amount) || amount === 0) return '0';
  const size = Math.abs(amount);
  return en(amount, 0, size >= 1000 ? 2 : size >= 1 ? 4 : size >= 0.001 ? 6 : 8);
}

const deliveryNetwork = (symbol: string) =>
  symbol === 'ETH' || symbol === 'PAXG' ? 'Ethereum' : symbol === 'POL' ? 'Polygon' : 'delivery';
const finitePositive = (x: unknown): x is number => typeof x === 'number' && Number.isFinite(x) && x > 0;

/** What the cash amount buys at spot prices and typical costs, or undefined when an input is missing. */
export function estimateCashFunding(input: CashEstimateInput): CashEstimate | undefined {
  const { fiatAmount: n, btcSpotUsd: b, targetSpotUsd: t, targetDenom, targetSymbol } = input;
  const fiatCurrency = input.fiatCurrency ?? 'USD';
  const f = input.fiatPerUsd ?? (fiatCurrency === 'USD' ? 1 : NaN);
  const p = input.peerPremiumBps ?? DEFAULT_PEER_PREMIUM_BPS;
  const w = input.networkFeeUsd ?? DEFAULT_NETWORK_FEE_USD;
  const v = BRIDGE_FEE_BPS;
  if (!finitePositive(n) || !finitePositive(b) || !finitePositive(t) || !finitePositive(f)) return undefined;

  const spot = b * f;
  const effective = spot * (1 + p / 10_000);
  const effectiveUsd = effective / f;
  const btcAmount = n / effective;
  const btcUsd = btcAmount * b;
  const gross = Math.max(0, btcUsd - w) / t;
  const fee = (gross * v) / 10_000;
  const net = Math.max(0, gross - fee);
  const netUsd = net * t;

  const money = (x: number) => fiatText(x, fiatCurrency);
  const percent = (bps: number) => en(bps / 100, 0, 2);
  const lines: BreakdownLine[] = [
    { label: 'You pay', value: `${money(n)} ${fiatCurrency}` },
    {
      label: 'Buy Bitcoin',
      value: `≈ ${en(btcAmount, 0, 8)} BTC`,
      sub: `at ~${money(effective)}/BTC · spot ${money(spot)} + ~${percent(p)}% peer premium (est.)`,
    },
    {
      label: 'Network fees',
      value: `− ${money(w * f)}`,
      sub:
        targetSymbol === 'BTC' ? 'Bitcoin network (est.)' : `Bitcoin + ${deliveryNetwork(targetSymbol)} network (est.)`,
      deduction: true,
    },
    {
      label: `Bridge conversion (${percent(v)}%)`,
      value: `− ${assetText(fee)} ${targetSymbol}`,
      sub: `BTC → ${targetSymbol}`,
      deduction: true,
    },
    {
      label: 'You receive',
      value: `≈ ${assetText(net)} ${targetSymbol}`,
      sub: `~${money(netUsd * f)}`,
      emphasis: true,
    },
  ];
  return {
    fiatCurrency,
    fiatAmount: n,
    fiatPerUsd: f,
    targetDenom,
    targetSymbol,
    btcSpotUsd: b,
    targetSpotUsd: t,
    peerPremiumBps: p,
    bridgeFeeBps: v,
    effectiveBtcPriceFiat: effective,
    effectiveBtcPriceUsd: effectiveUsd,
    btcAmount,
    bridgeFeeTarget: fee,
    networkFeeUsd: w,
    netTargetOut: net,
    netTargetUsd: netUsd,
    lines,
    live: false,
  };
}

/** The typed amount as a number when it is a positive plain decimal of at most two places (the one reader of typed amounts); "" reads as no amount. */
export function parseFiatAmount(text: string): number | undefined {
  const cents = parseAmount(text, 2);
  return cents === undefined ? undefined : Number(cents) / 100;
}

// The desk.

const LINE = { label: 'text', value: 'text', sub: 'text?', deduction: 'bool', emphasis: 'bool' } as const;
const QUOTE = {
  public_status: 'text?',
  quote_id: 'text',
  btc_intake_address: 'text',
  expires_at: 'text',
  orders_enabled: 'bool',
  offers_considered: 'text',
  btc_amount_exact: 'text',
  fiat_amount_exact: 'text',
  fiat_currency: 'text',
  message: 'text',
} as const;
const BEST_OFFER = { provider: 'text', fiat_methods: 'texts' } as const;
const ORDER = {
  order_id: 'text',
  contract_status: 'text?',
  guidance: 'text',
  contract_value_fiat: 'text',
  fiat_currency: 'text',
  message: 'text',
} as const;
const PAYMENT_METHOD = { name: 'text', details: 'text' } as const;

export type CashQuote = RecordOf<typeof QUOTE> & {
  breakdown: BreakdownLine[];
  best_offer: RecordOf<typeof BEST_OFFER>;
};
export type CashOrder = RecordOf<typeof ORDER> & { payment_method: RecordOf<typeof PAYMENT_METHOD> };

/** The members of a desk quote the page reads; a public_status that is not a text reads as missing. */
export function readCashQuote(value: unknown): CashQuote {
  const raw = asObject(value) ?? {};
  const breakdown = readList(raw.breakdown, LINE).map(({ sub, deduction, emphasis, ...rest }) => ({
    ...rest,
    ...(sub !== undefined ? { sub } : {}),
    ...(deduction ? { deduction } : {}),
    ...(emphasis ? { emphasis } : {}),
  }));
  return {
    ...readRecord(raw, QUOTE),
    public_status: typeof raw.public_status === 'string' ? raw.public_status : undefined,
    breakdown,
    best_offer: readRecord(raw.best_offer, BEST_OFFER),
  };
}

export function readCashOrder(value: unknown): CashOrder {
  const raw = asObject(value) ?? {};
  return {
    ...readRecord(raw, ORDER),
    contract_status: typeof raw.contract_status === 'string' ? raw.contract_status : undefined,
    payment_method: readRecord(raw.payment_method, PAYMENT_METHOD),
  };
}

export interface DeskReply {
  data: unknown;
  unreachable: boolean;
}

const hasTextStatus = (body: unknown) => typeof at(body, 'public_status') === 'string';

/** A JSON body, or undefined when the desk could not be read: no answer, no JSON, or a failure without a public_status. */
async function deskBody(res: Response): Promise<unknown> {
  let body: unknown;
  try {
    body = await res.json();
  } catch {
    return undefined;
  }
  return res.ok || hasTextStatus(body) ? body : undefined;
}

async function deskCall(path: string, init?: RequestInit, base = BRIDGE_API_BASE): Promise<unknown> {
  try {
    return await deskBody(await fetch(`${base}${path}`, init));
  } catch {
    return undefined;
  }
}

/** POSTs JSON to the desk; unreachable when nothing readable came back. */
export async function postFundingDesk(path: string, body?: object, base = BRIDGE_API_BASE): Promise<DeskReply> {
  const data = await deskCall(
    path,
    { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body ?? {}) },
    base,
  );
  return data === undefined ? { data: null, unreachable: true } : { data, unreachable: false };
}

const DESK = '/api/bridge/fund-with-cash';

export interface CashQuoteRequest {
  fiatCurrency: string;
  fiatAmount: number;
  targetSymbol: string;
  recipient: string;
}

export const requestCashQuote = (
  { fiatCurrency, fiatAmount, targetSymbol, recipient }: CashQuoteRequest,
  base = BRIDGE_API_BASE,
) =>
  postFundingDesk(
    `${DESK}/quote`,
    { fiat_currency: fiatCurrency, fiat_amount: String(fiatAmount), target_asset: targetSymbol, recipient },
    base,
  );

/**
 * A quote reply as what the page does with it: a ready quote for the amount
 * and currency asked; a message (the desk's own for a route it will not pay,
 * or why a ready quote is not for what was asked); neither when the desk
 * could not be read.
 */
export function readQuoteReply(
  reply: DeskReply,
  amount: number,
  currency: string,
): { quote?: CashQuote; message?: string } {
  if (reply.unreachable) return {};
  if (isCashQuoteReady(reply.data)) {
    const quote = readCashQuote(reply.data);
    const mismatch = quoteMismatch(quote, amount, currency);
    return mismatch ? { message: mismatch } : { quote };
  }
  if (hasTextStatus(reply.data))
    return { message: readCashQuote(reply.data).message || "This funding route isn't payable right now." };
  return {};
}

export function isCashQuoteReady(quote: unknown): boolean {
  const q = asObject(quote);
  return !!q && q.public_status === 'quote_ready_fund_with_cash' && !!q.quote_id && !!q.btc_intake_address;
}

export const placeCashOrder = (quoteId: string, base = BRIDGE_API_BASE) =>
  postFundingDesk(`${DESK}/order`, { quote_id: quoteId }, base);

/** The order as the desk has it now, or undefined when it could not be read. */
export function fetchCashOrder(orderId: string, base = BRIDGE_API_BASE): Promise<unknown> {
  const path = orderPath(orderId);
  return path ? deskCall(path, undefined, base) : Promise.resolve(undefined);
}

/** An order id that cannot be one path segment is never sent: the desk did not take that confirmation. */
export function confirmCashPaid(orderId: string, base = BRIDGE_API_BASE): Promise<DeskReply> {
  const path = orderPath(orderId, '/paid');
  return path ? postFundingDesk(path, {}, base) : Promise.resolve({ data: null, unreachable: false });
}

/** The desk's path of an order, or undefined for an id that cannot be one path segment ("." or ".."). */
function orderPath(orderId: string, tail = ''): string | undefined {
  try {
    return `${DESK}/order/${pathSegment(orderId)}${tail}`;
  } catch {
    return undefined;
  }
}

export function isCashOrder(order: unknown): boolean {
  const o = asObject(order);
  return !!o && !!o.order_id && typeof o.contract_status === 'string';
}

const namesOrder = (data: unknown) => {
  const id = at(data, 'order_id');
  return typeof id === 'string' && id !== '';
};

/**
 * The desk's answer as an order, or undefined when it is not one this page
 * can read: an order id as text (the one asked about, when one was) and a
 * state named above. An answer in any other state is not read as where the
 * order stands, whatever it says.
 */
export function readOrderReply(data: unknown, orderId?: string): CashOrder | undefined {
  if (!namesOrder(data)) return undefined;
  const order = readCashOrder(data);
  const state = order.contract_status ?? '';
  if (!OPEN_ORDER_STATES.has(state) && !SETTLED_ORDER_STATES.has(state)) return undefined;
  return orderId === undefined || order.order_id === orderId ? order : undefined;
}

const FIAT_RATE_URL = `${MARKET_PRICE_URL}?ids=bitcoin&vs_currencies=usd,eur,gbp,aud`;
const FIAT_RATE_TTL_MS = 300_000;

/** Units of the currency per US dollar, from the market's Bitcoin prices; undefined when unknown. */
export async function fetchFiatPerUsd(currency: string): Promise<number | undefined> {
  if (currency === 'USD') return 1;
  try {
    const body = await cached('onramp:btc-fiat', FIAT_RATE_TTL_MS, () =>
      fetchJson(FIAT_RATE_URL).catch(() => undefined),
    );
    const inFiat = at(body, 'bitcoin', currency.toLowerCase());
    const inUsd = at(body, 'bitcoin', 'usd');
    return finitePositive(inFiat) && finitePositive(inUsd) ? inFiat / inUsd : undefined;
  } catch {
    return undefined;
  }
}

// Following a quote and an order.

/** Milliseconds since the epoch of a quote's expiry, or undefined when it does not parse. */
export function quoteExpiry(quote: Pick<CashQuote, 'expires_at'>): number | undefined {
  const t = Date.parse(quote.expires_at);
  return Number.isFinite(t) ? t : undefined;
}

/** The line under the breakdown once a quote is bound. */
export function quoteNote(quote: CashQuote): string {
  const venue = quote.best_offer.provider ? venueName(quote.best_offer.provider) : '';
  const methods = quote.best_offer.fiat_methods.slice(0, 3);
  return `Live rate: best of ${quote.offers_considered || '…'} real peer offers${venue ? ` on ${venue}` : ''}${methods.length ? ` · pay via ${methods.join(', ')}` : ''}.`;
}

/** Why a ready quote cannot be ordered from the wallet. */
export function ordersOffText(quote: CashQuote): string {
  const provider = quote.best_offer.provider;
  if (provider && provider !== 'hodlhodl') {
    return `The cheapest offer right now is on ${venueName(provider)}, which doesn't support one-click ordering yet. Buy ${quote.btc_amount_exact} BTC there and send it to your quote's Bitcoin address, or continue again for a fresh quote that may land on an auto-order venue.`;
  }
  return 'Cash ordering is briefly offline — try again shortly. (Already holding Bitcoin? Pay it directly on the Bridge intake lane instead.)';
}

export const PLACE_UNREACHABLE =
  "Couldn't reach the funding desk, so this order was not confirmed. Don't pay anyone yet — try again in a moment, and get a fresh quote if this one has expired.";
export const PLACE_REFUSED = 'The venue refused this order — get a fresh quote and try again.';
export const PAID_UNREACHABLE =
  'Couldn\'t reach the funding desk, so the seller may not have been told you paid. Your cash is already sent — do NOT pay again. Check your connection and press "I\'ve paid the seller" once more; the status above keeps updating on its own.';
export const PAID_REFUSED =
  "The funding desk didn't accept that confirmation. Your cash is already sent — do NOT pay again; try confirming once more, and raise a dispute on the venue if the seller doesn't release.";

export const PLACE_UNREAD =
  "The funding desk's answer could not be read, so this order was not confirmed. Don't pay anyone yet — try again in a moment, and get a fresh quote if this one has expired.";
export const PAID_UNREAD =
  'The funding desk\'s answer could not be read, so the seller may not have been told you paid. Your cash is already sent — do NOT pay again. Press "I\'ve paid the seller" once more; the status above keeps updating on its own.';
export const ORDER_UNREAD_NOTE =
  "The funding desk's last answer about this order could not be read, so the status above is the last one it gave. It is asked again every 10 seconds.";

/**
 * The text a failed desk call about an order leaves on the page: the fixed
 * unreachable text; `unread` for an answer that names an order this page
 * cannot read; else the reply's own message or the fallback.
 */
export function deskFailureText(reply: DeskReply, unreachable: string, refused: string, unread = unreachable): string {
  if (reply.unreachable) return unreachable;
  if (namesOrder(reply.data)) return unread;
  const message = at(reply.data, 'message');
  return typeof message === 'string' && message ? message : refused;
}

const DISPUTE_NEXT =
  'The venue settles the dispute — quote this order id to its support if they ask. This updates automatically until it is resolved.';
const STATE_UNKNOWN =
  "The funding desk has not said where this order stands — don't pay anyone until it shows payment instructions here. This updates automatically.";

const STATE_WORDS: Readonly<Record<string, string>> = {
  pending: 'Waiting for escrow',
  depositing: 'Escrow being funded',
  in_progress: 'Escrow funded — pay the seller',
  paid: 'Paid — waiting for release',
  completed: 'Completed',
  canceled: 'Cancelled',
  resolved: 'Dispute resolved',
  disputed: 'Disputed',
};

/** An order's state in words ("Escrow funded — pay the seller"); one this page does not know is named as it came, its controls shown. */
export const orderStateWords = (status: string): string =>
  Object.prototype.hasOwnProperty.call(STATE_WORDS, status)
    ? STATE_WORDS[status]
    : status
      ? `Unknown (${visibleControls(status)})`
      : 'Tracking';

/** What the order box says for a state without payment instructions (undefined for "in_progress"): always what comes next. */
export function orderStateText(order: CashOrder, symbol: string): string | undefined {
  const status = order.contract_status ?? '';
  switch (status) {
    case 'pending':
    case 'depositing':
      return 'Waiting for the seller to fund escrow — do NOT pay yet. This updates automatically.';
    case 'paid':
      return `Waiting for the seller to release the Bitcoin. Once released it lands at the Bridge and your ${symbol} is delivered automatically.`;
    case 'completed':
      return `Bitcoin released to the Bridge — your ${symbol} is delivered after network confirmations.`;
    case 'disputed':
      return `${order.guidance || 'Order disputed.'} ${DISPUTE_NEXT}`;
    case 'canceled':
    case 'resolved':
      return order.guidance || `Order ${status}.`;
    case 'in_progress':
      return undefined;
    default:
      return STATE_UNKNOWN;
  }
}

/** A figure of the desk as cents when it is plain decimal text of at most two places, else null. */
function deskCents(text: string): bigint | null {
  if (!/^\d+(\.\d{1,2})?$/.test(text)) return null;
  return BigInt(toBaseUnits(text, 2));
}

/**
 * Why a desk quote is not for what was asked, or '' when it is: its amount
 * must be plain decimal text equal to the amount asked, in the currency asked.
 */
export function quoteMismatch(quote: CashQuote, amount: number, currency: string): string {
  const cents = deskCents(quote.fiat_amount_exact);
  if (cents !== null && cents === BigInt(Math.round(amount * 100)) && quote.fiat_currency === currency) return '';
  return `The funding desk quoted ${JSON.stringify(quote.fiat_amount_exact)} ${JSON.stringify(visibleControls(quote.fiat_currency))} for ${fiatText(amount, currency)} ${currency}, so that quote is not used and nothing was ordered. Continue again for a fresh quote.`;
}

/**
 * Why an order's figure does not match its quote, or '' when it does: the
 * order's amount (or the quote's, when the order names none) must be plain
 * decimal text equal to the quote's, in the quote's currency.
 */
export function orderMismatch(order: CashOrder, quote: CashQuote | null): string {
  const amount = order.contract_value_fiat || quote?.fiat_amount_exact || '';
  const fiat = order.fiat_currency || quote?.fiat_currency || '';
  const cents = deskCents(amount);
  const quoted = quote ? deskCents(quote.fiat_amount_exact) : cents;
  if (cents !== null && cents === quoted && (!quote || fiat === quote.fiat_currency)) return '';
  const was = quote ? ` for a quote of ${quote.fiat_amount_exact} ${visibleControls(quote.fiat_currency)}` : '';
  return `This order asks for ${JSON.stringify(visibleControls(amount))} ${JSON.stringify(visibleControls(fiat))}${was}, which is not what was quoted: do NOT pay it. Quote the order id to the venue's support, or get a fresh quote.`;
}

/** The warning above "I've paid the seller": the order's own amount and currency, else the quote's, else what was typed. */
export function payExactlyText(
  order: CashOrder,
  quote: CashQuote | null,
  amountText: string,
  currency: string,
): string {
  const amount = order.contract_value_fiat || quote?.fiat_amount_exact || amountText;
  const fiat = order.fiat_currency || quote?.fiat_currency || currency;
  return `Pay exactly ${amount} ${fiat} using these instructions, then confirm below. Never pay before this order shows escrow is funded (it is now).`;
}

// The no-account swap.

export interface SwapLinkInput {
  tickerTo: string;
  networkTo: string;
  address?: string;
  tickerFrom?: string;
  networkFrom?: string;
  amount?: string;
}

export const SWAP_AGGREGATOR_BASE = httpsOrigin(HOSTS.swap_aggregator_host);

/** The aggregator's no-account payment page for the swap. */
export function buildSwapLink({
  tickerTo,
  networkTo,
  address,
  tickerFrom,
  networkFrom,
  amount,
}: SwapLinkInput): string {
  const q = new URLSearchParams();
  q.set('ticker_to', tickerTo.toLowerCase());
  q.set('network_to', networkTo);
  if (address) q.set('address', address);
  if (tickerFrom) q.set('ticker_from', tickerFrom.toLowerCase());
  if (networkFrom) q.set('network_from', networkFrom);
  if (amount) q.set('amount', amount);
  q.set('best', 'Price');
  return `${SWAP_AGGREGATOR_BASE}/en/anonpay/?${q.toString()}`;
}

/** "Lands in your wallet: morv1abcde…uvwxyz", or the text for a swap without an address. */
export const landsInText = (address: string): string =>
  address
    ? `Lands in your wallet: ${shortenMiddle(address, 10, 6)}`
    : 'You set the receive address on the Trocador page.';
