// The Ethereum gold vault owner's holdings outside the vault.
import { useEffect, useState } from 'preact/hooks';
import { fetchEthDelegations, fetchEthUsdcBalance } from '../services/vaults';

/** The owner's delegated ETH and USDC balance, read again on every refresh. */
export function useEthHoldings(owner: string, refresh: number) {
  const [delegated, setDelegated] = useState<bigint | undefined>();
  const [usdc, setUsdc] = useState<string | undefined>();
  useEffect(() => {
    if (!owner) return;
    let on = true;
    fetchEthDelegations(owner).then(
      (d) => on && setDelegated(d.bonds.reduce((s, b) => s + BigInt(b.current_value_wei || '0'), 0n)),
      () => on && setDelegated(undefined),
    );
    fetchEthUsdcBalance(owner).then(
      (b) => on && setUsdc(b.balance),
      () => on && setUsdc(undefined),
    );
    return () => void (on = false);
  }, [owner, refresh]);
  return { delegated, usdc };
}
