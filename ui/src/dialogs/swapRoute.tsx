// What every mode of the swap dialog is given: the pair, the amount, the
// floor's inputs and the account's addresses.
import { denomMetadata } from '../chains/denoms';
import { SWAP_ASSETS, type SwapEstimate } from '../valuation/pricing';

export interface SwapRouteProps {
  /** The active account's address, any prefix. */
  account: string;
  pay: string;
  tgt: string;
  /** The typed amount, trimmed. */
  amount: string;
  estimate: SwapEstimate | null | undefined;
  /** The estimate answered the pair and amount (or failed): the floor can be worked out. */
  estimateSettled: boolean;
  /** The account on the bridge chain and on the core chain. */
  bridge: string;
  core: string;
  /** False while an interrupted payment is not yet settled from the chain. */
  canPay: boolean;
}

export const symbolOf = (denom: string) => SWAP_ASSETS.find((a) => a.denom === denom)?.symbol ?? denom.replace(/^u/, '').toUpperCase();
export const decimalsOf = (denom: string) => denomMetadata(denom)?.decimals ?? 6;

/** The one button of a swap mode: review while there is no current review, then confirm exactly that. */
export function SwapButton(p: {
  busy: '' | 'review' | 'broadcast';
  reviewed: boolean;
  canReview: boolean;
  reviewLabel: string;
  reviewingLabel: string;
  confirmLabel: string;
  confirmingLabel: string;
  onReview: () => void;
  onConfirm: () => void;
}) {
  if (p.reviewed || p.busy === 'broadcast') {
    return (
      <button type="button" class="btn btn-primary send-go" disabled={p.busy !== ''} onClick={p.onConfirm}>
        {p.busy === 'broadcast' ? p.confirmingLabel : p.confirmLabel}
      </button>
    );
  }
  return (
    <button type="button" class="btn btn-primary send-go" disabled={p.busy !== '' || !p.canReview} onClick={p.onReview}>
      {p.busy === 'review' ? p.reviewingLabel : p.reviewLabel}
    </button>
  );
}

/** A swap mode's error line. */
export function SwapError({ text }: { text: string }) {
  return text ? (
    <p class="send-err" role="alert">
      {text}
    </p>
  ) : null;
}
