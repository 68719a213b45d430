// An account's delegations and pending rewards on one chain.
import { friendlyChainError } from './errors';
import type { ChainRecord } from './registry';
import { EMPTY_STAKING, readDelegations, readRewards, stakingFrom, type StakingState } from './staking';
import { useKeyed } from './useKeyed';

export function useStaking(chain: ChainRecord, address: string, refreshKey = ''): StakingState {
  const addr = address.trim();
  const active = Boolean(addr) && chain.queryMode === 'rest-bank' && Boolean(chain.rest);
  const rest = chain.rest;
  return useKeyed(
    [rest, chain.queryMode, addr, refreshKey].join('\n'),
    () => (active ? { ...EMPTY_STAKING, loading: true } : EMPTY_STAKING),
    (set) => {
      if (!active) return;
      void Promise.allSettled([readDelegations(rest, addr, refreshKey), readRewards(rest, addr, refreshKey)]).then(
        ([d, r]) => {
          if (d.status === 'rejected') set({ ...EMPTY_STAKING, error: friendlyChainError(d.reason) });
          else set(stakingFrom(d.value, r.status === 'fulfilled' ? r.value : undefined));
        },
      );
    },
  );
}
