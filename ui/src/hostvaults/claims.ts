// What the host vaults page derives from the control surface: silver claims
// pooled per denomination, their progress to the gold floor, and the amount
// and address texts the cards show.
import { denomMetadata } from '../chains/denoms';
import { formatUnits } from '../chains/format';
import type { ControlSurfaceEntry } from '../services/vaults';

const SETTLED = 'cosmos_native_settled';

export const HOST_DECIMALS: Readonly<Record<string, number>> = {
  ueth: 18, upol: 18, uinj: 18, upaxg: 18, uvask: 6, uatom: 6, ustrd: 6, uusdc: 6, uzeph: 12, uxmr: 10,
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
  totalBaseUnits: string;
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

const bigOf = (text: string | undefined): bigint | undefined => {
  if (text === undefined || text === '') return 0n;
  return /^\d+$/.test(text) ? BigInt(text) : undefined;
};

export function aggregateSilverClaims(entries: readonly ControlSurfaceEntry[]): SilverClaim[] {
  const claims = new Map<string, SilverClaim>();
  for (const e of entries) {
    if (e.Kind !== SETTLED) continue;
    const denom = e.SettledDenom || e.AssetDenom;
    if (!denom) continue;
    let c = claims.get(denom);
    if (!c) {
      c = { denom, totalBaseUnits: '0', sources: [], cosmosAddress: e.CosmosAddress, hostChain: e.HostChainID || e.HostID || '' };
      claims.set(denom, c);
    }
    const amount = bigOf(e.SettledAmount);
    if (amount !== undefined) c.totalBaseUnits = (BigInt(c.totalBaseUnits) + amount).toString();
    const source = claimSourceLabel(e.SettledReceiptRef);
    if (source !== '—' && !c.sources.includes(source)) c.sources.push(source);
  }
  return [...claims.values()];
}

/** Settled ETH claims only (by SettledDenom), in wei. */
export function settledEthTotal(entries: readonly ControlSurfaceEntry[]): bigint {
  let sum = 0n;
  for (const e of entries) if (e.Kind === SETTLED && e.SettledDenom === 'ueth') sum += bigOf(e.SettledAmount) ?? 0n;
  return sum;
}

export const isRecordedVault = (e: ControlSurfaceEntry) => e.Kind !== SETTLED;

/** Percent of the floor reached (capped at 100) and whether it is reached. */
export function floorProgress(total: string, floor: string | undefined): { percent: number; reached: boolean } {
  if (!floor) return { percent: 0, reached: false };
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

/** Base units as whole tokens: up to 8 fraction digits, trailing zeros dropped. */
export function formatDenomAmount(base: string | undefined, denom: string): string {
  const t = (base ?? '').trim();
  if (t === '') return '0';
  if (!/^\d+$/.test(t)) return t;
  return formatUnits(t, denomDecimals(denom), { places: 8, group: false });
}

export const symbolOfDenom = (denom: string) => denom.replace(/^u/, '').toUpperCase() || '?';
