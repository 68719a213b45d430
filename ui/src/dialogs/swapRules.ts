// The swap dialog's rules without the screen: slippage and the minimum output,
// the capability words that say which route a pair takes, the choice of mode,
// and the check of an INJ quote before it is paid.
import { toBaseUnits } from '../chains/amounts';
import { formatNumber } from '../chains/format';
import { SERVICE_ADDRESSES } from '../config/deployment';
import { readStored, writeStored } from '../native/storage';
import { quoteTimeLeft } from '../pageshell/countdown';
import type { BridgeQuote } from '../services/bridge';
import type { SwapCapability } from '../services/vaults';
import type { SwapEstimate } from '../valuation/pricing';
import { SWAP_ASSETS } from '../valuation/pricing';

export const SLIPPAGE_KEY = 'wallet.swapSlippagePct';
const SLIPPAGE_PATTERN = /^\d+(\.\d+)?$/;

export const QUOTE_EXPIRED_TEXT =
  'That quote expired before it was sent — nothing was broadcast. Review again for a fresh one.';

export const GOLD_TARGETS: Readonly<Record<string, { asset: string; symbol: string; goldFloor: string }>> = {
  ueth: { asset: 'ETH', symbol: 'ETH', goldFloor: '0.01' },
  upol: { asset: 'POL', symbol: 'POL', goldFloor: '10' },
  uzeph: { asset: 'ZEPH', symbol: 'ZEPH', goldFloor: '1' },
};

export const PRICE_SOURCE_LABELS: Readonly<Record<string, string>> = {
  oracle: 'live oracle median',
  zidad: 'zidad price cascade',
  bridge: 'bridge price cascade',
  backup: 'market backup',
  static: 'stable anchor',
  mint: 'mint valuation · ARVI',
};

const DELIVERABLE_KINDS = new Set(['inventory_voucher', 'silver_claim']);
const COSMOS_SOURCE_FAMILIES = new Set(['cosmos_ibc', 'bridge_stack']);
const NON_GENERIC_PAY_DENOMS = new Set(['ueth', 'upol', 'uzeph', 'umorv', 'uvask']);

/** Basis points of a slippage percent text: 100 when it does not read, at most 5000. */
export function slippageBps(text: string): number {
  const t = text.trim();
  if (!SLIPPAGE_PATTERN.test(t)) return 100;
  const v = Number(t);
  if (!Number.isFinite(v) || v < 0) return 100;
  return Math.min(Math.round(v * 100), 5000);
}

export const readSlippagePct = (): string => {
  const s = readStored(SLIPPAGE_KEY, '1');
  return SLIPPAGE_PATTERN.test(s.trim()) ? s : '1';
};
export const storeSlippagePct = (text: string) => writeStored(SLIPPAGE_KEY, text);

/** The least the user accepts, in target base units; "0" means no floor. */
export function minOutputFor(
  estimate: Pick<SwapEstimate, 'outAmount'> | null | undefined,
  decimals: number,
  bps: number,
): string {
  if (!estimate || !(estimate.outAmount > 0) || bps >= 10000) return '0';
  const out = estimate.outAmount * (1 - bps / 10000);
  if (!(out > 0)) return '0';
  try {
    return toBaseUnits(out.toFixed(Math.min(decimals, 8)), decimals);
  } catch {
    return '0';
  }
}

export function formatQuoteNumber(x: number): string {
  if (!Number.isFinite(x)) return '—';
  if (x === 0) return '0';
  const digits = Math.abs(x) >= 1000 ? 2 : Math.abs(x) >= 1 ? 4 : 8;
  return formatNumber(x, { max: digits });
}

// Routes.

type Pair = SwapCapability['pairs'][number];

const deliveryOf = (cap: SwapCapability, pair: Pair) =>
  cap.detail[pair.target_asset]?.delivery || pair.output_delivery || '';

export function capabilityPair(cap: SwapCapability | undefined, pay: string, tgt: string): Pair | undefined {
  const norm = (s: string) => s.trim().toUpperCase();
  return cap?.pairs.find((p) => p.available && norm(p.source_asset) === pay && norm(p.target_asset) === tgt);
}

export function isGenericRoute(cap: SwapCapability, payDenom: string, pair: Pair): boolean {
  return (
    pair.available &&
    !NON_GENERIC_PAY_DENOMS.has(payDenom) &&
    COSMOS_SOURCE_FAMILIES.has(pair.source_family) &&
    DELIVERABLE_KINDS.has(deliveryOf(cap, pair))
  );
}

export function isDeliverableRoute(cap: SwapCapability, payDenom: string, pair: Pair): boolean {
  if (!pair.available) return false;
  const source = pair.source_asset.trim().toUpperCase();
  if (payDenom === 'ueth' || payDenom === 'upol') {
    return (
      source === (payDenom === 'ueth' ? 'ETH' : 'POL') &&
      pair.source_family === 'ethereum_erc20' &&
      DELIVERABLE_KINDS.has(deliveryOf(cap, pair))
    );
  }
  if (payDenom === 'uzeph')
    return source === 'ZEPH' && pair.source_family === 'monero_zephyr' && deliveryOf(cap, pair) === 'inventory_voucher';
  return isGenericRoute(cap, payDenom, pair);
}

export function deliverableTargets(cap: SwapCapability | undefined, payDenom: string, pay: string): Set<string> {
  if (!cap) return new Set();
  if (payDenom === 'umorv') {
    return new Set(
      Object.entries(cap.detail)
        .filter(([, d]) => d.deliverable && DELIVERABLE_KINDS.has(d.delivery))
        .map(([k]) => k),
    );
  }
  return new Set(
    cap.pairs
      .filter((p) => p.source_asset.trim().toUpperCase() === pay && isDeliverableRoute(cap, payDenom, p))
      .map((p) => p.target_asset.trim().toUpperCase()),
  );
}

export function payableSymbols(cap: SwapCapability | undefined): Set<string> {
  const out = new Set(['MORV']);
  if (!cap) return out;
  for (const a of SWAP_ASSETS) if (deliverableTargets(cap, a.denom, a.symbol).size > 0) out.add(a.symbol);
  return out;
}

export type SwapMode = 'inj' | 'core' | 'voucher' | 'eth-vault' | 'pol-vault' | 'zeph-vault' | 'quote';

export interface ModeInputs {
  native: boolean;
  canSign: boolean;
  account: string;
  hasBridgeChain: boolean;
  hasCoreChain: boolean;
  payDenom: string;
  tgtDenom: string;
  cap: SwapCapability | undefined;
}

const symbolOf = (denom: string) =>
  SWAP_ASSETS.find((a) => a.denom === denom)?.symbol ?? denom.replace(/^u/, '').toUpperCase();

/** Which route the dialog takes for a pair; the first match wins, "quote" when none. */
export function swapMode(m: ModeInputs): SwapMode {
  const { payDenom: p, tgtDenom: t, cap } = m;
  const [pay, tgt] = [symbolOf(p), symbolOf(t)];
  const pair = capabilityPair(cap, pay, tgt);
  const deliverable = !!cap && !!pair && isDeliverableRoute(cap, p, pair);
  const base = m.native && m.account !== '' && m.hasBridgeChain;
  const signing = base && m.canSign;
  const differ = p !== t;
  if (signing) {
    if (p === 'uinj' && (t === 'ueth' || t === 'upol') && deliverable) return 'inj';
    if (p === 'umorv' && m.hasCoreChain && t !== 'umorv' && deliverableTargets(cap, p, pay).has(tgt)) return 'core';
    if (differ && !!cap && !!pair && isGenericRoute(cap, p, pair) && t !== 'umorv' && t !== 'uvask') return 'voucher';
    const notTo = (...ds: string[]) => !ds.includes(t);
    if (p === 'ueth' && differ && deliverable && notTo('umorv', 'uvask', 'ueth', 'uzeph')) return 'eth-vault';
    if (p === 'upol' && differ && deliverable && notTo('umorv', 'uvask', 'upol', 'uzeph')) return 'pol-vault';
  }
  if (base && p === 'uzeph' && differ && deliverable && !['umorv', 'uvask', 'ueth', 'upol', 'uzeph'].includes(t))
    return 'zeph-vault';
  return 'quote';
}

// The INJ route.

/** The bridge chain account INJ payments for a silver claim must go to (a build setting). */
export const INJ_INTAKE_ADDRESS = SERVICE_ADDRESSES.bridge_pool_intake_address;
export const INJ_DENOM = 'uinj';

/** A quote the device will not pay; its text is shown as it is. */
export class QuoteRefusal extends Error {}

export interface InjPayment {
  payTo: string;
  memo: string;
  denom: string;
  amount: string;
}

/**
 * What a ready INJ quote asks the device to pay, checked against what the user
 * typed: the configured intake, INJ itself and exactly the typed amount.
 * Throws the refusal; nothing is signed then.
 */
export function checkInjQuote(quote: BridgeQuote, typedAmount: string): InjPayment {
  const payTo = quote.payment_instruction.send_to_address || quote.payment_instruction.bridge_intake_address;
  const memo = quote.payment_instruction.memo;
  const denom = quote.source_denom;
  const amount = quote.source_amount_base_units || quote.payment_instruction.amount_to_send_base_units;
  if (!payTo || !memo || !denom || !amount) throw new Error('quote missing intake/memo/amount');
  let typed = '';
  try {
    typed = toBaseUnits(typedAmount, 18);
  } catch {
    /* compared below */
  }
  if (payTo !== INJ_INTAKE_ADDRESS) {
    throw new QuoteRefusal(
      `The quote asks you to pay ${payTo}, which is not the Bridge pool's intake (${INJ_INTAKE_ADDRESS}). Nothing was signed.`,
    );
  }
  if (denom !== INJ_DENOM)
    throw new QuoteRefusal(`The quote asks for ${denom} instead of INJ (${INJ_DENOM}). Nothing was signed.`);
  if (amount !== typed) {
    throw new QuoteRefusal(
      `The quote asks for ${amount} base units of INJ, not the ${typedAmount.trim()} INJ you entered. Nothing was signed.`,
    );
  }
  return { payTo, memo, denom, amount };
}

/** The countdown text of a quote, '' when its expiry does not read, or null once it has expired. */
export function quoteCountdown(expiresAt: string, nowMs: number): string | null {
  const end = Date.parse(expiresAt);
  if (!Number.isFinite(end)) return '';
  return quoteTimeLeft(end, nowMs);
}

const INSTANT_SETTLE_SYMBOLS = new Set([
  'ATOM',
  'OSMO',
  'STRD',
  'NTRN',
  'INJ',
  'MORV',
  'VASK',
  'USDC',
  'TIA',
  'AKT',
  'DYDX',
  'SAGA',
]);

export function settleTimeText(symbol: string): string {
  const s = symbol.toUpperCase();
  if (INSTANT_SETTLE_SYMBOLS.has(s)) return 'Settles instantly — Cosmos delivery to your Bridge address.';
  if (s === 'ETH' || s === 'POL') return 'Settles after host-chain finality (~2–3 min).';
  if (s === 'ZEPH' || s === 'XMR') return 'Settles after ~10 confirmations (~20 min).';
  if (s === 'BTC') return 'Settles after ~2 confirmations (~20–30 min).';
  return 'Settlement time depends on the destination chain.';
}

/** Minutes until a host send unlocks: never 0. */
export const unlockMinutes = (blocks: number, seconds: number | undefined) =>
  Math.max(1, Math.round((seconds || blocks * 120) / 60));
