// A dialog over a backdrop, modal for keyboard and pointer: on open, focus
// moves to its first control (or its heading); Tab and Shift+Tab stay inside;
// everything else on the page is inert and hidden from assistive technology;
// Escape, the × and a click on the backdrop close it (a dialog that holds
// something it sent keeps it against a stray click, and against Escape while
// its send has no outcome yet, saying so), and focus goes back to the control
// that opened it. Menus use the same trap (`useModalLayer`).
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ChainRecord } from '../chains/registry';
import { LiveHint } from '../pageshell/parts';
import { focusables, useModalLayer } from './useModalLayer';

export function Modal({
  title,
  onClose,
  holdOpen = false,
  heldText,
  children,
}: {
  title: string;
  onClose: () => void;
  /** While set, a click on the backdrop does nothing. */
  holdOpen?: boolean;
  /** While set, neither does Escape: it says this instead. The × always closes. */
  heldText?: string;
  children?: ComponentChildren;
}) {
  const box = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLHeadingElement>(null);
  const held = useRef<HTMLDivElement>(null);
  // Escape while held: why it did not close, in view, until the hold ends.
  const [asked, setAsked] = useState(false);
  useEffect(() => {
    if (!heldText) setAsked(false);
    else if (asked) held.current?.scrollIntoView?.({ block: 'nearest' });
  }, [heldText, asked]);
  const escape = () => (heldText ? setAsked(true) : onClose());
  const dismiss = () => {
    if (!holdOpen && !heldText) onClose();
  };
  // The first control of the dialog's body; the × only when there is nothing else.
  useModalLayer(box, escape, () => {
    const body = box.current ? focusables(box.current).filter((el) => !el.classList.contains('modal-close')) : [];
    return body[0] ?? head.current;
  });
  return (
    <div class="modal-backdrop" onClick={(e) => e.target === e.currentTarget && dismiss()}>
      <div class="modal" role="dialog" aria-modal="true" aria-label={title} ref={box}>
        <div class="modal-head">
          <h3 tabIndex={-1} ref={head}>
            {title}
          </h3>
          <button type="button" class="modal-close" aria-label="close" onClick={onClose}>
            ×
          </button>
        </div>
        {children}
        <LiveHint text={asked && heldText} tone="warn" boxRef={held} />
      </div>
    </div>
  );
}

/** One chip per chain, the chosen one drawn in its accent colour; `children` follow the chips. */
export function ChainChips({
  chains,
  chosen,
  onChoose,
  children,
}: {
  chains: readonly ChainRecord[];
  chosen: ChainRecord;
  onChoose: (c: ChainRecord) => void;
  children?: ComponentChildren;
}) {
  return (
    <div class="chain-choose">
      {chains.map((c) => {
        const on = c.id === chosen.id;
        return (
          <button
            type="button"
            key={c.id}
            class={on ? 'chip chip-on' : 'chip'}
            aria-pressed={on}
            style={on ? { borderColor: c.accent, color: c.accent } : undefined}
            onClick={() => onChoose(c)}
          >
            {c.name}
          </button>
        );
      })}
      {children}
    </div>
  );
}
