// Pieces the vault cards share: the card frame, rows, chips, and the result
// line with its transaction id to copy and its explorer link.
import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { ResultLine } from '../dialogs/signing';
import type { EthAccountInfo } from '../native/types';
import { focusLost, focusOn } from '../pageshell/focus';
import { CopyButton } from '../pageshell/parts';

export function VaultCard({
  title,
  sub,
  badge,
  grade,
  children,
}: {
  title: string;
  sub: string;
  badge: string;
  grade: string;
  children?: ComponentChildren;
}) {
  return (
    <div class="card vault-card">
      <div class="card-head">
        <div>
          <div class="chain-name">{title}</div>
          <div class="vault-addr">{sub}</div>
        </div>
        <span class={`vault-grade vault-grade-${grade}`}>{badge}</span>
      </div>
      {children}
    </div>
  );
}

/** One balance box: label, amount, and what it is. */
export function Balance({ label, amount, note }: { label: string; amount: string; note: string }) {
  return (
    <div class="balance">
      <div class="muted">{label}</div>
      <strong>{amount}</strong>
      <div class="muted">{note}</div>
    </div>
  );
}

/** The "live" line of a deployed vault with its explorer link. */
export function LiveLine({ href, text }: { href: string; text: string }) {
  return (
    <div class="vault-finality">
      <span class="vault-status vault-status-finalized">live</span>
      <a class="vault-link" href={href} target="_blank" rel="noreferrer">
        {text}
      </a>
    </div>
  );
}

export function VRow({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <div class="vault-row">
      <span>{label}</span>
      <strong>{children}</strong>
    </div>
  );
}

export function Chips({ chips }: { chips: readonly string[] }) {
  return (
    <div class="vault-posture">
      {chips.map((c) => (
        <span class="vault-chip" key={c}>
          {c}
        </span>
      ))}
    </div>
  );
}

export function ResultNote({
  result,
  explorerTx,
  linkText,
}: {
  result?: ResultLine;
  explorerTx?: string;
  linkText?: string;
}) {
  // A new line takes the focus from the card's control that led to it (or from the body, once that control went).
  const box = useRef<HTMLDivElement>(null);
  const text = result?.text;
  const was = useRef(text);
  useLayoutEffect(() => {
    const before = was.current;
    was.current = text;
    const el = box.current;
    if (el && text && text !== before && focusLost(el.closest('.vault-card'))) focusOn(el);
  }, [text]);
  if (!result) return null;
  return (
    <div
      class={result.ok ? 'vault-note send-ok' : 'vault-note send-err'}
      role={result.ok ? 'status' : 'alert'}
      tabIndex={-1}
      ref={box}
    >
      {result.pending ? <span class="vault-status vault-status-pending">finalizing…</span> : null}
      <span>{result.text}</span>
      {result.txHash ? (
        <>
          {' '}
          <CopyButton text={result.txHash} label="copy the transaction id" />
        </>
      ) : null}
      {result.txHash && explorerTx ? (
        <>
          {' '}
          <a class="vault-tx-link" href={explorerTx + result.txHash} target="_blank" rel="noreferrer">
            {linkText ?? 'view tx ↗'}
          </a>
        </>
      ) : null}
    </div>
  );
}

export const weiOf = (info: EthAccountInfo | undefined): bigint | undefined => {
  try {
    return info ? BigInt(info.balance_wei || '0') : undefined;
  } catch {
    return undefined;
  }
};
