// The interface's own cost-basis ledger module, bundled on its own for the
// window benchmark of recording swaps (bench/startup/basis_window.cpp): the
// page of the wallet's window runs it through the real command channel.
// Built by scripts/bench.sh with the interface's esbuild.
import { ensureLedgerLoaded, ledgerEntries, ledgerTotals, recordSwap } from '../../ui/src/valuation/costBasis';

(window as unknown as Record<string, unknown>).__MORV_BENCH_LEDGER__ = {
  ensureLedgerLoaded,
  ledgerEntries,
  ledgerTotals,
  recordSwap,
};
