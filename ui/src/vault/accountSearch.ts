// The account finder's rules: which accounts a search names, and which of
// its rows are in view. The finder draws only those rows, whatever the
// number of accounts.
import type { AccountView } from '../native/types';

/** Height of one row of the finder's list, in CSS pixels. */
export const ROW_PX = 34;
/** Rows the list shows at once. */
export const ROWS_SHOWN = 8;
/** Rows drawn beyond each edge of the view, so a scroll shows no gap. */
const SPARE_ROWS = 4;

/**
 * The accounts the search text names, in list order: every account for
 * blank text, else those whose label, core-chain address or Ethereum address
 * holds the trimmed text, letter case aside.
 */
export function matchAccounts(accounts: readonly AccountView[], text: string): readonly AccountView[] {
  const q = text.trim().toLowerCase();
  if (!q) return accounts;
  return accounts.filter(
    (a) =>
      a.label.toLowerCase().includes(q) ||
      a.morv_address.toLowerCase().includes(q) ||
      (a.eth_address ?? '').toLowerCase().includes(q),
  );
}

/** The rows [from, to) to draw for a list of `count` rows scrolled to `scrollTop`. */
export function rowsInView(scrollTop: number, count: number): { from: number; to: number } {
  const first = Math.floor(Math.max(0, scrollTop) / ROW_PX);
  return { from: Math.max(0, first - SPARE_ROWS), to: Math.min(count, first + ROWS_SHOWN + 1 + SPARE_ROWS) };
}

/** The scroll position that brings row `at` into a view now scrolled to `scrollTop`, moving it as little as it can. */
export function scrollToShow(at: number, scrollTop: number): number {
  const top = at * ROW_PX;
  if (top < scrollTop) return top;
  const bottom = top + ROW_PX - ROWS_SHOWN * ROW_PX;
  return bottom > scrollTop ? bottom : scrollTop;
}
