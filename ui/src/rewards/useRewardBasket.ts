// The basket of pending staking rewards of an account across the bank chains.
import { useEffect, useState } from 'preact/hooks';
import { addressOn } from '../chains/address';
import { readRewards, rewardCoins } from '../chains/staking';
import { asObject } from '../native/json';
import { BANK_CHAINS, basketFrom, EMPTY_BASKET, type BasketState } from './basket';

export function useRewardBasket(account: string, refreshTok: string): BasketState {
  const acct = account.trim();
  const [state, setState] = useState<BasketState>(acct ? { ...EMPTY_BASKET, loading: true } : EMPTY_BASKET);
  useEffect(() => {
    if (!acct) {
      setState(EMPTY_BASKET);
      return;
    }
    setState({ ...EMPTY_BASKET, loading: true });
    let live = true;
    const reads = BANK_CHAINS.filter((c) => c.rest && addressOn(acct, c)).map(async (chain) => {
      const reply = await readRewards(chain.rest, addressOn(acct, chain), refreshTok);
      return { chain, total: rewardCoins(asObject(reply)?.total) };
    });
    void Promise.allSettled(reads).then((results) => {
      const ok = results.flatMap((r) => (r.status === 'fulfilled' ? [r.value] : []));
      if (live) setState(basketFrom(ok));
    });
    return () => {
      live = false;
    };
  }, [acct, refreshTok]);
  return state;
}
