// Small pieces any page shows: a token's image, a button that copies a value
// the user must check whole, a button that keeps the focus while its action
// runs, a hint read out as it changes, and the amount field of every signing
// form.
import type { ComponentChildren, Ref } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { formatUnits } from '../chains/format';
import { copyText } from './clipboard';
import { focusLost, showBeside } from './focus';

/** A token's image, or a round letter badge without one or once it failed to load. */
export function TokenIcon({ label, logo, color }: { label: string; logo?: string; color?: string }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [logo]);
  if (logo && !failed) {
    return <img class="token-icon" src={logo} alt="" loading="lazy" onError={() => setFailed(true)} />;
  }
  return (
    <span class="token-icon token-fallback" style={color ? { background: color, color: '#0a0b10' } : undefined}>
      {label.charAt(0) || '?'}
    </span>
  );
}

/**
 * A button that copies `text` and says "copied" for a moment; `label` names
 * what it copies, `caption` is what it reads otherwise ("copy"), `extra` adds
 * a class.
 */
export function CopyButton({
  text,
  label,
  caption = 'copy',
  extra,
}: {
  text: string;
  label: string;
  caption?: string;
  extra?: string;
}) {
  const [copied, setCopied] = useState(false);
  useEffect(() => setCopied(false), [text]);
  useEffect(() => {
    if (!copied) return;
    const t = setTimeout(() => setCopied(false), 1200);
    return () => clearTimeout(t);
  }, [copied]);
  // The name holds what the button shows.
  const shown = copied ? 'copied' : caption;
  return (
    <button
      type="button"
      class={extra ? `btn copy-btn ${extra}` : 'btn copy-btn'}
      aria-label={shown === 'copy' ? label : `${label}: ${shown}`}
      onClick={() => void copyText(text).then((done) => done && setCopied(true))}
    >
      {shown}
    </button>
  );
}

/**
 * A button that starts an action. While `working` it reads as unavailable
 * (aria-disabled, dimmed) and ignores presses, but it keeps the focus, which
 * a disabled button would drop to the page; `disabled` is for a button that
 * cannot act at all, and one that turns so while it has the focus (what its
 * action led to rules out another) reads as unavailable the same way until
 * the focus leaves it.
 */
export function ActionButton({
  working = false,
  disabled = false,
  onClick,
  class: cls = 'btn',
  title,
  name,
  buttonRef,
  children,
}: {
  working?: boolean;
  disabled?: boolean;
  onClick: () => void;
  class?: string;
  title?: string;
  /** What it does, for finding it again (the button's name attribute). */
  name?: string;
  buttonRef?: Ref<HTMLButtonElement>;
  children?: ComponentChildren;
}) {
  const [focused, setFocused] = useState(false);
  const idle = working || disabled;
  return (
    <button
      type="button"
      class={cls}
      title={title}
      name={name}
      ref={buttonRef}
      disabled={disabled && !working && !focused}
      aria-disabled={idle ? 'true' : undefined}
      onFocus={() => setFocused(true)}
      onBlur={() => setFocused(false)}
      onClick={idle ? undefined : onClick}
    >
      {children}
    </button>
  );
}

/**
 * A field's hint (why what was typed cannot be used), in a polite live
 * region that stays in the page, so each new hint is read out once as it
 * appears and nothing is read while it stays the same. `id` names it for the
 * field's aria-describedby.
 */
export function LiveHint({
  id,
  text,
  tone = 'bad',
  boxRef,
}: {
  id?: string;
  text?: string | false | null;
  tone?: 'bad' | 'warn';
  boxRef?: Ref<HTMLDivElement>;
}) {
  return (
    <div class="live-hint" role="status" id={id} ref={boxRef}>
      {text ? <p class={`send-hint send-hint-${tone}`}>{text}</p> : null}
    </div>
  );
}

/**
 * What a card's action led to (its review, a refusal, a result): brought into
 * view beside the focused control whenever what it shows changes while the
 * user works in that card, so a review or an outcome below the fold is seen.
 */
export function Shown({ children }: { children?: ComponentChildren }) {
  const box = useRef<HTMLDivElement>(null);
  const was = useRef<string | undefined>(undefined);
  useLayoutEffect(() => {
    const el = box.current;
    const text = el?.textContent ?? '';
    if (el && was.current !== undefined && text && text !== was.current && focusLost(el.closest('.card')))
      showBeside(el);
    was.current = text;
  });
  return <div ref={box}>{children}</div>;
}

/** The amount field of a dialog: bad style when typed but not a positive amount. */
function AmountInput({
  value,
  valid,
  onInput,
  name = 'Amount',
}: {
  value: string;
  valid: boolean;
  onInput: (v: string) => void;
  name?: string;
}) {
  return (
    <input
      class={value.trim() && !valid ? 'send-input send-input-bad' : 'send-input'}
      aria-label={name}
      aria-invalid={value.trim() && !valid ? 'true' : undefined}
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
