// The page's side of the interface's own cost-basis ledger, bundled on its
// own for the window benchmark of recording swaps
// (bench/startup/basis_window.cpp): the page of the wallet's window runs it
// through the real command channel, and the ledger's worker through it.
// Built by scripts/bench.sh (bench/ui/build-ledger.mjs).
import { ensureLedgerLoaded, ledgerEntries, ledgerTotals, recordSwap } from '../../ui/src/valuation/costBasis';

(window as unknown as Record<string, unknown>).__MORV_BENCH_LEDGER__ = {
  ensureLedgerLoaded,
  ledgerEntries,
  ledgerTotals,
  recordSwap,
};
