// The active Ethereum address and the fee hints the banner's entries are judged by.
import { useEffect, useState } from 'preact/hooks';
import { ethAccountInfo, ethAddress } from '../native/commands';
import type { FeeHints, TrackedEthTx } from './rbf';

/** The node's fee hints for the active account on an entry's chain; none when they cannot be read. */
export async function feeHints(owner: string, rpc?: string): Promise<FeeHints | undefined> {
  try {
    const info = await ethAccountInfo(owner, rpc);
    return { baseFeeWei: info.base_fee_wei, maxPriorityWei: info.max_priority_wei };
  } catch {
    return undefined;
  }
}

/**
 * The active Ethereum address and the node's fee hints per chain of the shown
 * entries, read again whenever `round` changes; the hints read last stay
 * until the new ones arrive.
 */
export function useActiveAndHints(list: TrackedEthTx[], account: string, round = 0) {
  const [active, setActive] = useState('');
  const [hints, setHints] = useState<Record<string, FeeHints | undefined>>({});
  const showing = list.length > 0;
  const chains = [...new Set(list.map((e) => `${e.chainId}|${e.rpc ?? ''}`))].sort().join(',');
  useEffect(() => {
    if (!showing) return;
    let live = true;
    ethAddress().then(
      (a) => live && setActive(String(a)),
      () => live && setActive(''),
    );
    return () => {
      live = false;
    };
  }, [account, showing]);
  useEffect(() => {
    if (!active || !chains) return;
    let live = true;
    for (const key of chains.split(',')) {
      const rpc = key.split('|')[1] || undefined;
      void feeHints(active, rpc).then((h) => live && setHints((was) => ({ ...was, [key]: h })));
    }
    return () => {
      live = false;
    };
  }, [active, chains, round]);
  const hintsOf = (e: TrackedEthTx): FeeHints | undefined | null => {
    const key = `${e.chainId}|${e.rpc ?? ''}`;
    return key in hints ? hints[key] : null;
  };
  return { active, hintsOf };
}
