// Everything one account holds that the wallet can see, valued in US dollars:
// bank balances, delegations and rewards on every readable chain, Ethereum
// delegations, the host-vault service's settled claims and vault balances,
// and the account's own ETH and USDC; then the tracked profit and loss of the
// cost-basis ledger at those values. Every read fails alone and quietly.
import { reencodeAddress } from '../chains/address';
import { sumUnits } from '../chains/amounts';
import { baseDenomOf, denomInfo, denomMetadata } from '../chains/denoms';
import { readBalances } from '../chains/balances';
import { CHAINS, type ChainRecord } from '../chains/registry';
import { readDelegations, readRewards, rewardCoins } from '../chains/staking';
import { cached } from '../native/cache';
import { ethAccountInfo } from '../native/commands';
import { fetchJson, pathSegment } from '../native/http';
import { asObject, at, readList, readUnits } from '../native/json';
import {
  CONTROL_SURFACE_ENTRY,
  NATIVE_VAULT_BASE,
  POLYGON_HOST,
  fetchEthDelegations,
  fetchEthUsdcBalance,
} from '../services/vaults';
import type { CostPosition } from '../valuation/costBasis';
import { unrealizedUsd } from '../valuation/costBasis';
import { within } from '../native/wait';
import { getUsdPrice, swapAssetOf, type PriceSource, type UsdPrice } from '../valuation/pricing';

export type Bucket = 'liquid' | 'staked' | 'vault' | 'claimable';
export const BUCKETS: readonly Bucket[] = ['liquid', 'staked', 'vault', 'claimable'];
export const BUCKET_LABELS: Readonly<Record<Bucket, string>> = {
  liquid: 'Liquid',
  staked: 'Staked & bonded',
  vault: 'Vault custody',
  claimable: 'Claimable rewards',
};

export interface Holding {
  /** Base denomination. */
  denom: string;
  /** Integer base units, decimal text. */
  baseAmount: string;
  decimals: number;
  bucket: Bucket;
  label: string;
  /** Where it is held, as shown to the user. */
  chain: string;
  /** Vault claims only. */
  provenance?: { routeId: string; receiptRef: string };
}

/** A holding as gathered: a null amount is one its source gave in a form that does not read, named in the report and counted nowhere. */
export type GatheredHolding = Omit<Holding, 'baseAmount'> & { baseAmount: string | null };

export type ValuedHolding = Holding & { amount: number; usd: number; priceSource: PriceSource };
export type UnpricedHolding = Holding & { amount: number };

export interface PortfolioTotals {
  byBucket: Record<Bucket, number>;
  totalUsd: number;
  /** Largest value first. */
  valued: ValuedHolding[];
  unpriceable: UnpricedHolding[];
}

const SERVICE_TTL_MS = 20_000;
const EIGHTEEN_DECIMALS: ReadonlySet<string> = new Set(['ueth', 'upol', 'uinj', 'upaxg']);

/** Decimals of a vault claim's denomination: its metadata's, else 18 for the EVM-side assets, else 6. */
export const vaultClaimDecimals = (denom: string): number =>
  denomMetadata(denom)?.decimals ?? (EIGHTEEN_DECIMALS.has(denom) ? 18 : 6);

const positive = (text: string | null | undefined): text is string =>
  typeof text === 'string' && /^\d+$/.test(text) && BigInt(text) > 0n;

/**
 * The holdings of the account on one chain (liquid balances, one staked
 * total, claimable rewards), and whether any of its reads answered (a chain
 * never asked counts as answered).
 */
export async function readChainHoldings(
  chain: ChainRecord,
  account: string,
  refreshKey: string,
): Promise<{ holdings: GatheredHolding[]; reached: boolean }> {
  if (chain.queryMode !== 'rest-bank' || !chain.rest) return { holdings: [], reached: true };
  let address: string;
  try {
    address = reencodeAddress(account, chain.prefix);
  } catch {
    return { holdings: [], reached: true };
  }
  const own = (denom: string, baseAmount: string | null, bucket: Bucket): GatheredHolding => {
    const info = denomInfo(chain, denom);
    return {
      denom: baseDenomOf(chain, denom),
      baseAmount,
      decimals: info.decimals,
      bucket,
      label: info.label,
      chain: chain.name,
    };
  };
  let failures = 0;
  const quiet = <T>(read: () => Promise<T[]>): Promise<T[]> => read().catch(() => (failures++, []));
  const [liquid, staked, claimable] = await Promise.all([
    quiet(async () => {
      const { coins, unreadable } = await readBalances(chain.rest, address, refreshKey);
      return [...coins.map((c) => own(c.denom, c.amount, 'liquid')), ...unreadable.map((d) => own(d, null, 'liquid'))];
    }),
    quiet(async () => {
      const list = at(await readDelegations(chain.rest, address, refreshKey), 'delegation_responses');
      const total = sumUnits((Array.isArray(list) ? list : []).map((d) => readUnits(at(d, 'balance', 'amount'))));
      return total === null
        ? [own(chain.denom, null, 'staked')]
        : total > 0n
          ? [own(chain.denom, total.toString(), 'staked')]
          : [];
    }),
    quiet(async () => {
      const coins = rewardCoins(at(await readRewards(chain.rest, address, refreshKey), 'total'));
      return coins === null
        ? [own(chain.denom, null, 'claimable')]
        : coins.map((c) => own(c.denom, c.amount, 'claimable'));
    }),
  ]);
  return { holdings: [...liquid, ...staked, ...claimable], reached: failures < 3 };
}

/** Ethereum delegations of the EVM address, each with a value, as staked ETH. */
async function ethDelegationHoldings(evm: string, refreshKey: string): Promise<GatheredHolding[]> {
  const { bonds } = await cached(`eth-deleg:${evm}:${refreshKey}`, SERVICE_TTL_MS, () => fetchEthDelegations(evm));
  return bonds
    .filter((b) => b.current_value_wei === null || positive(b.current_value_wei))
    .map((b) => ({
      denom: 'ueth',
      baseAmount: b.current_value_wei ?? null,
      decimals: 18,
      bucket: 'staked' as const,
      label: `ETH · ${b.venue}`,
      chain: 'gold-eth',
    }));
}

/** The host-vault service's entries for the account's bridge identity. */
async function controlSurfaceEntries(bridgeAddress: string, refreshKey: string) {
  const reply = await cached(`vault-cs:${bridgeAddress}:${refreshKey}`, SERVICE_TTL_MS, () =>
    fetchJson(`${NATIVE_VAULT_BASE}/control-surface/${pathSegment(bridgeAddress)}`),
  );
  return readList(at(reply, 'control_surface', 'Entries'), CONTROL_SURFACE_ENTRY);
}

type Entry = Awaited<ReturnType<typeof controlSurfaceEntries>>[number];

/** A settled claim as a vault holding, or undefined when it holds nothing. */
export function settledClaim(e: Entry): GatheredHolding | undefined {
  if (e.Kind !== 'cosmos_native_settled') return undefined;
  const denom = e.SettledDenom || e.AssetDenom;
  const amount = e.SettledAmount === null ? null : e.SettledAmount || '0';
  if (!denom || (amount !== null && !positive(amount))) return undefined;
  return {
    denom,
    baseAmount: amount,
    decimals: vaultClaimDecimals(denom),
    bucket: 'vault',
    label: `${denom.replace(/^u/, '').toUpperCase()} claim`,
    chain: 'silver',
    ...(e.SettledSourceRouteID || e.SettledReceiptRef
      ? { provenance: { routeId: e.SettledSourceRouteID, receiptRef: e.SettledReceiptRef } }
      : {}),
  };
}

/** The EVM balance of an address as one holding, or nothing. */
async function evmBalance(
  key: string,
  address: string,
  refreshKey: string,
  rpc: string | undefined,
  holding: Omit<Holding, 'baseAmount'>,
): Promise<Holding[]> {
  const info = await cached(`${key}:${address}:${refreshKey}`, SERVICE_TTL_MS, () => ethAccountInfo(address, rpc));
  const wei = String(asObject(info)?.balance_wei ?? '');
  return positive(wei) ? [{ ...holding, baseAmount: wei }] : [];
}

const quietly = (read: () => Promise<Holding[]>): Promise<Holding[]> => read().catch(() => []);

/** Host-vault holdings: settled claims everywhere, vault balances inside the shell only. */
async function vaultHoldings(account: string, native: boolean, refreshKey: string): Promise<GatheredHolding[]> {
  const bridgeAddress = reencodeAddress(account, 'bridge');
  const entries = await controlSurfaceEntries(bridgeAddress, refreshKey);
  const claims = entries.map(settledClaim).filter((h): h is GatheredHolding => h !== undefined);
  if (!native) return claims;
  const vaults = await Promise.all(
    entries
      .filter((e) => e.Kind !== 'cosmos_native_settled' && e.UserVaultAddress)
      .map((e) =>
        quietly(() => {
          if (e.AssetDenom === 'ueth') {
            return evmBalance('eth-acct', e.UserVaultAddress, refreshKey, undefined, {
              denom: 'ueth',
              decimals: 18,
              bucket: 'vault',
              label: 'ETH vault',
              chain: 'gold',
            });
          }
          if (e.AssetDenom === 'upol') {
            return evmBalance('pol-acct', e.UserVaultAddress, refreshKey, POLYGON_HOST.rpc, {
              denom: 'upol',
              decimals: 18,
              bucket: 'vault',
              label: 'POL vault',
              chain: 'gold',
            });
          }
          return Promise.resolve([]);
        }),
      ),
  );
  return [...claims, ...vaults.flat()];
}

/** The account's own ETH and USDC on Ethereum. */
async function evmHoldings(evm: string, refreshKey: string): Promise<GatheredHolding[]> {
  const [eth, usdc] = await Promise.allSettled([
    evmBalance('eth-acct', evm, refreshKey, undefined, {
      denom: 'ueth',
      decimals: 18,
      bucket: 'liquid',
      label: 'ETH',
      chain: 'evm',
    }),
    (async () => {
      const b = await cached(`usdc:${evm}:${refreshKey}`, SERVICE_TTL_MS, () => fetchEthUsdcBalance(evm));
      const units = b.balance_base_units;
      return units === null || positive(units)
        ? [{ denom: 'uusdc', baseAmount: units, decimals: 6, bucket: 'liquid' as const, label: 'USDC', chain: 'evm' }]
        : [];
    })(),
  ]);
  // Both reads failing is a source that cannot be reached; one alone leaves only its holding out.
  if (eth.status === 'rejected' && usdc.status === 'rejected') throw eth.reason;
  return [eth, usdc].flatMap((r): GatheredHolding[] => (r.status === 'fulfilled' ? r.value : []));
}

/** How long one source of holdings (a chain, a service) may take before the total goes on without it. */
export const HOLDINGS_ANSWER_MS = 20_000;

/** What one gathering could not read, so the total can say what it leaves out. */
export interface GatherReport {
  /** Sources that did not answer within HOLDINGS_ANSWER_MS. */
  unanswered: string[];
  /** Sources none of whose reads answered. */
  unreached: string[];
  /** How many sources were asked. */
  asked: number;
  /** Holdings whose amount came in a form that does not read, by name. */
  unreadable: string[];
}

export const emptyReport = (): GatherReport => ({ unanswered: [], unreached: [], asked: 0, unreadable: [] });

/** Every source asked failed or stayed silent: the total is unknown, not zero. */
export const nothingRead = (r: GatherReport): boolean =>
  r.asked > 0 && r.unanswered.length + r.unreached.length >= r.asked;

/**
 * Every holding the wallet can see for the account; outside the shell only
 * chain reads and settled claims. A source that has not answered within
 * HOLDINGS_ANSWER_MS, or could not be reached at all, counts as holding
 * nothing, and its name goes into `report`.
 */
export async function gatherHoldings(
  account: string,
  evm: string,
  native: boolean,
  refreshKey: string,
  report: GatherReport = emptyReport(),
): Promise<Holding[]> {
  const bounded = (name: string, read: () => Promise<GatheredHolding[]>) => {
    report.asked++;
    let late = false;
    const answer = read().catch(() => (late || report.unreached.push(name), []));
    return within(answer, HOLDINGS_ANSWER_MS, () => ((late = true), report.unanswered.push(name), []));
  };
  const chainRead = async (c: ChainRecord) => {
    const { holdings, reached } = await readChainHoldings(c, account, refreshKey);
    if (!reached) throw new Error(`cannot reach ${c.name}`);
    return holdings;
  };
  const parts = await Promise.all([
    ...CHAINS.filter((c) => c.queryMode === 'rest-bank' && c.rest).map((c) => bounded(c.name, () => chainRead(c))),
    evm ? bounded('Ethereum delegations', () => ethDelegationHoldings(evm, refreshKey)) : Promise.resolve([]),
    bounded('the host-vault service', () => vaultHoldings(account, native, refreshKey)),
    native && evm ? bounded('Ethereum balances', () => evmHoldings(evm, refreshKey)) : Promise.resolve([]),
  ]);
  const holdings: Holding[] = [];
  for (const h of parts.flat()) {
    if (h.baseAmount === null)
      report.unreadable.push(`${h.label} (${BUCKET_LABELS[h.bucket].toLowerCase()}, ${h.chain})`);
    else holdings.push({ ...h, baseAmount: h.baseAmount });
  }
  return holdings;
}

/** The holdings valued at one price per denomination; what has no price is kept apart and counts toward no total. */
export async function valueHoldings(
  holdings: readonly Holding[],
  price: (denom: string) => Promise<UsdPrice | null> = getUsdPrice,
): Promise<PortfolioTotals> {
  const denoms = [...new Set(holdings.map((h) => h.denom))];
  const prices = new Map(await Promise.all(denoms.map(async (d) => [d, await price(d).catch(() => null)] as const)));
  const byBucket: Record<Bucket, number> = { liquid: 0, staked: 0, vault: 0, claimable: 0 };
  let totalUsd = 0;
  const valued: ValuedHolding[] = [];
  const unpriceable: UnpricedHolding[] = [];
  for (const h of holdings) {
    const raw = Number(h.baseAmount) / 10 ** h.decimals;
    const amount = Number.isFinite(raw) ? raw : 0;
    if (!(amount > 0)) continue;
    const p = prices.get(h.denom);
    if (p && p.usd > 0) {
      const usd = amount * p.usd;
      byBucket[h.bucket] += usd;
      totalUsd += usd;
      valued.push({ ...h, amount, usd, priceSource: p.source });
    } else {
      unpriceable.push({ ...h, amount });
    }
  }
  valued.sort((a, b) => b.usd - a.usd);
  return { byBucket, totalUsd, valued, unpriceable };
}

/** US dollars per whole token of each valued denomination, from its first valued holding. */
export function unitPrices(valued: readonly ValuedHolding[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const h of valued) if (!out.has(h.denom) && h.amount > 0) out.set(h.denom, h.usd / h.amount);
  return out;
}

export interface TrackedPnl {
  /** Sum over priced open positions, or null when none is priced. */
  unrealizedUsd: number | null;
  /** Open positions left out of the unrealised figure because their denomination has no price now. */
  unpricedDenoms: string[];
  /** Sum of the realised gains, or null without any. */
  realizedUsd: number | null;
}

/**
 * Profit and loss of the ledger at current values. An open position whose
 * denomination has no price right now is left out of the unrealised figure
 * (and named), rather than counted as a loss of its whole cost.
 */
export function trackedPnl(
  positions: Iterable<CostPosition>,
  realizedUsd: number | null,
  totals: PortfolioTotals | null,
): TrackedPnl {
  let unrealized: number | null = null;
  const unpricedDenoms: string[] = [];
  if (totals) {
    const prices = unitPrices(totals.valued);
    for (const p of positions) {
      const price = prices.get(p.denom);
      if (unrealizedUsd(p, price ?? 0) === null) continue;
      if (price === undefined) {
        unpricedDenoms.push(p.denom);
        continue;
      }
      unrealized = (unrealized ?? 0) + (unrealizedUsd(p, price) as number);
    }
  }
  return {
    unrealizedUsd: unrealized,
    unpricedDenoms,
    realizedUsd,
  };
}

/** A denomination as a short symbol: the swap asset's, else without a leading "u", upper-cased. */
export const denomSymbol = (denom: string): string =>
  swapAssetOf(denom)?.symbol ?? denom.replace(/^u/, '').toUpperCase();

/** One identity per listed holding: chain, bucket, denomination and label, with "#1", "#2"… on repeats. */
export function rowKeys(holdings: readonly Pick<Holding, 'chain' | 'bucket' | 'denom' | 'label'>[]): string[] {
  const seen = new Map<string, number>();
  return holdings.map((h) => {
    const base = [h.chain ?? '', h.bucket ?? '', h.denom ?? '', h.label ?? ''].join(':');
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return n === 0 ? base : `${base}#${n}`;
  });
}

/** The download name of the realised-gains export. */
export const gainsCsvName = (account: string): string => `realized-gains-${account.slice(0, 12)}.csv`;
