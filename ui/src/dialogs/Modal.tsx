// A dialog over a backdrop, modal for keyboard and pointer: on open, focus
// moves to its first control (or its heading); Tab and Shift+Tab stay inside;
// everything else on the page is inert and hidden from assistive technology;
// Escape, the × and a click on the backdrop close it (only the × while the
// dialog holds something it sent), and focus goes back to the control that
// opened it. Menus use the same trap (`useModalLayer`).
import type { ComponentChildren, RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { ChainRecord } from '../chains/registry';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), summary';

/** The controls inside `root` that Tab reaches, in document order. */
export function focusables(root: HTMLElement): HTMLElement[] {
  // Without layout (no rendering engine) every element counts as shown.
  const laidOut = document.documentElement.getClientRects().length > 0;
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) =>
      !el.closest('[inert]') &&
      !(el.closest('details:not([open])') && el.tagName !== 'SUMMARY') &&
      (!laidOut || el.getClientRects().length > 0),
  );
}

// Open layers, innermost last. Only the innermost answers Escape and Tab.
const layers: HTMLElement[] = [];
// How many open layers made each element inert, so nested layers undo only their own.
const inertCount = new Map<Element, number>();

function hideBehind(layer: HTMLElement): Element[] {
  const hidden: Element[] = [];
  for (let node: Element | null = layer; node && node !== document.body && node.parentElement; node = node.parentElement) {
    for (const sib of Array.from(node.parentElement.children)) {
      if (sib === node || sib.tagName === 'SCRIPT' || sib.tagName === 'STYLE') continue;
      const n = inertCount.get(sib) ?? 0;
      if (n === 0) {
        if (sib.hasAttribute('inert') || sib.getAttribute('aria-hidden') === 'true') continue;
        sib.setAttribute('inert', '');
        sib.setAttribute('aria-hidden', 'true');
      }
      inertCount.set(sib, n + 1);
      hidden.push(sib);
    }
  }
  return hidden;
}

function showBehind(hidden: Element[]) {
  for (const sib of hidden) {
    const n = (inertCount.get(sib) ?? 1) - 1;
    if (n > 0) {
      inertCount.set(sib, n);
      continue;
    }
    inertCount.delete(sib);
    sib.removeAttribute('inert');
    sib.removeAttribute('aria-hidden');
  }
}

/**
 * Makes the element in `ref` a modal layer while the component is mounted:
 * the page behind turns inert, focus moves in (`initial` picks where; else the
 * first control, else the element itself), Tab cycles inside, Escape calls
 * `onClose`, and on unmount focus returns to what had it before.
 */
export function useModalLayer(ref: RefObject<HTMLElement>, onClose: () => void, initial?: () => HTMLElement | null | undefined) {
  const close = useRef(onClose);
  close.current = onClose;
  const pick = useRef(initial);
  pick.current = initial;
  // From the moment the layer is in the page, not after the next paint.
  useLayoutEffect(() => {
    const layer = ref.current;
    if (!layer) return;
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    layers.push(layer);
    const hidden = hideBehind(layer);
    const first = pick.current?.() ?? focusables(layer)[0] ?? layer;
    if (first === layer && !layer.hasAttribute('tabindex')) layer.tabIndex = -1;
    first.focus({ preventScroll: true });
    const onKey = (e: KeyboardEvent) => {
      if (layers[layers.length - 1] !== layer) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        close.current();
        return;
      }
      // WebKitGTK names Shift+Tab "Unidentified" (the key is ISO_Left_Tab); its code is still Tab.
      if (e.key !== 'Tab' && e.code !== 'Tab') return;
      const list = focusables(layer);
      if (list.length === 0) {
        e.preventDefault();
        layer.focus();
        return;
      }
      const at = list.indexOf(document.activeElement as HTMLElement);
      const inside = layer.contains(document.activeElement);
      if (e.shiftKey && (at <= 0 || !inside)) {
        e.preventDefault();
        list[list.length - 1].focus();
      } else if (!e.shiftKey && (at === list.length - 1 || !inside)) {
        e.preventDefault();
        list[0].focus();
      }
    };
    // A focus that lands outside (a click on the inert page cannot, a script can) is brought back.
    const onFocusIn = (e: FocusEvent) => {
      if (layers[layers.length - 1] !== layer) return;
      const t = e.target as Node | null;
      if (t && !layer.contains(t)) (focusables(layer)[0] ?? layer).focus({ preventScroll: true });
    };
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('focusin', onFocusIn);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('focusin', onFocusIn);
      const i = layers.lastIndexOf(layer);
      if (i >= 0) layers.splice(i, 1);
      showBehind(hidden);
      if (opener && opener.isConnected && !opener.closest('[inert]')) opener.focus({ preventScroll: true });
    };
  }, []);
}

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
