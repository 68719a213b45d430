import { render } from 'preact';
import { afterEach, describe, expect, it } from 'vitest';
import { usePortfolioTotals, type PortfolioState } from './usePortfolio';

const ACCOUNT = 'morv1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq';
let host: HTMLElement | undefined;
afterEach(() => {
  if (host) render(null, host);
  host?.remove();
});

/** The totals' state as the page's first frame draws it, before any effect has run. */
function firstFrame(account: string): PortfolioState {
  let seen: PortfolioState | undefined;
  function Probe() {
    const state = usePortfolioTotals(account, undefined, true, '');
    seen ??= state;
    return null;
  }
  host = document.createElement('div');
  document.body.append(host);
  render(<Probe />, host);
  return seen!;
}

describe('usePortfolioTotals', () => {
  it.each([
    ['an account draws its first frame as totalling, not as a failed read', ACCOUNT, true],
    ['no account has nothing to total', '  ', false],
  ])('%s', (_, account, loading) => {
    expect(firstFrame(account)).toEqual({ loading, totals: null, pivots: {} });
  });
});
