// Starts the ledger's worker. Apart from the page's side of the ledger so
// that a bundle of that side made without the interface's build (the window
// benchmark's) can start the interface's own worker script instead.
export const startLedgerWorker = (): Worker => new Worker(new URL('./ledger.worker.ts', import.meta.url));
