// What every mode of the swap dialog is given: the pair, the amount, the
// floor's inputs and the account's addresses.
import type { Ref } from 'preact';
import { denomMetadata } from '../chains/denoms';
import { ActionButton } from '../pageshell/parts';
import type { DialogHold } from './useSigningFocus';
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
  /** Told whether the dialog should hold while this route's signing is out. */
  onHold?: (hold?: DialogHold) => void;
}

export const symbolOf = (denom: string) =>
  SWAP_ASSETS.find((a) => a.denom === denom)?.symbol ?? denom.replace(/^u/, '').toUpperCase();
export const decimalsOf = (denom: string) => denomMetadata(denom)?.decimals ?? 6;

/**
 * The one button of a swap mode: review while there is no current review,
 * then confirm exactly that. It keeps the focus while a step runs
 * (`useSigningFocus` hands it on).
 */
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
  buttonRef?: Ref<HTMLButtonElement>;
}) {
  if (p.reviewed || p.busy === 'broadcast') {
    return (
      <ActionButton
        class="btn btn-primary send-go"
        working={p.busy !== ''}
        onClick={p.onConfirm}
        buttonRef={p.buttonRef}
      >
        {p.busy === 'broadcast' ? p.confirmingLabel : p.confirmLabel}
      </ActionButton>
    );
  }
  return (
    <ActionButton
      class="btn btn-primary send-go"
      working={p.busy !== ''}
      disabled={!p.canReview}
      onClick={p.onReview}
      buttonRef={p.buttonRef}
    >
      {p.busy === 'review' ? p.reviewingLabel : p.reviewLabel}
    </ActionButton>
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
