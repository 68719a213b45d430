// What the header's account switcher draws of the session's accounts: its
// drop-down holds every account up to LISTED of them; past that, the LISTED
// around the active one, and the finder reaches the rest. A drop-down costs
// the engine layout work for every option it holds, so with thousands of
// accounts it would hold the page for longer than the unlock itself.
import type { AccountView } from '../native/types';

export const LISTED = 100;

/**
 * The accounts the drop-down holds, in list order: all of them when there
 * are at most `size`, else a run of `size` with the active entry in its
 * middle where the list allows (from the start when no entry is active).
 */
export function listedAround(
  accounts: readonly AccountView[],
  activeIndex: number,
  size = LISTED,
): readonly AccountView[] {
  if (accounts.length <= size) return accounts;
  const at = Math.max(
    0,
    accounts.findIndex((a) => a.index === activeIndex),
  );
  const start = Math.min(Math.max(0, at - (size >> 1)), accounts.length - size);
  return accounts.slice(start, start + size);
}
