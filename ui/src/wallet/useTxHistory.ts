// Bank sends and the core chain's swaps of one account, from the node's transaction index.
import type { ChainRecord } from '../chains/registry';
import { cached } from '../native/cache';
import { HISTORY_TTL_MS, historyKey, mergeHistory, queryTxs, type HistoryEntry, type HistoryState } from './history';
import { useHistoryRead } from './useHistoryRead';

/** Sends and swaps of an address on a chain, read in both directions. */
export function useTxHistory(chain: ChainRecord, address: string, refreshKey: string): HistoryState {
  const trimmed = address.trim();
  let initial: HistoryState;
  let load: (() => Promise<HistoryEntry[]>) | undefined;
  if (chain.noTxHistory) {
    initial = { loading: false, rows: [], unsupported: true };
  } else if (!trimmed || chain.queryMode !== 'rest-bank' || !chain.rest) {
    initial = { loading: false, rows: [] };
  } else {
    initial = { loading: true, rows: [] };
    const rest = chain.rest;
    load = async () => {
      const [sent, received] = await Promise.all([
        cached(`history-sent:${rest}:${trimmed}:${refreshKey}`, HISTORY_TTL_MS, () =>
          queryTxs(rest, `message.sender='${trimmed}'`),
        ),
        cached(`history-recv:${rest}:${trimmed}:${refreshKey}`, HISTORY_TTL_MS, () =>
          queryTxs(rest, `transfer.recipient='${trimmed}'`),
        ),
      ]);
      return mergeHistory(sent, received, trimmed);
    };
  }
  return useHistoryRead(historyKey(chain, trimmed, refreshKey), () => initial, load);
}
