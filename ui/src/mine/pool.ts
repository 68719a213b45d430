// The mining pool's JSON API: an account's status, redeeming its credit and
// saving its payout choice.
import { pathSegment } from '../native/http';
import { MINE_API_BASE, type RedeemResult } from './figures';

export interface MinerStatus {
  credit_coin: number;
  redeem_asset?: string;
  hashrate_hs: number;
  per_hash_rate_coin: number;
  accumulated_hashes: number;
  total_shares: number;
  pool_hashrate_hs: number;
  last_block: { height: number; account: string; ts: number } | null;
  coin: string;
  flagged: boolean;
}

async function send(path: string, init?: RequestInit): Promise<Response> {
  const res = await fetch(`${MINE_API_BASE}${path}`, init);
  if (!res.ok) throw new Error(String(res.status));
  return res;
}

const post = (body: unknown): RequestInit => ({
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify(body),
});

/** The account's status, or null on any failure. */
export async function fetchMinerStatus(account: string): Promise<MinerStatus | null> {
  try {
    const body = (await (await send(`/status/${pathSegment(account)}`)).json()) as MinerStatus | null;
    return body && typeof body === 'object' ? body : null;
  } catch {
    return null;
  }
}

export async function requestRedeem(account: string, asset: string): Promise<RedeemResult> {
  return (await (await send('/redeem', post({ account, asset }))).json()) as RedeemResult;
}

export async function savePayoutChoice(account: string, asset: string): Promise<void> {
  await send(`/prefs/${pathSegment(account)}`, post({ redeem_asset: asset }));
}
