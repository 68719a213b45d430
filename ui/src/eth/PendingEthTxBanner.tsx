// The banner of EVM transactions still waiting for inclusion. Nothing is
// tracked yet, so there is never anything to show.
export function PendingEthTxBanner() {
  return null;
}
