// A message that belongs to the inputs it is about.
import { useLayoutEffect, useRef } from 'preact/hooks';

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
