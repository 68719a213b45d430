// The countdown a quote or an order shows while it holds.

/** "4m 05s" from a minute up, else "42s": the whole seconds left, never below 0. */
export function countdownText(msLeft: number): string {
  const s = Math.max(0, Math.floor(msLeft / 1000));
  return s >= 60 ? `${Math.floor(s / 60)}m ${String(s % 60).padStart(2, '0')}s` : `${s}s`;
}
