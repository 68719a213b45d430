// Sent EVM transactions, for the pending-transaction banner. Only the entry
// point exists so far; the Ethereum screens replace this module.
export async function recordSentTx(_req: unknown, _hash: string, _sentAtMs: number): Promise<void> {
  /* not kept yet */
}
