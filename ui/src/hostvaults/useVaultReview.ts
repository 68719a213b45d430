// A vault transaction's review: priced and frozen, then signed as frozen.
import { errorText, ReviewOutdated } from '../chains/errors';
import { useSigning, type ReviewBasis } from '../dialogs/useSigning';
import { REVIEW_EXPIRED } from '../dialogs/signing';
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

type SetLine = ReturnType<typeof useSigning<FrozenTx>>['setResult'];

/** Where a review's actions end up on its card. */
export interface CardTies {
  /**
   * The review whose result line is the card's: a card shows one line, that
   * of the action that ran last. By default the review's own.
   */
  line?: { setResult: SetLine };
  /** Runs once a confirm ends, whether it went through or failed. */
  after?: () => void;
}

export function useVaultReview(basis: ReviewBasis, card: CardTies = {}) {
  // The card's line is about its last action: a new review or an edit leaves it.
  const s = useSigning<FrozenTx>(basis, REVIEW_EXPIRED, true);
  const setLine = card.line?.setResult ?? s.setResult;
  /** Prices the plan and freezes its request; a refusal becomes the error line. */
  const review = (plan: () => VaultTxPlan, what: string) =>
    s.runReview(async () => {
      const p = plan();
      return { req: await priceChecked(p), what, from: p.owner, symbol: p.symbol };
    }, errorText);
  /**
   * Signs the frozen request through `send`; the review is gone as it starts.
   * A review that no longer holds (nothing was signed) becomes this review
   * step's error, beside a fresh Review; any other thrown failure becomes the
   * card's line, keeping the hash of a transaction already sent.
   */
  const confirm = (send: (tx: FrozenTx) => Promise<void>) =>
    s.runConfirm(async (tx) => {
      setLine(undefined);
      try {
        await send(tx);
      } catch (e) {
        if (e instanceof ReviewOutdated) s.setError(e.message);
        else
          setLine((r) =>
            r?.txHash ? { ok: false, txHash: r.txHash, text: errorText(e) } : { ok: false, text: errorText(e) },
          );
      } finally {
        card.after?.();
      }
      return undefined;
    });
  /** Forgets the review and its error (a panel closed or switched). */
  const reset = () => s.drop('');
  /** A confirm of this review is in flight: its card is busy. */
  const sending = s.busy === 'broadcast';
  return { ...s, review, confirm, reset, sending };
}

export type VaultReview = ReturnType<typeof useVaultReview>;
