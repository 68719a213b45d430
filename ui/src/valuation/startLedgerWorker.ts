// Starts the ledger's worker. Apart from the page's end of the ledger so
// that a bundle of that end made without the interface's build (the window
// benchmark's) can start the interface's own worker script instead.
export const startLedgerWorker = (): Worker => new Worker(new URL('./ledgerBook.worker.ts', import.meta.url));
