// The account the page signs as, and how a signing request names it. The
// vault session keeps the active account here (its index and core-chain
// address, as the page shows them); a review freezes it with the request,
// and the native side signs only while that account is still the active one
// ("the active account changed since the review — review again").
import type { EthTxRequest, SignRequest } from './types';

export interface ActiveSigner {
  index: number;
  /** The active account's address, any prefix. */
  address: string;
}

let active: ActiveSigner | undefined;

/** Called by the vault session whenever the account it shows changes. */
export function setActiveSigner(signer: ActiveSigner | undefined): void {
  active = signer;
}

export function activeSigner(): ActiveSigner | undefined {
  return active;
}

/** The signer fields of a signing request, which the Cosmos and the EVM requests name alike. */
export type SignerFields = Pick<SignRequest & EthTxRequest, 'signer_index' | 'signer_address'>;

/**
 * The signer a request made now names: `address` (the signing address as
 * the dialog shows it, on the chain's prefix) and the index of the account
 * the session shows. Were the two ever apart, the native side would refuse
 * whichever is not the active account.
 */
export function signerFor(address: string, signer: ActiveSigner | undefined = active): SignerFields {
  if (!signer) return { signer_address: address };
  return { signer_index: String(signer.index), signer_address: address };
}
