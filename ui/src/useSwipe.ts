import { useRef } from 'preact/hooks';
import { swipeTarget, type TabKey } from './pageshell/tabs';

/** A horizontal swipe moves to the neighbouring tab, unless gated or a dialog is open. */
export function useSwipe(tab: TabKey, gated: boolean, setTab: (tab: TabKey) => void) {
  const touchStart = useRef<{ x: number; y: number } | null>(null);
  const onTouchStart = (e: TouchEvent) => {
    const t = e.changedTouches[0];
    if (t) touchStart.current = { x: t.clientX, y: t.clientY };
  };
  const onTouchEnd = (e: TouchEvent) => {
    const start = touchStart.current;
    touchStart.current = null;
    const t = e.changedTouches[0];
    if (!start || !t || gated || document.querySelector('.modal-backdrop')) return;
    const next = swipeTarget(tab, t.clientX - start.x, t.clientY - start.y);
    if (next) setTab(next);
  };
  return [onTouchStart, onTouchEnd] as const;
}
