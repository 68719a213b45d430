// The Mine tab's fixed data and figures: payout assets, the pool's
// endpoints, and how hashrates, accounts and ages read.
import { shortenMiddle } from '../chains/format';
import { HOSTS, httpsOrigin } from '../config/hosts';

export interface PayoutOption {
  value: string;
  symbol: string;
  label: string;
}

export const PAYOUT_OPTIONS: readonly PayoutOption[] = [
  { value: 'native', symbol: 'ZEPH', label: 'ZEPH (native · no fee)' },
  { value: 'upaxg', symbol: 'PAXG', label: 'PAXG · gold' },
  { value: 'uusdc', symbol: 'USDC', label: 'USDC' },
  { value: 'ubtc', symbol: 'BTC', label: 'BTC' },
  { value: 'ueth', symbol: 'ETH', label: 'ETH' },
  { value: 'uatom', symbol: 'ATOM', label: 'ATOM' },
  { value: 'uinj', symbol: 'INJ', label: 'INJ' },
  { value: 'untrn', symbol: 'NTRN', label: 'NTRN' },
  { value: 'uosmo', symbol: 'OSMO', label: 'OSMO' },
  { value: 'upol', symbol: 'POL', label: 'POL' },
  { value: 'umorv', symbol: 'MORV', label: 'MORV' },
];

export const payoutOption = (value: string): PayoutOption =>
  PAYOUT_OPTIONS.find((o) => o.value === value) ?? PAYOUT_OPTIONS[0];

export const MINER_STRATUM_PORT = 3333;
export const MINER_STRATUM_ENDPOINT = `${HOSTS.mine_host}:${MINER_STRATUM_PORT}`;
export const MINE_API_BASE = httpsOrigin(HOSTS.mine_host);

/** Host and port of a "host:port" endpoint; the mine host and 3333 fill in what is missing. */
export function minerEndpoint(endpoint: string = MINER_STRATUM_ENDPOINT): { host: string; port: number } {
  const [host = '', port = ''] = endpoint.split(':');
  const n = Number.parseInt(port, 10);
  return { host: host || HOSTS.mine_host, port: Number.isFinite(n) ? n : MINER_STRATUM_PORT };
}

/** Worker threads for an effort level: the same for every level. */
export const minerThreads = (_effort: string): number => 2;

export function formatHashrate(hs: number | null | undefined): string {
  if (typeof hs !== 'number' || !(hs > 0)) return '—';
  if (hs >= 1_000_000) return `${(hs / 1_000_000).toFixed(2)} MH/s`;
  if (hs >= 1_000) return `${(hs / 1_000).toFixed(2)} kH/s`;
  return `${hs.toFixed(0)} H/s`;
}

/** "you" for the page's own account, else the account shortened when longer than 16. */
export function blockAccount(account: string, own: string): string {
  if (account === own) return 'you';
  return shortenMiddle(account, 10, 4, 16);
}

/** Whole seconds since tsSec as "{n}s/m/h/d ago". */
export function formatAge(tsSec: number, nowMs: number): string {
  const s = Math.max(0, Math.floor(nowMs / 1000 - tsSec));
  if (s < 60) return `${s}s ago`;
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86400) return `${Math.floor(s / 3600)}h ago`;
  return `${Math.floor(s / 86400)}d ago`;
}

export interface RedeemResult {
  redeemed_coin: number;
  asset: string;
  fee_bps?: number;
  note?: string;
}

export function redeemMessage(r: RedeemResult, coin: string): string {
  const fee = r.fee_bps ? ` (−${r.fee_bps / 100}% bridge fee)` : ' (no fee)';
  const note = r.note ? ` · ${r.note}` : '';
  return `Redeem requested: ${Number(r.redeemed_coin).toFixed(9)} ${coin.toUpperCase()} → ${r.asset}${fee}${note}`;
}
