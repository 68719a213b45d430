// The Ethereum gold vault owner's holdings outside the vault.
import { useEffect, useState } from 'preact/hooks';
import { sumUnits } from '../chains/amounts';
import { fetchEthDelegations, fetchEthUsdcBalance } from '../services/vaults';

/**
 * The owner's delegated ETH and USDC balance in base units, read again on
 * every refresh: undefined until read or when the read failed, null when an
 * amount in the reply does not read.
 */
export function useEthHoldings(owner: string, refresh: number) {
  const [delegated, setDelegated] = useState<bigint | null | undefined>();
  const [usdc, setUsdc] = useState<string | null | undefined>();
  useEffect(() => {
    if (!owner) return;
    let on = true;
    fetchEthDelegations(owner).then(
      (d) => on && setDelegated(sumUnits(d.bonds.map((b) => b.current_value_wei))),
      () => on && setDelegated(undefined),
    );
    fetchEthUsdcBalance(owner).then(
      (b) => on && setUsdc(b.balance_base_units),
      () => on && setUsdc(undefined),
    );
    return () => void (on = false);
  }, [owner, refresh]);
  return { delegated, usdc };
}
