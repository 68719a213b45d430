// The trading venues the Liquidity side adds to, and the pool-metrics read
// of the bridge service.
import { formatNumber } from '../chains/format';
import { bondAssetOrDefault, type BondAsset } from '../services/bondAssets';
import { BRIDGE_API_BASE } from '../services/bridge';
import type { LpLeg } from './intents';

export type VenueLeg = LpLeg;

export interface LiquidityVenue {
  id: string;
  label: string;
  poolId: string;
  hostAssetKey: string;
  accent: string;
  legs: readonly VenueLeg[];
}

const off = (symbol: string, decimals = 6): VenueLeg => ({ symbol, decimals, lpEnabled: false });

export const LIQUID_VENUES: readonly LiquidityVenue[] = [
  {
    id: 'osmosis-3492',
    label: 'OSMO 8-asset pool',
    poolId: '3492',
    hostAssetKey: 'osmo',
    accent: '#a45cff',
    legs: [
      {
        symbol: 'ATOM',
        decimals: 6,
        lpEnabled: true,
        assetDenom: 'uatom',
        coreForwardRouteId: 'cosmoshub-lp-route',
        venueDenom: 'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2',
        liquidDenom: 'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2',
        bondAssetKey: 'atom',
      },
      {
        symbol: 'OSMO',
        decimals: 6,
        lpEnabled: true,
        assetDenom: 'uosmo',
        coreForwardRouteId: 'osmosis-lp-route',
        venueDenom: 'uosmo',
        liquidDenom: 'ibc/BCBD1499D28E12D1718C285295820B6E4DADB0331906B318CEC97D074C8BDC76',
        bondAssetKey: 'osmo',
      },
      off('USDC'),
      off('axlWETH', 18),
      off('stATOM'),
      off('TIA'),
      off('stTIA'),
      {
        symbol: 'LAVA',
        decimals: 6,
        lpEnabled: true,
        assetDenom: 'ulava',
        coreForwardRouteId: 'lava-lp-route',
        venueDenom: 'ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378',
        bondAssetKey: 'lava',
      },
    ],
  },
];

export const venueHostAsset = (venue: LiquidityVenue): BondAsset => bondAssetOrDefault(venue.hostAssetKey);

export const BRIDGE_INTAKE_BASE = `${BRIDGE_API_BASE}/api/bridge/intake`;

export function poolMetricsUrl(poolId: string, venueAccount: string, base = BRIDGE_INTAKE_BASE): string {
  const url = `${base.replace(/\/+$/, '')}/venue-pool-metrics?pool=${encodeURIComponent(poolId)}`;
  return venueAccount ? `${url}&address=${encodeURIComponent(venueAccount)}` : url;
}

/** Dollars: "$0" for nothing, else 2 fraction digits from 100 up, 3 from 1, 4 from 0.01, else 6. */
export function formatUsd(value: unknown): string {
  const x = Number(value);
  if (!Number.isFinite(x) || x === 0) return '$0';
  const a = Math.abs(x);
  const digits = a >= 100 ? 2 : a >= 1 ? 3 : a >= 0.01 ? 4 : 6;
  return `$${formatNumber(x, { min: a >= 100 ? 2 : 0, max: digits })}`;
}

/** Amounts: at most 2 fraction digits from 1,000 up, 4 from 1, else 6. */
export function formatAmount(value: unknown): string {
  const x = Number(value);
  if (!Number.isFinite(x)) return '—';
  const a = Math.abs(x);
  return formatNumber(x, { max: a >= 1000 ? 2 : a >= 1 ? 4 : 6 });
}

/** "—" when absent, else a "+" for 0 and above, 2 decimals and "%". */
export function formatGap(value: unknown): string {
  if (value === undefined || value === null || value === '') return '—';
  const x = Number(value);
  if (!Number.isFinite(x)) return '—';
  return `${x >= 0 ? '+' : ''}${x.toFixed(2)}%`;
}

/** No colour inside the swap fee; green above it, amber below. */
export function gapColour(value: unknown, swapFeePct: number): string | undefined {
  if (value === undefined || value === null || value === '') return undefined;
  const x = Number(value);
  if (!Number.isFinite(x) || Math.abs(x) < swapFeePct) return undefined;
  return x > 0 ? '#6ee7b7' : '#f0b36a';
}
