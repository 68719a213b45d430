// A text area as tall as its text, so what was typed is read whole without
// scrolling inside it.
import type { RefObject } from 'preact';
import { useLayoutEffect } from 'preact/hooks';

/** Grows the text area in `ref` to its text (never below its rows) as `value` or the window's width changes. */
export function useFitHeight(ref: RefObject<HTMLTextAreaElement>, value: string): void {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const fit = () => {
      el.style.height = '';
      // An empty one keeps its rows: the engine may count a wrapped placeholder in its height.
      if (el.value && el.scrollHeight > el.clientHeight)
        el.style.height = `${el.scrollHeight + el.offsetHeight - el.clientHeight}px`;
    };
    fit();
    window.addEventListener('resize', fit);
    return () => window.removeEventListener('resize', fit);
  }, [value]);
}
