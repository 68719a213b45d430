// Pieces shared by the signing dialogs: the signer strip, the result line
// with its copy button, the fee box, the manual gas and fee
// inputs, the footer every dialog ends with, and where the focus goes as a
// signing runs.
import type { ComponentChildren, Ref } from 'preact';
import { useState } from 'preact/hooks';
import { formatNumber, formatUnits, shortenMiddle } from '../chains/format';
import type { ChainRecord } from '../chains/registry';
import { positiveIntString } from '../native/gas';
import { ActionButton, CopyButton } from '../pageshell/parts';
import { FeeInDisplayDenom } from '../valuation/FeeInDisplayDenom';
import { resultClass, type ResultLine } from './signing';
import type { Busy } from './useSigning';
import { useSigningFocus } from './useSigningFocus';

export const VAULT_WARNING =
  'Signed by the device vault. The recovery phrase, seed, and private key never enter this screen.';

export function SignerStrip() {
  return (
    <div class="signer-source" aria-label="Signer source">
      <label class="signer-source-on">Device vault</label>
      <label>No browser phrase signer</label>
    </div>
  );
}

/** An address in full, wrapped at any character, with a button that copies it: what the user compares before signing. */
export function FullAddress({ label, address }: { label: string; address: string }) {
  return (
    <div class="review-to">
      <span>{label}</span>
      <span class="review-to-addr">
        <code>{address}</code>
        <CopyButton text={address} label={`copy the ${label.toLowerCase()} address`} />
      </span>
    </div>
  );
}

/** The memo a review signs, whole (nothing when it signs none). */
export function MemoRow({ memo }: { memo: string }) {
  if (!memo) return null;
  return (
    <div class="review-to review-memo">
      <span>Memo</span>
      <code>{memo}</code>
    </div>
  );
}

/**
 * The line of what a confirm did: a status region, or an alert when the chain
 * refused it. It takes the focus when it appears after the press that led to
 * it (`useSigningFocus`).
 */
export function Result({ line, boxRef }: { line?: ResultLine; boxRef?: Ref<HTMLDivElement> }) {
  if (!line) return null;
  return (
    <div class={resultClass(line)} role={line.ok ? 'status' : 'alert'} tabIndex={-1} ref={boxRef}>
      <span>{line.text}</span>
      {line.txHash ? (
        <CopyButton
          text={line.txHash}
          caption={shortenMiddle(line.txHash, 10, 10)}
          label="copy the transaction hash"
          extra="tx-copy"
        />
      ) : null}
    </div>
  );
}

export function Row({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <div>
      <span>{label}</span>
      <span>{children}</span>
    </div>
  );
}

export interface FeeView {
  gas: number;
  amount: string;
  denom: string;
  displayDenom: string;
  decimals: number;
  burnShare?: number;
  manual: boolean;
}

/**
 * The fee box of a simulated review paid in the chain's first fee token, or
 * nothing when the chain names no fee token.
 */
export function simulatedFee(chain: ChainRecord, review: { gas: number; feeAmount: string }): FeeView | undefined {
  const token = chain.feeTokens[0];
  if (!token) return undefined;
  return {
    gas: review.gas,
    amount: review.feeAmount,
    denom: token.denom,
    displayDenom: token.displayDenom,
    decimals: token.decimals ?? chain.decimals,
    manual: false,
  };
}

export function FeeBox({
  fee,
  boxRef,
  children,
}: {
  fee: FeeView;
  boxRef?: Ref<HTMLDivElement>;
  children?: ComponentChildren;
}) {
  return (
    <div class="fee-box" role="group" aria-label="Review" tabIndex={-1} ref={boxRef}>
      <Row label={`Network fee${fee.manual ? ' (manual)' : ''}`}>
        {fee.manual ? '' : '~'}
        {formatUnits(fee.amount, fee.decimals)} {fee.displayDenom}
        <span class="fee-in-denom">
          <FeeInDisplayDenom feeDenom={fee.denom} feeBaseAmount={fee.amount} decimals={fee.decimals} />
        </span>
      </Row>
      <Row label={`Gas${fee.manual ? '' : ' (simulated)'}`}>{formatNumber(fee.gas)}</Row>
      {typeof fee.burnShare === 'number' && fee.burnShare > 0 ? (
        <Row label="Of which burned">{Math.round(fee.burnShare * 100)}%</Row>
      ) : null}
      {children}
    </div>
  );
}

const badWhenSet = (text: string) =>
  text.trim() && !positiveIntString(text) ? 'send-input send-input-bad' : 'send-input';

export function ManualFee({
  gas,
  fee,
  onGas,
  onFee,
  feeLabel,
  flatFee,
  denom,
  hint,
}: {
  gas: string;
  fee: string;
  onGas: (v: string) => void;
  onFee: (v: string) => void;
  feeLabel: string;
  flatFee?: string;
  denom: string;
  hint: string;
}) {
  const [open, setOpen] = useState(false);
  return (
    <div class="send-advanced">
      <button type="button" class="btn send-advanced-toggle" onClick={() => setOpen(!open)}>
        {open ? '▾' : '▸'} Advanced — manual gas & fee
      </button>
      {open ? (
        <div>
          <div class="modal-label">Gas limit</div>
          <input
            class={badWhenSet(gas)}
            aria-label="Gas limit"
            inputMode="numeric"
            placeholder="auto — live from simulate"
            value={gas}
            onInput={(e) => onGas(e.currentTarget.value)}
          />
          <div class="modal-label">{feeLabel}</div>
          <input
            class={badWhenSet(fee)}
            aria-label={feeLabel}
            inputMode="numeric"
            placeholder={`flat ${flatFee ?? '2000'} ${denom}`}
            value={fee}
            onInput={(e) => onFee(e.currentTarget.value)}
          />
          <p class="send-hint muted">{hint}</p>
        </div>
      ) : null}
    </div>
  );
}

/** What the main button does and says, as the dialog gives it. */
interface MainButtonActions {
  canReview: boolean;
  reviewLabel: string;
  confirmLabel: string;
  confirmDisabled?: boolean;
  onReview: () => void;
  onConfirm: () => void;
}

/**
 * The one main button: Review until there is a review (or a broadcast runs),
 * then Confirm. While a step runs it keeps the focus; the review and the
 * result it leads to take it from there.
 */
function MainButton({
  busy,
  reviewed,
  sent,
  canReview,
  reviewLabel,
  confirmLabel,
  confirmDisabled = false,
  onReview,
  onConfirm,
  buttonRef,
}: MainButtonActions & { busy: Busy; reviewed: boolean; sent: boolean; buttonRef: Ref<HTMLButtonElement> }) {
  if (reviewed || busy === 'broadcast') {
    // Once the chain has the transaction the button only waits for its inclusion.
    const working = sent ? 'Waiting for confirmation…' : 'Broadcasting…';
    return (
      <ActionButton
        class="btn btn-primary send-go"
        working={busy !== ''}
        disabled={confirmDisabled}
        onClick={onConfirm}
        buttonRef={buttonRef}
      >
        {busy === 'broadcast' ? working : confirmLabel}
      </ActionButton>
    );
  }
  return (
    <ActionButton
      class="btn btn-primary send-go"
      working={busy !== ''}
      disabled={!canReview}
      onClick={onReview}
      buttonRef={buttonRef}
    >
      {busy === 'review' ? 'Preparing…' : reviewLabel}
    </ActionButton>
  );
}

/** What the footer reads of a dialog's signing state (`useSigning`). */
export interface FooterSigning<R> {
  reviewed?: R;
  /** The review a confirm signed, kept with its result. */
  sent?: R;
  error: string;
  result?: ResultLine;
  busy: Busy;
}

/**
 * The end of every signing dialog: the fee box of the review (or of the one
 * just signed, so nothing moves under the pointer while it goes out), the
 * error, the one main button and the result line.
 */
export function SignFooter<R>({
  signing,
  fee,
  feeRows,
  ...button
}: MainButtonActions & {
  signing: FooterSigning<R>;
  fee: (review: R) => FeeView | undefined;
  /** Rows the fee box shows below the fee and gas. */
  feeRows?: (review: R) => ComponentChildren;
}) {
  const shown = signing.reviewed ?? signing.sent;
  const view = shown === undefined ? undefined : fee(shown);
  const focus = useSigningFocus(signing);
  return (
    <>
      {shown !== undefined && view ? (
        <FeeBox fee={view} boxRef={focus.review}>
          {feeRows?.(shown)}
        </FeeBox>
      ) : null}
      {signing.error ? (
        <p class="err" role="alert">
          {signing.error}
        </p>
      ) : null}
      <MainButton
        busy={signing.busy}
        reviewed={signing.reviewed !== undefined}
        sent={signing.result?.ok === true}
        buttonRef={focus.button}
        {...button}
      />
      <Result line={signing.result} boxRef={focus.result} />
    </>
  );
}
