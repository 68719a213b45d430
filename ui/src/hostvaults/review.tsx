// The review step of every vault transaction: Review prices the call and
// freezes the exact request that would be signed (signer, chain, contract,
// call, gas, fee caps, nonce), shows it, and Confirm signs only that request.
// The review belongs to the account, chain, target and inputs it was made
// from; a change of any of them drops it with the reason.
import { ethSignAndSend } from '../native/commands';
import { CUT6, EXACT, formatUnits, shortenMiddle } from '../chains/format';
import { ActionButton } from '../pageshell/parts';
import { VRow } from './parts';
import type { FrozenTx, VaultReview } from './useVaultReview';

const gwei = (wei: string) => `${formatUnits(wei, 9, EXACT)} gwei`;

/** Signs a frozen request; resolves to its transaction hash. */
export async function sendFrozen(tx: FrozenTx): Promise<string> {
  const { hash } = await ethSignAndSend(tx.req);
  if (!hash) throw new Error('the node returned no transaction hash');
  return hash;
}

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
      {/* One button: it keeps the focus from Review to Confirm and while either runs. */}
      {tx ? (
        <ActionButton class="vault-action vault-action-primary" working={r.busy !== ''} onClick={onConfirm}>
          {`Confirm · ${label}`}
        </ActionButton>
      ) : (
        <ActionButton
          class="vault-action vault-action-primary"
          working={r.busy !== ''}
          disabled={!ready}
          onClick={onReview}
        >
          {r.busy === 'broadcast' ? busyText : r.busy === 'review' ? 'Reviewing…' : ready ? `Review · ${label}` : label}
        </ActionButton>
      )}
    </>
  );
}
