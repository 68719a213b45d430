// Where the focus goes after a keyboard action whose control changes or goes
// away: to what the action led to (a review, a result, a note), never left
// on the page's body, where a keyboard user starts again from the top.

/** True when the focus is inside one of `els`, or nothing holds it (it fell to the body). */
export function focusLost(...els: (Element | null | undefined)[]): boolean {
  const a = document.activeElement;
  return !a || a === document.body || els.some((e) => e?.contains(a));
}

/** Focuses `el` and brings it into view inside whatever scrolls around it. */
export function focusOn(el: HTMLElement | null | undefined): void {
  if (!el?.isConnected) return;
  el.focus({ preventScroll: true });
  el.scrollIntoView?.({ block: 'nearest' });
}

/**
 * Brings `el` into view and keeps the control that has the focus in view too
 * (it wins when both do not fit): what an action led to, beside its button.
 */
export function showBeside(el: HTMLElement | null | undefined): void {
  if (!el?.isConnected) return;
  el.scrollIntoView?.({ block: 'nearest' });
  const at = document.activeElement;
  if (at instanceof HTMLElement && at !== document.body) at.scrollIntoView?.({ block: 'nearest' });
}

const CONTROLS = 'a[href],button:not([disabled]),input:not([disabled]),select:not([disabled]),textarea:not([disabled])';

/** The first control inside `el`, if any. */
export const firstControl = (el: Element | null | undefined): HTMLElement | null =>
  el?.querySelector<HTMLElement>(CONTROLS) ?? null;

/**
 * The control a keyboard user meets next once `el` is gone: the first one
 * after it in its card or dialog (or the page), else the last one before it.
 */
export function controlAfter(el: HTMLElement): HTMLElement | undefined {
  const all = Array.from(
    (el.closest('.modal, .card, section') ?? document.body).querySelectorAll<HTMLElement>(CONTROLS),
  ).filter((c) => !el.contains(c));
  return all.find((c) => el.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING) ?? all.pop();
}
