// Balance and block-height reads of one account on one chain, shared by every
// screen that shows balances.
import { reencodeAddress } from './address';
import type { ChainRecord } from './registry';
import { cached } from '../native/cache';
import { fetchJson, joinUrl } from '../native/http';
import type { Coin } from '../native/chainReads';
import { at, readUnits } from '../native/json';

export type { Coin };

export interface BalancesState {
  address: string;
  loading: boolean;
  height?: number;
  /** The coins whose amounts read. */
  coins: Coin[];
  /** Denominations the node named with an amount that does not read. */
  unreadable?: string[];
  error?: string;
  unavailable?: string;
}

const BALANCE_TTL_MS = 12_000;
const HEIGHT_TTL_MS = 10_000;

/** Latest block height of a chain from its RPC /status, or undefined. */
export async function latestHeight(rpc: string, refreshKey: string): Promise<number | undefined> {
  try {
    return await cached(`height:${rpc}:${refreshKey}`, HEIGHT_TTL_MS, async () => {
      const body = await fetchJson(joinUrl(rpc, 'status'));
      const h = at(body, 'result', 'sync_info', 'latest_block_height');
      if (h === undefined || h === null || h === '') return undefined;
      const n = Number(h);
      return Number.isFinite(n) ? n : undefined;
    });
  } catch {
    return undefined;
  }
}

export interface BankBalances {
  coins: Coin[];
  unreadable: string[];
}

/** The coins of a balances reply (entries without a denomination left out), apart from the denominations whose amount does not read. */
export function readCoins(list: unknown): BankBalances {
  const out: BankBalances = { coins: [], unreadable: [] };
  for (const c of Array.isArray(list) ? list : []) {
    const denom = at(c, 'denom');
    if (typeof denom !== 'string' || !denom) continue;
    const amount = readUnits(at(c, 'amount'));
    if (amount === null) out.unreadable.push(denom);
    else out.coins.push({ denom, amount });
  }
  return out;
}

export function readBalances(rest: string, address: string, refreshKey: string): Promise<BankBalances> {
  return cached(`bank:${rest}:${address}:${refreshKey}`, BALANCE_TTL_MS, async () =>
    readCoins(at(await fetchJson(joinUrl(rest, `/cosmos/bank/v1beta1/balances/${address}`)), 'balances')),
  );
}

/** What the read starts from, before anything was fetched. */
export function initialBalances(chain: ChainRecord, address: string): BalancesState {
  const trimmed = address.trim();
  if (!trimmed) return { address: '', loading: false, coins: [] };
  let encoded: string;
  try {
    encoded = reencodeAddress(trimmed, chain.prefix);
  } catch {
    return { address: '', loading: false, coins: [], error: 'not a valid bech32 address' };
  }
  if (chain.queryMode !== 'rest-bank' || !chain.rest) {
    return { address: encoded, loading: false, coins: [], unavailable: chain.notes };
  }
  return { address: encoded, loading: true, coins: [] };
}

/** How long a chain's balance read may take before it ends in an error. */
export const BALANCES_ANSWER_MS = 20_000;
