// Where a bond or a liquidity deposit can come from: the holdings of one
// asset on the stack chains, which of them a deposit route can spend, and the
// small rules the bond and venue cards share. Plain functions, no rendering.
import { sha256 } from '@noble/hashes/sha256';
import { bytesToHex } from '@noble/hashes/utils';
import { canonicalIntegerString } from '../chains/amounts';
import { denomInfo } from '../chains/denoms';
import { feeAmount } from '../chains/fees';
import { shortenMiddle } from '../chains/format';
import { CHAINS, type ChainRecord } from '../chains/registry';
import type { Coin } from '../native/chainReads';
import { GAS_DEFAULTS } from '../native/gas';
import { readStored } from '../native/storage';
import { SETUP_RESERVE_UNITS, isValidatorAddress, type BondAsset } from '../services/bondAssets';
import { bridgeDepositAddress } from '../services/bridge';

export type ChainKey = 'core' | 'bridge' | 'zidad' | 'liquid';

export interface BondSource {
  chain: ChainRecord;
  /** As held, possibly an "ibc/" voucher. */
  denom: string;
  /** Base units, decimal text. */
  amount: string;
  sourceChain: ChainKey;
  ingressChain: ChainKey;
  /** IBC trace of a bridge voucher, empty otherwise. */
  tracePath: string;
}

const KEYS: Readonly<Record<string, ChainKey>> = {
  morv: 'core',
  'bridge-1': 'bridge',
  zidad: 'zidad',
  'liquid-1': 'liquid',
};

export const chainKeyOf = (chain: Pick<ChainRecord, 'id'>): ChainKey | undefined => KEYS[chain.id];

/** Where funds of a chain enter the liquid route: the chain itself, except the bridge, which enters through the core. */
export function ingressChainOf(chain: Pick<ChainRecord, 'id'>): ChainKey | undefined {
  const key = chainKeyOf(chain);
  return key === 'bridge' ? 'core' : key;
}

export const chainByKey = (key: string): ChainRecord | undefined => CHAINS.find((c) => chainKeyOf(c) === key);

/** The liquid chain's transfer channel to each host with a one-hop bond lane. */
export const LIQUID_DIRECT_CHANNELS: Readonly<Record<string, string>> = {
  'lava-mainnet-1': 'channel-17',
  'cosmoshub-4': 'channel-0',
  'axelar-dojo-1': 'channel-31',
};

/** The fee denomination of transactions signed on the liquid chain. */
export function liquidFeeDenom(): string {
  return chainByKey('liquid')?.feeTokens[0]?.denom ?? 'uvask';
}

const positive = (amount: unknown): string | null => {
  const t = canonicalIntegerString(amount);
  return t !== null && BigInt(t) > 0n ? t : null;
};

/** Holdings of the asset on one stack chain (the bridge chain is read separately). */
export function ownChainSources(
  chain: ChainRecord,
  coins: readonly Coin[],
  asset: Pick<BondAsset, 'label'>,
): BondSource[] {
  const key = chainKeyOf(chain);
  const ingress = ingressChainOf(chain);
  if (!key || !ingress || key === 'bridge') return [];
  const out: BondSource[] = [];
  for (const coin of coins) {
    const amount = positive(coin.amount);
    if (amount && denomInfo(chain, coin.denom).label === asset.label) {
      out.push({ chain, denom: coin.denom, amount, sourceChain: key, ingressChain: ingress, tracePath: '' });
    }
  }
  return out;
}

/** The fee a deposit from this source pays in its own denomination: 0 when the chain pays fees in another one. */
export function sourceFeeUnits(chain: ChainRecord, denom: string): bigint {
  const token = chain.feeTokens[0];
  if (!token) return 1n;
  if (token.denom !== denom) return 0n;
  try {
    return BigInt(feeAmount(chain, token, GAS_DEFAULTS.send));
  } catch {
    return 1n;
  }
}

/** A source covers a need when it holds strictly more than it. */
export const covers = (source: Pick<BondSource, 'amount'>, need: bigint): boolean => BigInt(source.amount) >= need + 1n;

export function sumOnChain(sources: readonly BondSource[], chainId: string, denom: string): bigint {
  return sources
    .filter((s) => s.chain.id === chainId && s.denom === denom)
    .reduce((sum, s) => sum + BigInt(s.amount), 0n);
}

/** "ibc/" and the upper-case SHA-256 of "transfer/{channel}/{denom}". */
export function ibcVoucherDenom(channel: string, denom: string): string {
  return `ibc/${bytesToHex(sha256(new TextEncoder().encode(`transfer/${channel}/${denom}`))).toUpperCase()}`;
}

/** A source a deposit route can spend: liquid holdings only as the direct lane's voucher, the rest where a deposit relay is configured. */
export function isRoutable(source: BondSource, liquidVoucher: string | undefined, laneReady: boolean): boolean {
  if (source.sourceChain === 'liquid')
    return laneReady && liquidVoucher !== undefined && source.denom === liquidVoucher;
  return bridgeDepositAddress(source.sourceChain) !== '';
}

/** The first of the largest sources. */
export function largestSource(sources: readonly BondSource[]): BondSource | undefined {
  let best: BondSource | undefined;
  for (const s of sources) if (!best || BigInt(s.amount) > BigInt(best.amount)) best = s;
  return best;
}

/**
 * The most a bond or deposit from the largest source may ask for: its amount
 * less the setup reserve and its fee, and less one more unit, because a
 * source must hold strictly more than the need to cover it. None when
 * nothing is left.
 */
export function maxUnits(largest: BondSource | undefined): bigint | undefined {
  if (!largest) return undefined;
  const max = BigInt(largest.amount) - BigInt(SETUP_RESERVE_UNITS) - sourceFeeUnits(largest.chain, largest.denom) - 1n;
  return max > 0n ? max : undefined;
}

/** Among the sources covering the need, the largest; equal amounts by chain id, or in list order. */
export function chooseSource(
  routable: readonly BondSource[],
  need: bigint | undefined,
  ties: 'chain id' | 'list order' = 'chain id',
): BondSource | undefined {
  if (need === undefined) return undefined;
  const fit = routable.filter((s) => covers(s, need));
  fit.sort((a, b) => {
    const d = BigInt(b.amount) - BigInt(a.amount);
    return d > 0n ? 1 : d < 0n ? -1 : ties === 'chain id' ? a.chain.id.localeCompare(b.chain.id) : 0;
  });
  return fit[0];
}

export interface Stranded {
  units: bigint;
  chainIds: string[];
}

export type Readiness =
  | { kind: 'no_balance' }
  | { kind: 'no_route'; stranded: Stranded }
  | { kind: 'ready' }
  | { kind: 'split'; largest: bigint; total: bigint; stranded: Stranded }
  | { kind: 'short'; total: bigint; stranded: Stranded };

export function bondReadiness(
  sources: readonly (BondSource & { routable: boolean })[],
  need: bigint | undefined,
): Readiness {
  const held = sources.filter((s) => positive(s.amount));
  if (!held.length) return { kind: 'no_balance' };
  const off = held.filter((s) => !s.routable);
  const stranded: Stranded = {
    units: off.reduce((sum, s) => sum + BigInt(s.amount), 0n),
    chainIds: [...new Set(off.map((s) => s.chain.id))].sort(),
  };
  const on = held.filter((s) => s.routable);
  if (!on.length) return { kind: 'no_route', stranded };
  if (need !== undefined && on.some((s) => covers(s, need))) return { kind: 'ready' };
  const total = on.reduce((sum, s) => sum + BigInt(s.amount), 0n);
  const largest = on.reduce((m, s) => (BigInt(s.amount) > m ? BigInt(s.amount) : m), 0n);
  if (need !== undefined && total >= need + 1n) return { kind: 'split', largest, total, stranded };
  return { kind: 'short', total, stranded };
}

/** Registry names of the chains (else their ids) joined by " and ". */
export const chainNames = (ids: readonly string[]): string =>
  ids.map((id) => CHAINS.find((c) => c.id === id)?.name || id).join(' and ');

/** The first 12 characters, "...", the last 8; empty for an empty text. */
export const shortRef = (text: string): string => (text ? shortenMiddle(text, 12, 8, 0, '...') : '');

/** The promise's outcome, or a failure with the text when it takes longer than ms. */
export function withTimeout<T>(promise: Promise<T>, ms: number, text: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(text)), ms);
    promise.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

/**
 * The validator a bond or a self-stake delegates to: the asset's configured
 * default; a stored choice (trimmed, with the validator prefix) only for an
 * asset without one. The native bond check requires the configured
 * validator, and a stored text must not redirect a delegation signed
 * without confirmation.
 */
export function stakeValidator(
  asset: Pick<BondAsset, 'defaultValidator' | 'validatorStorageKey' | 'validatorPrefix'>,
): string {
  if (asset.defaultValidator) return asset.defaultValidator;
  const stored = (readStored(asset.validatorStorageKey) ?? '').trim();
  return isValidatorAddress(asset, stored) ? stored : '';
}
