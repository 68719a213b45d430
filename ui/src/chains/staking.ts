// An account's delegations and pending rewards on one chain, and a chain's
// validator set, read through the shared cache.
import { cached } from '../native/cache';
import { bech32Decode } from '../native/encoding';
import { fetchJson, joinUrl } from '../native/http';
import { asObject, asText, readDecimal, readUnits } from '../native/json';
import type { Coin } from '../native/chainReads';
import type { ChainRecord } from './registry';

const asArray = (v: unknown): unknown[] | undefined => (Array.isArray(v) ? v : undefined);

export interface StakingRow {
  validator: string;
  staked: string;
  rewards: Coin[];
}

export interface StakingState {
  loading: boolean;
  totalStaked: string;
  totalRewards: Coin[];
  rows: StakingRow[];
  validatorsWithRewards: string[];
  hasRewards: boolean;
  rewardsUnavailable: boolean;
  error?: string;
}

export interface ValidatorRow {
  operator: string;
  moniker: string;
  /** Null when the node's figure does not read. */
  tokens: string | null;
  commission: number;
  jailed: boolean;
  bonded: boolean;
}

export interface ValidatorsState {
  loading: boolean;
  validators: ValidatorRow[];
  totalBonded: number;
  error?: string;
  unavailable?: string;
}

/** What a page hands to the stake dialog. */
export type StakeIntent =
  | { mode: 'delegate'; validator: string; moniker: string }
  | { mode: 'claim'; validators: string[]; rewards: Coin[] }
  | { mode: 'claim-yield'; pool: Coin[] };

export const EMPTY_STAKING: StakingState = {
  loading: false,
  totalStaked: '0',
  totalRewards: [],
  rows: [],
  validatorsWithRewards: [],
  hasRewards: false,
  rewardsUnavailable: false,
};

export const STAKING_TTL_MS = 12_000;
export const VALIDATORS_TTL_MS = 45_000;

const delegationsKey = (rest: string, address: string, refreshKey: string) =>
  `delegations:${rest}:${address}:${refreshKey}`;
/** Shared with the reward basket and the portfolio. */
export const rewardsKey = (rest: string, address: string, refreshKey: string) =>
  `rewards:${rest}:${address}:${refreshKey}`;
export const validatorsKey = (rest: string, refreshKey: string) => `validators:${rest}:${refreshKey}`;

/** The whole base units of a reward, which the node gives as a decimal ("12.7" → "12"), or null when it does not read. */
export function wholeUnits(value: unknown): string | null {
  const d = readDecimal(value);
  return d === null || d.startsWith('-') ? null : BigInt(d.split('.')[0]).toString();
}

/** Reward coins as whole base units, empty denoms and zero amounts dropped; null when an amount does not read. */
export function rewardCoins(list: unknown): Coin[] | null {
  const out: Coin[] = [];
  for (const c of asArray(list) ?? []) {
    const o = asObject(c);
    const denom = asText(o?.denom, '');
    if (!denom) continue;
    const amount = wholeUnits(o?.amount);
    if (amount === null) return null;
    if (amount !== '0') out.push({ denom, amount });
  }
  return out;
}

export const STAKING_UNREADABLE =
  'The node gave a delegation or reward amount that does not read, so no position is shown for this chain.';

/** Sums coins per denom, in first-seen order. */
export function sumCoins(lists: readonly Coin[][]): Coin[] {
  const totals = new Map<string, bigint>();
  for (const list of lists) for (const c of list) totals.set(c.denom, (totals.get(c.denom) ?? 0n) + BigInt(c.amount));
  return [...totals].map(([denom, amount]) => ({ denom, amount: amount.toString() }));
}

const byAmountDesc = (a: string, b: string) => {
  const d = BigInt(b) - BigInt(a);
  return d > 0n ? 1 : d < 0n ? -1 : 0;
};

/** The staking state from the delegations reply and the rewards reply (undefined when that read failed). */
export function stakingFrom(delegations: unknown, rewards: unknown | undefined): StakingState {
  const perValidator = new Map<string, Coin[]>();
  const withRewards: string[] = [];
  for (const entry of asArray(asObject(rewards)?.rewards) ?? []) {
    const o = asObject(entry);
    const validator = asText(o?.validator_address, '');
    if (!validator) continue;
    const coins = rewardCoins(o?.reward);
    if (coins === null) return { ...EMPTY_STAKING, error: STAKING_UNREADABLE };
    perValidator.set(validator, coins);
    if (coins.length) withRewards.push(validator);
  }
  const rows: StakingRow[] = [];
  for (const entry of asArray(asObject(delegations)?.delegation_responses) ?? []) {
    const o = asObject(entry);
    const validator = asText(asObject(o?.delegation)?.validator_address, '');
    if (!validator) continue;
    const staked = readUnits(asObject(o?.balance)?.amount);
    if (staked === null) return { ...EMPTY_STAKING, error: STAKING_UNREADABLE };
    rows.push({ validator, staked: BigInt(staked).toString(), rewards: perValidator.get(validator) ?? [] });
  }
  rows.sort((a, b) => byAmountDesc(a.staked, b.staked));
  const rewardsUnavailable = rewards === undefined;
  return {
    loading: false,
    totalStaked: rows.reduce((s, r) => s + BigInt(r.staked), 0n).toString(),
    totalRewards: sumCoins(withRewards.map((v) => perValidator.get(v) ?? [])),
    rows,
    validatorsWithRewards: withRewards,
    hasRewards: !rewardsUnavailable && withRewards.length > 0,
    rewardsUnavailable,
  };
}

/** The validator set from the validators reply: only this chain's 20-byte operators, largest first. */
export function validatorsFrom(
  chain: Pick<ChainRecord, 'prefix'>,
  reply: unknown,
): { validators: ValidatorRow[]; totalBonded: number } {
  const prefix = `${chain.prefix}valoper`;
  const validators: ValidatorRow[] = [];
  for (const entry of asArray(asObject(reply)?.validators) ?? []) {
    const o = asObject(entry);
    const operator = asText(o?.operator_address, '');
    try {
      const { prefix: p, data } = bech32Decode(operator);
      if (p !== prefix || data.length !== 20) continue;
    } catch {
      continue;
    }
    const rate = Number(asText(asObject(asObject(o?.commission)?.commission_rates)?.rate, ''));
    validators.push({
      operator,
      moniker: asText(asObject(o?.description)?.moniker, '').trim() || operator,
      tokens: readUnits(o?.tokens),
      commission: Number.isFinite(rate) ? rate : 0,
      jailed: o?.jailed === true,
      bonded: o?.status === 'BOND_STATUS_BONDED',
    });
  }
  // A figure that does not read sorts last and counts toward no total.
  validators.sort((a, b) =>
    a.tokens === null || b.tokens === null
      ? Number(a.tokens === null) - Number(b.tokens === null)
      : byAmountDesc(a.tokens, b.tokens),
  );
  const totalBonded = validators.filter((v) => v.bonded && v.tokens !== null).reduce((s, v) => s + Number(v.tokens), 0);
  return { validators, totalBonded };
}

/** The delegator's rewards reply, through the cache. */
export function readRewards(rest: string, address: string, refreshKey: string): Promise<unknown> {
  return cached(rewardsKey(rest, address, refreshKey), STAKING_TTL_MS, () =>
    fetchJson(joinUrl(rest, `cosmos/distribution/v1beta1/delegators/${address}/rewards`), ''),
  );
}

/** The delegator's delegations reply, through the cache; shared with the portfolio. */
export function readDelegations(rest: string, address: string, refreshKey: string): Promise<unknown> {
  return cached(delegationsKey(rest, address, refreshKey), STAKING_TTL_MS, () =>
    fetchJson(joinUrl(rest, `cosmos/staking/v1beta1/delegations/${address}`), ''),
  );
}
