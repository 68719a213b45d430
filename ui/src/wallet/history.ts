// Transaction history of one account on one chain: bank sends and the core
// chain's swaps from the node's transaction index, and for the bridge chain
// the swap deliveries its service reports.
import { CHAINS, type ChainRecord } from '../chains/registry';
import { joinUrl, pathSegment } from '../native/http';
import { asObject, asText, type JsonObject } from '../native/json';

export type Direction = 'in' | 'out' | 'self';

export interface HistoryEntry {
  hash: string;
  height: number;
  timestamp?: string;
  success: boolean;
  direction: Direction;
  counterparty: string;
  denom: string;
  amount: string;
  kind: 'send' | 'swap' | 'delivery';
  targetAsset?: string;
}

export interface HistoryState {
  loading: boolean;
  rows: HistoryEntry[];
  error?: string;
  unsupported?: boolean;
}

export const MSG_SEND = '/cosmos.bank.v1beta1.MsgSend';
export const MSG_SWAP = '/morv.swap.v1.MsgSwapToBridge';
export const HISTORY_LIMIT = 40;
export const HISTORY_TTL_MS = 20_000;
const PAGE = 'order_by=ORDER_BY_DESC&pagination.limit=25';

export const HISTORY_CHAINS: readonly ChainRecord[] = CHAINS.filter((c) => c.queryMode === 'rest-bank');

/**
 * The node's transactions matching a query, newest first, 25 at most. Nodes
 * differ in the parameter name: "query" is tried first, then "events".
 */
export async function queryTxs(rest: string, query: string): Promise<unknown[]> {
  const route = joinUrl(rest, '/cosmos/tx/v1beta1/txs');
  let last: unknown = new Error('no answer');
  for (const name of ['query', 'events']) {
    try {
      const res = await fetch(`${route}?${name}=${encodeURIComponent(query)}&${PAGE}`);
      let body: JsonObject;
      try {
        body = asObject(await res.json()) ?? {};
      } catch {
        body = {};
      }
      if (res.ok && Array.isArray(body.tx_responses)) return body.tx_responses;
      const message = typeof body.message === 'string' && body.message ? body.message : String(res.status);
      last = new Error(message);
    } catch (e) {
      last = e;
    }
  }
  throw last;
}

/** The line a transaction gives for an address, or undefined when it is not shown. */
export function historyRowOf(response: unknown, address: string): HistoryEntry | undefined {
  const r = asObject(response);
  if (!r) return undefined;
  const height = Number(r.height ?? 0);
  const code = Number(r.code ?? 0);
  const common = {
    hash: asText(r.txhash),
    height: Number.isFinite(height) ? height : 0,
    timestamp: typeof r.timestamp === 'string' && r.timestamp ? r.timestamp : undefined,
    success: code === 0,
  };
  const list = asObject(asObject(r.tx)?.body)?.messages;
  const messages = Array.isArray(list) ? list.map(asObject).filter((m): m is JsonObject => m !== undefined) : [];

  const send = messages.find(
    (m) => m['@type'] === MSG_SEND && (m.from_address === address || m.to_address === address),
  );
  if (send) {
    const from = asText(send.from_address);
    const to = asText(send.to_address);
    const direction: Direction = from === address && to === address ? 'self' : from === address ? 'out' : 'in';
    const coins = Array.isArray(send.amount) ? send.amount : [];
    const first = asObject(coins[0]);
    return {
      ...common,
      direction,
      counterparty: direction === 'out' ? to : from,
      denom: first ? asText(first.denom) : '',
      amount: first ? asText(first.amount) || '0' : '0',
      kind: 'send',
    };
  }

  const swap = messages.find((m) => m['@type'] === MSG_SWAP && m.creator === address);
  if (swap) {
    return {
      ...common,
      direction: 'out',
      counterparty: asText(swap.recipient),
      denom: 'umorv',
      amount: asText(swap.source_amount) || '0',
      kind: 'swap',
      targetAsset: asText(swap.target_asset).toUpperCase(),
    };
  }
  return undefined;
}

/** Sent then received lines, one per hash, highest block first, at most 40. */
export function mergeHistory(sent: unknown[], received: unknown[], address: string): HistoryEntry[] {
  const seen = new Set<string>();
  const rows: HistoryEntry[] = [];
  for (const response of [...sent, ...received]) {
    const row = historyRowOf(response, address);
    if (!row || !row.hash || seen.has(row.hash)) continue;
    seen.add(row.hash);
    rows.push(row);
  }
  // Array.prototype.sort is stable: equal heights keep the order above.
  return rows.sort((a, b) => b.height - a.height).slice(0, HISTORY_LIMIT);
}

/** What a history read is for: the chain's read facts, the address and the refresh key. */
export const historyKey = (chain: ChainRecord, address: string, refreshKey: string) =>
  [
    chain.queryMode,
    chain.rest,
    chain.noTxHistory ? '1' : '',
    chain.deliveryHistory ? '1' : '',
    address,
    refreshKey,
  ].join('\n');

/** The bridge service's delivery list of an address, on the REST base's origin. */
export function swapDeliveriesUrl(chain: Pick<ChainRecord, 'rest'>, address: string): string | undefined {
  if (!chain.rest || !address) return undefined;
  let origin: string;
  try {
    origin = new URL(chain.rest).origin;
  } catch {
    return undefined;
  }
  try {
    return `${origin}/user-swap-history/${pathSegment(address)}`;
  } catch {
    return undefined;
  }
}

/** One delivery record as a line, or undefined without a hash. */
export function deliveryRowOf(record: unknown): HistoryEntry | undefined {
  const r = asObject(record);
  if (!r) return undefined;
  const hash = asText(r.tx_hash);
  if (!hash) return undefined;
  const at = Number(r.delivered_at ?? 0);
  let timestamp: string | undefined;
  if (Number.isFinite(at) && at > 0) {
    const date = new Date(at * 1000);
    if (!Number.isNaN(date.getTime())) timestamp = date.toISOString().replace('.000Z', 'Z');
  }
  const status = r.status === undefined || r.status === null ? 'delivered' : asText(r.status);
  return {
    hash,
    height: 0,
    timestamp,
    success: status === 'delivered',
    direction: 'in',
    counterparty: '',
    denom: asText(r.denom),
    amount: asText(r.amount_base) || '0',
    kind: 'delivery',
    targetAsset: asText(r.target_asset).toUpperCase(),
  };
}

const timeOf = (row: HistoryEntry): number | undefined => {
  const t = row.timestamp ? Date.parse(row.timestamp) : NaN;
  return Number.isNaN(t) ? undefined : t;
};

/**
 * Deliveries newest first, at most 40. Deliveries without a time come after
 * every timed one, in the order the service listed them, so the list is the
 * same on every read of the same answer.
 */
export function sortDeliveries(rows: HistoryEntry[]): HistoryEntry[] {
  return rows
    .slice()
    .sort((a, b) => {
      const ta = timeOf(a);
      const tb = timeOf(b);
      if (ta === undefined || tb === undefined) return (ta === undefined ? 1 : 0) - (tb === undefined ? 1 : 0);
      return tb - ta;
    })
    .slice(0, HISTORY_LIMIT);
}

/** "12s ago", "5m ago", "3h ago", "2d ago"; empty without a readable time. */
export function timeAgo(timestamp: string | undefined, now = Date.now()): string {
  if (!timestamp) return '';
  const then = Date.parse(timestamp);
  if (Number.isNaN(then)) return '';
  const s = Math.max(0, Math.round((now - then) / 1000));
  if (s < 60) return `${s}s ago`;
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h}h ago`;
  return `${Math.round(h / 24)}d ago`;
}
