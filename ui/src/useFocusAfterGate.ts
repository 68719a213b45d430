// Where the focus goes once the vault gate gives way to the pages (an unlock):
// the gate's field that had it is gone, so it would fall to the page's body.
import type { RefObject } from 'preact';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { focusLost, focusOn } from './pageshell/focus';

/** Hands a lost focus to the header's current tab (else the header's title) when the gate goes. */
export function useFocusAfterGate(showGate: boolean, header: RefObject<HTMLElement>): void {
  const was = useRef(showGate);
  useLayoutEffect(() => {
    const gone = was.current && !showGate;
    was.current = showGate;
    if (!gone || !focusLost()) return;
    const el = header.current;
    const title = el?.querySelector<HTMLElement>('h1');
    if (title && !title.hasAttribute('tabindex')) title.tabIndex = -1;
    focusOn(el?.querySelector<HTMLElement>('.nav [aria-current="page"]') ?? title);
  }, [showGate]);
}
