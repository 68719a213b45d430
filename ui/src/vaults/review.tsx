// The review step of every vault transaction: Review prices the call and
// freezes the exact request that would be signed (signer, chain, contract,
// call, gas, fee caps, nonce), shows it, and Confirm signs only that request.
// The review belongs to the account, chain, target and inputs it was made
// from; a change of any of them drops it with the reason.
import { errorText } from '../chains/errors';
import { ethSignAndSend } from '../native/commands';
import type { EthTxRequest } from '../native/types';
import { useSigning, type ReviewBasis } from '../dialogs/useSigning';
import { CUT6, EXACT, formatUnits, shortenMiddle } from '../chains/format';
import { priceChecked, type VaultTxPlan } from '../services/vaultTx';
import { VRow } from './parts';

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

const gwei = (wei: string) => `${formatUnits(wei, 9, EXACT)} gwei`;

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

/** Signs a frozen request; resolves to its transaction hash. */
export async function sendFrozen(tx: FrozenTx): Promise<string> {
  const { hash } = await ethSignAndSend(tx.req);
  if (!hash) throw new Error('the node returned no transaction hash');
  return hash;
}

export type VaultReview = ReturnType<typeof useVaultReview>;

export function FrozenTxRows({ tx, chain }: { tx: FrozenTx; chain: string }) {
  const r = tx.req;
  return (
    <div class="fee-box vault-review">
      <VRow label="Signs">{tx.what}</VRow>
      <VRow label="Signer (pays gas)">{tx.from}</VRow>
      <VRow label="Chain">
        {chain} · id {r.chain_id}
      </VRow>
      <VRow label="Contract">{r.to}</VRow>
      <VRow label="Call data">
        <span title={r.data}>{shortenMiddle(r.data, 26, 12)}</span>
      </VRow>
      <VRow label="Gas limit">{r.gas_limit}</VRow>
      <VRow label="Max fee / priority">
        {gwei(r.max_fee_per_gas)} / {gwei(r.max_priority_fee_per_gas)}
      </VRow>
      <VRow label="Gas at most">
        {formatUnits(BigInt(r.gas_limit) * BigInt(r.max_fee_per_gas), 18, CUT6)} {tx.symbol}
      </VRow>
      <VRow label="Nonce">{r.nonce} · the signer's next transaction</VRow>
    </div>
  );
}

/**
 * The review and confirm buttons of one vault action. `label` is what the
 * action does (or, while `ready` is false, what is missing).
 */
export function ReviewStep({
  r,
  chain,
  label,
  ready,
  busyText,
  onReview,
  onConfirm,
}: {
  r: VaultReview;
  chain: string;
  label: string;
  ready: boolean;
  busyText: string;
  onReview: () => void;
  onConfirm: () => void;
}) {
  const tx = r.reviewed;
  return (
    <>
      {tx ? <FrozenTxRows tx={tx} chain={chain} /> : null}
      {r.error ? (
        <p class="vault-note send-err vault-review-err" role="alert">
          {r.error}
        </p>
      ) : null}
      {tx ? (
        <button type="button" class="vault-action vault-action-primary" disabled={r.busy !== ''} onClick={onConfirm}>
          {`Confirm · ${label}`}
        </button>
      ) : (
        <button type="button" class="vault-action vault-action-primary" disabled={!ready || r.busy !== ''} onClick={onReview}>
          {r.busy === 'broadcast' ? busyText : r.busy === 'review' ? 'Reviewing…' : ready ? `Review · ${label}` : label}
        </button>
      )}
    </>
  );
}
