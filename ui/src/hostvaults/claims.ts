// What the host vaults page derives from the control surface: silver claims
// pooled per denomination, their progress to the gold floor, and the amount
// and address texts the cards show.
import { sumUnits } from '../chains/amounts';
import { denomMetadata } from '../chains/denoms';
import { formatUnits, UNREADABLE } from '../chains/format';
import type { ControlSurfaceEntry } from '../services/vaults';

const SETTLED = 'cosmos_native_settled';

export const HOST_DECIMALS: Readonly<Record<string, number>> = {
  ueth: 18,
  upol: 18,
  uinj: 18,
  upaxg: 18,
  uvask: 6,
  uatom: 6,
  ustrd: 6,
  uusdc: 6,
  uzeph: 12,
  uxmr: 10,
};

export const GOLD_FLOORS: Readonly<Record<string, string>> = {
  ueth: '10000000000000000',
  upol: '10000000000000000000',
  ubtc: '50000',
  uzeph: '1000000000000',
  uxmr: '10000000000',
};

export const denomDecimals = (denom: string): number => denomMetadata(denom)?.decimals ?? HOST_DECIMALS[denom] ?? 6;

export interface SilverClaim {
  denom: string;
  /** Null when an entry's amount does not read: the total is then unknown, not smaller. */
  totalBaseUnits: string | null;
  sources: string[];
  cosmosAddress: string;
  hostChain: string;
}

/** The source name inside an intake receipt ref, else the ref, "—" when empty. */
export function claimSourceLabel(ref: string | undefined): string {
  const m = /bridge-intake-(.*?)-opening-/.exec(ref ?? '');
  if (m) return m[1];
  return ref || '—';
}

export function aggregateSilverClaims(entries: readonly ControlSurfaceEntry[]): SilverClaim[] {
  const claims = new Map<string, SilverClaim>();
  for (const e of entries) {
    if (e.Kind !== SETTLED) continue;
    const denom = e.SettledDenom || e.AssetDenom;
    if (!denom) continue;
    let c = claims.get(denom);
    if (!c) {
      c = {
        denom,
        totalBaseUnits: '0',
        sources: [],
        cosmosAddress: e.CosmosAddress,
        hostChain: e.HostChainID || e.HostID || '',
      };
      claims.set(denom, c);
    }
    c.totalBaseUnits = sumUnits([c.totalBaseUnits, e.SettledAmount])?.toString() ?? null;
    const source = claimSourceLabel(e.SettledReceiptRef);
    if (source !== '—' && !c.sources.includes(source)) c.sources.push(source);
  }
  return [...claims.values()];
}

/** Settled ETH claims only (by SettledDenom), in wei; null when one of their amounts does not read. */
export function settledEthTotal(entries: readonly ControlSurfaceEntry[]): bigint | null {
  return sumUnits(entries.filter((e) => e.Kind === SETTLED && e.SettledDenom === 'ueth').map((e) => e.SettledAmount));
}

export const isRecordedVault = (e: ControlSurfaceEntry) => e.Kind !== SETTLED;

/** Percent of the floor reached (capped at 100) and whether it is reached. */
export function floorProgress(total: string | null, floor: string | undefined): { percent: number; reached: boolean } {
  if (!floor || total === null) return { percent: 0, reached: false };
  try {
    const t = BigInt(total);
    const f = BigInt(floor);
    if (f <= 0n) return { percent: 0, reached: false };
    const p = (t * 100n) / f;
    return { percent: Number(p > 100n ? 100n : p), reached: t >= f };
  } catch {
    return { percent: 0, reached: false };
  }
}

/** Base units as whole tokens: up to 8 fraction digits, trailing zeros dropped; missing is 0, and an amount that does not read is unreadable. */
export function formatDenomAmount(base: string | null | undefined, denom: string): string {
  if (base === undefined || base === '') return '0';
  if (base === null || !/^\d+$/.test(base)) return UNREADABLE;
  return formatUnits(base, denomDecimals(denom), { places: 8, group: false });
}

export const symbolOfDenom = (denom: string) => denom.replace(/^u/, '').toUpperCase() || '?';
