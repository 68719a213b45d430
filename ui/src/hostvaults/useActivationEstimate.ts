// The cost of the Ethereum vault's activation, priced by the node while the
// vault is known not to be deployed.
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../chains/errors';
import { priceVaultTx, type VaultTxFacts, type VaultTxPlan } from '../services/vaultTx';

/** The priced activation with its most and expected cost and the owner's balance, all in wei. */
export interface ActivationEstimate extends VaultTxFacts {
  maxCost: bigint;
  expected: bigint;
  balance: bigint;
}

/**
 * The activation's cost, or why it could not be priced; nothing while there
 * is no plan (nothing to activate) or the price is being asked. Asked again
 * when the call the plan signs changes or `refresh` moves.
 */
export function useActivationEstimate(
  plan: VaultTxPlan | undefined,
  refresh: number,
): ActivationEstimate | string | undefined {
  const [estimate, setEstimate] = useState<ActivationEstimate | string | undefined>();
  useEffect(() => {
    setEstimate(undefined);
    if (!plan) return;
    let on = true;
    priceVaultTx(plan).then(
      (f) => {
        if (!on) return;
        const base = (f.maxFee - f.priority) / 2n;
        setEstimate({
          ...f,
          maxCost: f.gasLimit * f.maxFee,
          expected: f.gas * (base + f.priority),
          balance: BigInt(f.account.balance_wei || '0'),
        });
      },
      (e: unknown) => on && setEstimate(errorText(e)),
    );
    return () => void (on = false);
  }, [plan?.owner, plan?.to, plan?.data, refresh]);
  return estimate;
}
