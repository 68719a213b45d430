// The amount field every signing form shows: its label, the input, what the
// account holds of the unit, and the reason a typed amount cannot be signed.
// Kept apart from the other signing pieces so the vault cards load it alone.
import { formatUnits } from '../chains/format';

/** The amount field of a dialog: bad style when typed but not a positive amount. */
export function AmountInput({ value, valid, onInput, name = 'Amount' }: { value: string; valid: boolean; onInput: (v: string) => void; name?: string }) {
  return (
    <input
      class={value.trim() && !valid ? 'send-input send-input-bad' : 'send-input'}
      aria-label={name}
      placeholder="0.0"
      inputMode="decimal"
      value={value}
      onInput={(e) => onInput(e.currentTarget.value)}
    />
  );
}

/**
 * The amount field under its label, with what the account holds of that unit
 * below it (when `held` is given) and the reason a typed amount cannot be
 * signed (when `problem` names one).
 */
export function AmountField({
  unit,
  label,
  value,
  valid,
  onInput,
  held,
  decimals = 0,
  heldWord = 'balance',
  problem,
}: {
  unit: string;
  /** The label when it is not "Amount ({unit})"; it names the input too. */
  label?: string;
  value: string;
  valid: boolean;
  onInput: (v: string) => void;
  /** Base units held. */
  held?: string;
  decimals?: number;
  heldWord?: string;
  problem?: string;
}) {
  return (
    <>
      <div class="modal-label">{label ?? `Amount (${unit})`}</div>
      <AmountInput value={value} valid={valid} onInput={onInput} name={label} />
      {held !== undefined ? (
        <p class="send-balance">
          {heldWord}: {formatUnits(held, decimals)} {unit}
        </p>
      ) : null}
      {problem ? (
        <p class="send-err" role="alert">
          {problem}
        </p>
      ) : null}
    </>
  );
}
