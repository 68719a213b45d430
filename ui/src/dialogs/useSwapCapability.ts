// What the bridge can swap right now for the swap dialog, and the pool's assets.
import { useEffect, useRef, useState } from 'preact/hooks';
import { fetchPoolAssets, type PoolAsset } from '../services/bridge';
import { fetchSwapCapability, type SwapCapability } from '../services/vaults';
import { SWAP_ASSETS } from '../valuation/pricing';

export function useSwapCapability(native: boolean, bridge: string) {
  const [cap, setCap] = useState<SwapCapability | undefined>();
  const [pool, setPool] = useState<PoolAsset[] | undefined>();
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);
  useEffect(() => {
    if (!native || !bridge) return;
    let on = true;
    fetchSwapCapability(
      SWAP_ASSETS.map((a) => a.symbol),
      bridge,
    ).then(
      (c) => on && setCap(c),
      () => on && setCap(undefined),
    );
    return () => void (on = false);
  }, [native, bridge]);
  useEffect(() => {
    fetchPoolAssets().then(
      (p) => live.current && setPool(p),
      () => live.current && setPool([]),
    );
  }, []);
  return { cap, pool };
}
