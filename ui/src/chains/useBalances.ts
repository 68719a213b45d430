// Balance and block-height read of one account on one chain, kept for the
// inputs it was read for.
import { useEffect, useState } from 'preact/hooks';
import { BALANCES_ANSWER_MS, initialBalances, latestHeight, readBalances, type BalancesState } from './balances';
import { friendlyChainError } from './errors';
import type { ChainRecord } from './registry';
import { within } from '../native/wait';

/** Balances of an address on a chain; reads again when the inputs or the refresh key change. */
export function useBalances(chain: ChainRecord, address: string, refreshKey = ''): BalancesState {
  const key = [chain.prefix, chain.queryMode, chain.rest, chain.rpc, chain.notes, address, refreshKey].join('\n');
  const [held, setHeld] = useState<{ key: string; state: BalancesState }>(() => ({
    key,
    state: initialBalances(chain, address),
  }));

  useEffect(() => {
    const start = initialBalances(chain, address);
    setHeld({ key, state: start });
    if (!start.loading) return;
    let live = true;
    const encoded = start.address;
    const read = Promise.all([readBalances(chain.rest, encoded, refreshKey), latestHeight(chain.rpc, refreshKey)]);
    within(read, BALANCES_ANSWER_MS, () => {
      throw new Error(
        `${chain.name} did not answer within ${BALANCES_ANSWER_MS / 1000} seconds — check your connection, then refresh`,
      );
    }).then(
      ([{ coins, unreadable }, height]) => {
        if (live)
          setHeld({
            key,
            state: { address: encoded, loading: false, height, coins, ...(unreadable.length ? { unreadable } : {}) },
          });
      },
      (err) => {
        if (live)
          setHeld({ key, state: { address: encoded, loading: false, coins: [], error: friendlyChainError(err) } });
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  return held.key === key ? held.state : initialBalances(chain, address);
}
