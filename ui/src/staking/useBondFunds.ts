// Where the wallet's balances of a bond asset stand for the amount typed.
import { parseAmount } from '../chains/amounts';
import { SETUP_RESERVE_UNITS, type BondAsset } from '../services/bondAssets';
import {
  LIQUID_DIRECT_CHANNELS,
  bondReadiness,
  chooseSource,
  ibcVoucherDenom,
  isRoutable,
  largestSource,
  maxUnits,
} from '../liquid/sources';
import { useBondSources } from '../liquid/useSources';
import type { DirectLane } from './useDirectLane';

/** Where the balances stand for a bond of the amount typed. */
export function useBondFunds(
  asset: BondAsset,
  account: string,
  amountText: string,
  refresh: number,
  lane: DirectLane | null,
) {
  const { sources, loading, partial } = useBondSources(asset, account, refresh);
  const directChannel = LIQUID_DIRECT_CHANNELS[asset.hostId];
  const voucher = directChannel ? ibcVoucherDenom(directChannel, asset.denom) : undefined;
  const marked = sources.map((s) => ({ ...s, routable: isRoutable(s, voucher, lane !== null) }));
  const routable = marked.filter((s) => s.routable);
  const amountUnits = parseAmount(amountText, asset.decimals);
  const need = amountUnits !== undefined ? BigInt(amountUnits) + BigInt(SETUP_RESERVE_UNITS) : undefined;
  const largest = largestSource(routable);
  return {
    sources,
    loading,
    partial,
    voucher,
    routable,
    amountUnits,
    need,
    largest,
    max: maxUnits(largest),
    chosen: chooseSource(routable, need),
    readiness: bondReadiness(marked, need),
    total: sources.reduce((s, x) => s + BigInt(x.amount), 0n),
    routableTotal: routable.reduce((s, x) => s + BigInt(x.amount), 0n),
    chainsSpanned: new Set(sources.map((s) => s.chain.id)).size,
    /** Nothing was found and some read failed: what the wallet holds is not known, not zero. */
    unread: partial && !loading && sources.length === 0,
    laneWaiting: sources.some((s) => s.sourceChain === 'liquid' && s.denom === voucher) && !lane,
  };
}

export type BondFunds = ReturnType<typeof useBondFunds>;
