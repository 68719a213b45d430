// The Ethereum gold vault owner's holdings outside the vault.
import { useEffect, useState } from 'preact/hooks';
import { sumUnits } from '../chains/amounts';
import { fetchEthDelegations, fetchEthUsdcBalance } from '../services/vaults';

/**
 * The owner's delegated ETH (undefined until read or when the read failed,
 * null when a bond's value does not read) and USDC balance, read again on
 * every refresh.
 */
export function useEthHoldings(owner: string, refresh: number) {
  const [delegated, setDelegated] = useState<bigint | null | undefined>();
  const [usdc, setUsdc] = useState<string | undefined>();
  useEffect(() => {
    if (!owner) return;
    let on = true;
    fetchEthDelegations(owner).then(
      (d) => on && setDelegated(sumUnits(d.bonds.map((b) => b.current_value_wei))),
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
