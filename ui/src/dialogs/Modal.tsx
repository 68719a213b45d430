// A dialog over a backdrop: a click on the backdrop or Escape anywhere closes it.
import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { ChainRecord } from '../chains/registry';

export function Modal({ title, onClose, children }: { title: string; onClose: () => void; children?: ComponentChildren }) {
  const close = useRef(onClose);
  close.current = onClose;
  // Listening from the moment the dialog is in the page, not after the next paint.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  return (
    <div class="modal-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div class="modal" role="dialog" aria-modal="true" aria-label={title}>
        <div class="modal-head">
          <h3>{title}</h3>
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
