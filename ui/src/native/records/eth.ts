// The Ethereum feature's records (src/lib/eth/records.h).
// Results member for member as the native result writer puts them out (a
// member typed `| null` is written as null when it has no value, an optional
// one is left out then); requests field for field as the native reader takes
// them (snake_case; an optional field is one the record may go without).
// Each is declared here only; tools/check_commands.mjs compares them with the
// native records of the same feature, kinds of value included.

export interface EthAccountInfo {
  chain_id: number | string;
  nonce: number | string;
  balance_wei: string;
  base_fee_wei: string;
  max_priority_wei: string;
  code_present: boolean;
  /** The nonce counting mined transactions only; "" when the node could not give it. */
  latest_nonce: string;
}

/**
 * What a node knows of a transaction; the other members only while it knows
 * the transaction: its sender, nonce (decimal), recipient ("" for a contract
 * creation), value (wei, decimal), call data (lower-case hex) and chain id
 * (decimal, "" when the transaction names none).
 */
export interface EthTxStatus {
  state: 'mined' | 'failed' | 'pending' | 'unknown';
  from?: string;
  nonce?: string;
  to?: string;
  value?: string;
  data?: string;
  chain_id?: string;
}

/** The hash a signed transaction was sent under. */
export interface EthSendResult {
  hash: string;
}

/** eth_sign_and_send's request; without `rpc` it goes to the default Ethereum endpoints. */
export interface EthTxRequest {
  chain_id: string;
  nonce: string;
  max_priority_fee_per_gas: string;
  max_fee_per_gas: string;
  gas_limit: string;
  to: string;
  value: string;
  data: string;
  rpc?: string;
  /** The account the review was made as (index and address); the native side signs only as that account. */
  signer_index?: string;
  signer_address?: string;
}

/** eth_estimate_gas's request. */
export interface EthEstimateRequest {
  from: string;
  to: string;
  value: string;
  data: string;
  rpc?: string;
}
