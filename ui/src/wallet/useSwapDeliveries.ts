// The swap deliveries the bridge service reports for one account.
import type { ChainRecord } from '../chains/registry';
import { cached } from '../native/cache';
import { fetchJson } from '../native/http';
import { asObject } from '../native/json';
import {
  HISTORY_TTL_MS,
  deliveryRowOf,
  historyKey,
  sortDeliveries,
  swapDeliveriesUrl,
  type HistoryEntry,
  type HistoryState,
} from './history';
import { useHistoryRead } from './useHistoryRead';

/** Swap deliveries to an address, for chains whose ledger has no bank transfers. */
export function useSwapDeliveries(chain: ChainRecord, address: string, refreshKey: string): HistoryState {
  const url = chain.deliveryHistory ? swapDeliveriesUrl(chain, address.trim()) : undefined;
  const load = url
    ? async () => {
        const body = await cached(`swap-deliv:${url}:${refreshKey}`, HISTORY_TTL_MS, () => fetchJson(url, ''));
        const list = asObject(body)?.deliveries;
        const rows = (Array.isArray(list) ? list : [])
          .map(deliveryRowOf)
          .filter((r): r is HistoryEntry => r !== undefined);
        return sortDeliveries(rows);
      }
    : undefined;
  return useHistoryRead(
    `${historyKey(chain, address.trim(), refreshKey)}\n${url ?? ''}`,
    () => (url ? { loading: true, rows: [] } : { loading: false, rows: [] }),
    load,
  );
}
