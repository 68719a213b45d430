// A dialog over a backdrop, modal for keyboard and pointer: on open, focus
// moves to its first control (or its heading); Tab and Shift+Tab stay inside;
// everything else on the page is inert and hidden from assistive technology;
// Escape, the × and a click on the backdrop close it (only the × while the
// dialog holds something it sent), and focus goes back to the control that
// opened it. Menus use the same trap (`useModalLayer`).
import type { ComponentChildren } from 'preact';
import { useRef } from 'preact/hooks';
import type { ChainRecord } from '../chains/registry';
import { focusables, useModalLayer } from './useModalLayer';

export function Modal({
  title,
  onClose,
  holdOpen = false,
  children,
}: {
  title: string;
  onClose: () => void;
  /** While set, Escape and the backdrop do nothing: only the × closes the dialog. */
  holdOpen?: boolean;
  children?: ComponentChildren;
}) {
  const box = useRef<HTMLDivElement>(null);
  const head = useRef<HTMLHeadingElement>(null);
  const dismiss = () => {
    if (!holdOpen) onClose();
  };
  // The first control of the dialog's body; the × only when there is nothing else.
  useModalLayer(box, dismiss, () => {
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
