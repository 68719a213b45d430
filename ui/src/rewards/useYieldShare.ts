// The account's share of the core chain's yield distributor.
import { useEffect, useState } from 'preact/hooks';
import type { ChainRecord } from '../chains/registry';
import { distributorClaimable, fetchDistributorState, type Coin } from '../native/chainReads';

export interface YieldShare {
  mine: Coin[] | null;
  checked: boolean;
}

export function useYieldShare(chain: ChainRecord, address: string, totalStaked: string, tok: string): YieldShare {
  const applies = chain.id === 'morv' && Boolean(address);
  const [state, setState] = useState<YieldShare>({ mine: null, checked: !applies });
  useEffect(() => {
    if (!applies) {
      setState({ mine: null, checked: true });
      return;
    }
    setState({ mine: null, checked: false });
    let live = true;
    (async (): Promise<YieldShare> => {
      const pool = await fetchDistributorState(chain.rpc);
      if (!pool) return { mine: null, checked: true };
      if (!pool.length) return { mine: [], checked: true };
      const mine = await distributorClaimable(
        chain.rpc,
        address,
        pool.map((c) => c.denom),
        totalStaked,
      );
      return { mine: mine ?? null, checked: true };
    })().then(
      (s) => live && setState(s),
      () => live && setState({ mine: null, checked: true }),
    );
    return () => {
      live = false;
    };
  }, [chain.id, chain.rpc, address, totalStaked, tok]);
  return state;
}
