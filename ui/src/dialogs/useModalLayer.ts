// The modal trap of dialogs and menus: the page behind turns inert, focus
// stays inside, Escape closes, and focus goes back where it was, or to the
// control clicked to open it (or, when that control was drawn anew meanwhile,
// to the one that took its place).
import type { RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';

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

const nameOf = (el: Element) => (el.getAttribute('aria-label') || el.textContent || '').trim();

/**
 * Where the focus goes back to when a layer opened from `opener` closes: the
 * opener itself while it is in the page; when what was around it was drawn
 * anew meanwhile (a list read again after a send), the control of the same
 * kind and name at the same place among its like in the nearest container
 * still in the page, else that container's first control.
 */
function returnTarget(opener: HTMLElement): () => HTMLElement | undefined {
  const name = nameOf(opener);
  const like = (root: Element) =>
    Array.from(root.getElementsByTagName(opener.tagName)).filter((c) => nameOf(c) === name);
  const trail: { root: Element; index: number }[] = [];
  for (let root = opener.parentElement; root && root !== document.body; root = root.parentElement)
    trail.push({ root, index: like(root).indexOf(opener) });
  return () => {
    if (opener.isConnected) return opener;
    for (const { root, index } of trail) {
      if (!root.isConnected) continue;
      const twin = like(root)[index];
      const found =
        twin instanceof HTMLElement && focusables(root as HTMLElement).includes(twin)
          ? twin
          : focusables(root as HTMLElement)[0];
      if (found) return found;
    }
    return undefined;
  };
}

// The control the pointer pressed last. WebKitGTK does not focus a button it
// clicks, so a layer opened by a click finds the focus on the page's body:
// this is where the focus goes back to then.
let pressed: HTMLElement | null = null;
if (typeof document !== 'undefined')
  document.addEventListener(
    'click',
    (e) => {
      const at = e.target instanceof Element ? e.target.closest(FOCUSABLE) : null;
      pressed = at instanceof HTMLElement ? at : null;
    },
    true,
  );

// Open layers, innermost last. Only the innermost answers Escape and Tab.
const layers: HTMLElement[] = [];
// How many open layers made each element inert, so nested layers undo only their own.
const inertCount = new Map<Element, number>();

function hideBehind(layer: HTMLElement): Element[] {
  const hidden: Element[] = [];
  for (
    let node: Element | null = layer;
    node && node !== document.body && node.parentElement;
    node = node.parentElement
  ) {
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
export function useModalLayer(
  ref: RefObject<HTMLElement>,
  onClose: () => void,
  initial?: () => HTMLElement | null | undefined,
) {
  const close = useRef(onClose);
  close.current = onClose;
  const pick = useRef(initial);
  pick.current = initial;
  // From the moment the layer is in the page, not after the next paint.
  useLayoutEffect(() => {
    const layer = ref.current;
    if (!layer) return;
    const at = document.activeElement;
    const from = at instanceof HTMLElement && at !== document.body ? at : pressed?.isConnected ? pressed : null;
    const opener = from ? returnTarget(from) : undefined;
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
      const back = opener?.();
      if (back && !back.closest('[inert]')) back.focus({ preventScroll: true });
    };
  }, []);
}
