// Shapes of the native commands' results, as the dispatcher writes them.
// Records owned by later features are kept open (index signature) so their
// own modules can narrow them.

export interface AccountView {
  index: number;
  label: string;
  morv_address: string;
  eth_address: string | null;
  active: boolean;
  hidden: boolean;
}

export interface SafeAddressView {
  cosmos: string | null;
  eth: string | null;
}

export interface UpdateNotice {
  version: string;
  notes: string;
  download_page: string;
}

export interface SimulateResult {
  gas_used: string | number;
}

export interface BroadcastResult {
  txhash: string;
  code: number;
  raw_log: string;
  pending: boolean;
}

export interface EthAccountInfo {
  chain_id: number | string;
  nonce: number | string;
  balance_wei: string;
  base_fee_wei: string;
  max_priority_wei: string;
  code_present: boolean;
}

/** What a node knows of a transaction; the other members only while it knows the transaction. */
export interface EthTxStatus {
  state: 'mined' | 'failed' | 'pending' | 'unknown';
  from?: string;
  nonce?: string;
  to?: string;
  data?: string;
}

export interface EthSendResult {
  hash?: string;
  [key: string]: unknown;
}

export type SweepLegResult = Record<string, unknown>;
export type EthSweepResult = Record<string, unknown>;
export type LiquidIntentReceipt = Record<string, unknown>;

export interface AccountInfo {
  chainId: string;
  accountNumber: string;
  sequence: string;
}

/** One replica the provider holds: "sha256:" and 64 hex digits, and its size in bytes. */
export interface HeldBlob {
  cid: string;
  size: number;
}

/** The signed onboarding material of this device as a provider. */
export interface OnboardMaterial {
  provider_id: string;
  pubkey: string;
  sig: string;
  ts: number;
}

/** What provider_prove returns: the request the validator set verifies, forwarded as it is. */
export type StorageProofRequest = Record<string, unknown>;
