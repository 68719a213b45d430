// A vault transaction's review: priced and frozen, then signed as frozen.
import { errorText } from '../chains/errors';
import { useSigning, type ReviewBasis } from '../dialogs/useSigning';
import { priceChecked, type VaultTxPlan } from '../services/vaultTx';
import type { EthTxRequest } from '../native/types';

/** A vault transaction as its review froze it. */
export interface FrozenTx {
  /** The exact `eth_sign_and_send` request. */
  req: EthTxRequest;
  /** What the call does, in words. */
  what: string;
  /** The address that signs and pays gas. */
  from: string;
  symbol: string;
}

export function useVaultReview(basis: ReviewBasis) {
  const s = useSigning<FrozenTx>(basis);
  /** Prices the plan and freezes its request; a refusal becomes the error line. */
  const review = (plan: () => VaultTxPlan, what: string) =>
    s.runReview(async () => {
      const p = plan();
      return { req: await priceChecked(p), what, from: p.owner, symbol: p.symbol };
    }, errorText);
  /** Signs the frozen request through `send`, inside the card's action; the review is gone as it starts. */
  const confirm = (act: (run: () => Promise<void>) => Promise<void>, send: (tx: FrozenTx) => Promise<void>) =>
    s.runConfirm(async (tx) => {
      await act(() => send(tx));
      return undefined;
    });
  /** Forgets the review and its line (a panel closed or switched). */
  const reset = () => s.drop('');
  return { ...s, review, confirm, reset };
}

export type VaultReview = ReturnType<typeof useVaultReview>;
