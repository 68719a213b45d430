// The focus handed on from a control to what its action led to.
import type { RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { focusLost, focusOn } from './focus';

/**
 * Moves the focus to `target` each time `key` changes to a set value after
 * the first render, when the focus was on the control that led there (inside
 * one of `from`) or was lost: a review that appears, a result line, a note.
 * Focus the user moved elsewhere in the meantime is left where it is; with
 * `scroll` the target is still brought into view.
 */
export function useFocusOnChange(
  target: RefObject<HTMLElement>,
  key: unknown,
  from: readonly RefObject<Element>[] = [],
  scroll = false,
): void {
  const first = useRef(true);
  useLayoutEffect(() => {
    if (first.current) first.current = false;
    else if (!key) return;
    else if (focusLost(...from.map((r) => r.current))) focusOn(target.current);
    else if (scroll) target.current?.scrollIntoView?.({ block: 'nearest' });
  }, [key]);
}
