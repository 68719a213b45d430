// The Portfolio tab's state: the display denomination, the dialog and row
// that are open, the account's holdings valued (read again after a dialog
// closes), and the ledger's positions and realised gains.
import { useEffect, useRef, useState } from 'preact/hooks';
import { ethAddress } from '../native/commands';
import { within } from '../native/wait';
import { knownTotals, watchLedgerTotals, type LedgerSummary } from '../valuation/costBasis';
import { fetchPivots, type Pivots } from '../valuation/portfolioDenom';
import { usePortfolioDenom } from '../valuation/usePortfolioDenom';
import { emptyReport, gatherHoldings, nothingRead, valueHoldings, type PortfolioTotals } from './holdings';

export interface PortfolioState {
  loading: boolean;
  totals: PortfolioTotals | null;
  pivots: Pivots;
  /** The last read failed: no balance or price could be gathered. */
  failed?: boolean;
  /** The sources of holdings that did not answer in time: left out of the totals. */
  unanswered?: string[];
  /** The sources of holdings that could not be reached: left out of the totals. */
  unreached?: string[];
  /** Holdings whose amount did not read: left out of the totals, by name. */
  unreadable?: string[];
  /** No source answered: the totals say nothing of what the account holds. */
  nothingRead?: boolean;
}

/** The account's holdings valued, read again whenever an input or the refresh key changes; late results are dropped. */
export function usePortfolioTotals(
  account: string,
  evm: string | undefined,
  native: boolean,
  refreshKey: string,
): PortfolioState {
  // An account's totals are being read from the first frame on: the page
  // never shows the "—" of a failed read before its "totalling…".
  const [state, setState] = useState<PortfolioState>(() => ({
    loading: account.trim() !== '',
    totals: null,
    pivots: {},
  }));
  useEffect(() => {
    if (!account.trim()) {
      setState({ loading: false, totals: null, pivots: {} });
      return;
    }
    // Until the account's EVM address has answered, a total would leave its EVM holdings out.
    if (evm === undefined) {
      setState({ loading: true, totals: null, pivots: {} });
      return;
    }
    let live = true;
    setState((s) => ({ ...s, loading: true, failed: false }));
    const report = emptyReport();
    gatherHoldings(account.trim(), evm, native, refreshKey, report)
      .then((holdings) => Promise.all([valueHoldings(holdings), fetchPivots()]))
      .then(
        ([totals, pivots]) =>
          live &&
          setState({
            loading: false,
            totals,
            pivots,
            unanswered: [...report.unanswered],
            unreached: [...report.unreached],
            unreadable: [...report.unreadable],
            nothingRead: nothingRead(report),
          }),
        () => live && setState({ loading: false, totals: null, pivots: {}, failed: true }),
      );
    return () => {
      live = false;
    };
  }, [account, evm, native, refreshKey]);
  return state;
}

const EVM_ADDRESS_ANSWER_MS = 20_000;

/**
 * The active account's own EVM address inside the shell, asked again when the
 * account changes; undefined while it is being asked, empty outside the shell
 * or when it cannot be read.
 */
function useEvmAddress(account: string, native: boolean, refreshTok: string): string | undefined {
  const [evm, setEvm] = useState<string | undefined>(native ? undefined : '');
  useEffect(() => {
    setEvm(native ? undefined : '');
    if (!native) return;
    let live = true;
    // A native side that does not answer leaves the EVM holdings out rather than the whole total.
    within<unknown>(ethAddress(), EVM_ADDRESS_ANSWER_MS, () => '').then(
      (a) => live && setEvm(typeof a === 'string' ? a : ''),
      () => live && setEvm(''),
    );
    return () => {
      live = false;
    };
  }, [account, native, refreshTok]);
  return evm;
}

const NO_TOTALS: LedgerSummary = { positions: new Map(), realizedUsd: null, unreadable: 0, pending: 0, refusal: null };

/**
 * The account's ledger totals: its positions and the sum of its realised
 * gains, worked out by the ledger's worker once it is loaded and again after
 * every change of it. The totals shown before stay until the new ones are
 * known.
 */
function useLedgerTotals(account: string): LedgerSummary {
  const [, setTold] = useState(0);
  useEffect(() => watchLedgerTotals(account, () => setTold((n) => n + 1)), [account]);
  return knownTotals(account) ?? NO_TOTALS;
}

export function usePortfolioPage(account: string, native: boolean, refreshTok: string) {
  const [denom, setDenom] = usePortfolioDenom();
  const [sendChain, setSendChain] = useState<string | null>(null);
  const [swapDenom, setSwapDenom] = useState<string | null>(null);
  const [openRow, setOpenRow] = useState<string | null>(null);
  const [actionCount, setActionCount] = useState(0);
  const asked = useEvmAddress(account, native, refreshTok);
  const state = usePortfolioTotals(account, asked, native, `${refreshTok}.${actionCount}`);
  const evm = asked ?? '';
  const ledger = useLedgerTotals(account);
  const { positions, realizedUsd } = ledger;

  const closeDialog = () => {
    setSendChain(null);
    setSwapDenom(null);
    setActionCount((n) => n + 1);
  };
  return {
    denom,
    setDenom,
    sendChain,
    setSendChain,
    swapDenom,
    setSwapDenom,
    openRow,
    setOpenRow,
    actionCount,
    evm,
    state,
    positions,
    realizedUsd,
    ledger,
    closeDialog,
  };
}

/**
 * The row whose action opened a dialog (set it when the action runs): the
 * action's chip goes with the collapsed row, so when the dialog closes focus
 * comes back to the row itself, or to the holdings once the row is gone.
 */
export function useRowFocusReturn(dialogOpen: boolean) {
  const returnRow = useRef<string | null>(null);
  useEffect(() => {
    const key = returnRow.current;
    if (dialogOpen || key === null) return;
    returnRow.current = null;
    const row = Array.from(document.querySelectorAll<HTMLElement>('.portfolio-row')).find(
      (el) => el.dataset.row === key,
    );
    const target =
      row?.querySelector<HTMLElement>('.portfolio-row-toggle') ??
      document.querySelector<HTMLElement>('.portfolio-holdings');
    target?.focus({ preventScroll: true });
  }, [dialogOpen]);
  return returnRow;
}
