// Messages and waits that belong to what they are about.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';

const keyOf = (inputs: readonly unknown[]): string =>
  JSON.stringify(inputs, (_k, v: unknown) => (typeof v === 'bigint' ? `${v}n` : v));

/**
 * Clears a message (an error, a "saved") once any of the inputs it is about
 * differs from what it was when the message appeared. A message that appears
 * together with a change of the inputs (a field reset by the action that set
 * it) belongs to the new values.
 */
export function useClearOnEdit(message: unknown, clear: () => void, inputs: readonly unknown[]): void {
  const key = keyOf(inputs);
  const at = useRef({ message, key });
  if (at.current.message !== message) at.current = { message, key };
  const stale = !!message && at.current.key !== key;
  useLayoutEffect(() => {
    if (stale) clear();
  }, [stale]);
}

/**
 * Whether a wait has lasted `ms` without ending: true from then until
 * `waiting` turns false or `key` changes (a new wait starts the count again).
 */
export function useWaitBound(waiting: boolean, ms: number, key: unknown = ''): boolean {
  const [over, setOver] = useState(false);
  useEffect(() => {
    setOver(false);
    if (!waiting) return;
    const t = setTimeout(() => setOver(true), ms);
    return () => clearTimeout(t);
  }, [waiting, ms, key]);
  return waiting && over;
}
