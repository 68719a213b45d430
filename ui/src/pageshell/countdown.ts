// The countdown a quote or an order shows while it holds.

/** "4m 05s" from a minute up, else "42s": the whole seconds left, never below 0. */
export function countdownText(msLeft: number): string {
  const s = Math.max(0, Math.floor(msLeft / 1000));
  return s >= 60 ? `${Math.floor(s / 60)}m ${String(s % 60).padStart(2, '0')}s` : `${s}s`;
}

/** What is left at `now` of a quote that ends at `expiry` (both ms): its countdown text, or null once no whole second is left. */
export function quoteTimeLeft(expiry: number, now: number): string | null {
  return expiry - now < 1000 ? null : countdownText(expiry - now);
}
