// Shapes of the native commands' results, member for member as the native
// result writer puts them out: a member typed `| null` is written as null
// when it has no value, an optional one is left out then. Each is declared
// here only; tools/check_commands.mjs compares every call's result type with
// the native result records, as it does the requests.

export interface AccountView {
  index: number;
  label: string;
  morv_address: string;
  eth_address: string | null;
  active: boolean;
  hidden: boolean;
}

/**
 * accounts_list's arguments, positions counted in the list's order: none,
 * every account; `from`, those from that position on; `size` too, at most
 * that many of them; `size` alone, that many around the active account.
 */
export interface AccountsListRequest {
  from?: number;
  size?: number;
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

/** What became of one leg of emergency_sweep. */
export interface SweepLegResult {
  prefix: string;
  denom: string;
  /** The safe account under the leg's prefix; "" when it could not be derived. */
  to: string;
  /** Accepted with code 0 and a hash. */
  ok: boolean;
  txhash: string | null;
  /** Null without a broadcast result. */
  code: number | null;
  pending: boolean;
  /** The failure, or the raw log of a non-zero code. */
  error: string | null;
}

/** What became of emergency_sweep_eth: the safe address, the value moved (wei), and its hash or why it was not sent. */
export interface EthSweepResult {
  to: string;
  value_wei: string;
  hash: string | null;
  error: string | null;
}

/** The liquid intake's receipt of a bond or LP intent, with the intent's roots as validated. */
export interface LiquidIntentReceipt {
  accepted: boolean;
  duplicate: boolean;
  receipt_id: string;
  receipt_root: string;
  message_root: string;
  packet_root: string;
  raw_log: string;
}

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

/**
 * What provider_prove returns: the request the validator set verifies,
 * forwarded as it is and read by nothing here, so it names no member.
 */
export type StorageProofRequest = Record<string, unknown>;

// Shapes of the commands' request records, field for field as the native
// reader takes them (snake_case; an optional field is one the record may go
// without). tools/check_commands.mjs compares every call's request with the
// native records, so a field renamed on either side fails the check.

/** The sign intent of sign_and_broadcast and simulate, told apart by its kind. */
export type IntentPayload =
  | { kind: 'send'; to: string; denom: string; amount: string }
  | { kind: 'delegate'; validator: string; denom: string; amount: string }
  | { kind: 'claim'; validators: string[] }
  | { kind: 'claimyield'; denoms?: string[] }
  | {
      kind: 'ibctransfer';
      source_channel: string;
      receiver: string;
      denom: string;
      amount: string;
      timeout_timestamp: string;
    }
  | { kind: 'userswap'; source_amount: string; target_asset: string; recipient: string; min_output: string }
  | {
      kind: 'icawithdrawreward';
      controller_port: string;
      channel_id: string;
      host_account: string;
      validator: string;
      denom: string;
    }
  | {
      kind: 'icasendhome';
      controller_port: string;
      channel_id: string;
      host_account: string;
      denom: string;
      gross_amount: string;
    }
  | {
      kind: 'venuejoin';
      channel_id: string;
      sender_ica: string;
      pool_id: string;
      token_in_denom: string;
      token_in_amount: string;
      share_out_min_amount: string;
    };

/** The account and chain a Cosmos request is made for. */
interface CosmosAccountFields {
  prefix: string;
  rest: string;
  chain_id: string;
  account_number: string;
  sequence: string;
}

/** simulate's request. */
export interface SimulateRequest extends CosmosAccountFields {
  fee_denom: string;
  intent: IntentPayload;
}

/** sign_and_broadcast's request; with `rpc` it is broadcast through that RPC endpoint, else through `rest`. */
export interface SignRequest extends SimulateRequest {
  fee_amount: string;
  gas_limit: string;
  memo: string;
  fee_granter?: string;
  rpc?: string;
  /** The account the review was made as (index and address); the native side signs only as that account. */
  signer_index?: string;
  signer_address?: string;
}

/** One leg of emergency_sweep: the whole balance of one denomination. */
export interface SweepLeg extends CosmosAccountFields {
  denom: string;
  amount: string;
  fee_denom: string;
  fee_amount: string;
  gas_limit: string;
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

/**
 * basis_save's arguments. Alone, `json` replaces the stored text. With
 * `replaces` (a stamp, see BasisSlice) it does so only while the stored text
 * is still the one that stamp names. With `base`, `json` holds only new
 * entries of the stored JSON array (their texts joined by commas, each one
 * JSON value), added at its end only while the stored text is the one `base`
 * names. Given a stamp, the save answers the stamp of the text it wrote.
 */
export interface BasisSaveRequest {
  key: string;
  json: string;
  base?: string;
  replaces?: string;
}

/** basis_load's arguments: alone, the whole stored text; with `from`, one slice (BasisSlice) from that byte. */
export interface BasisLoadRequest {
  key: string;
  from?: number;
  /** Past the first slice: the chain the slice before gave. */
  chain?: string;
}

/**
 * One answer of a sliced load. Inside the text: `text` from the byte asked
 * for, `next` the byte after it and `chain` the digest of every slice so far
 * (handed back with the next call); `stamp` null. From the end of the text:
 * `stamp` names the text exactly (its length in UTF-8 bytes and its SHA-256,
 * "{length}:{hex}"), answered only when the slices were all of that text;
 * `text` empty, the others null.
 */
export interface BasisSlice {
  chain: string | null;
  next: number | null;
  stamp: string | null;
  text: string;
}

/** set_safe_address's request: null clears that address. */
export interface SetSafeRequest {
  cosmos: string | null;
  eth: string | null;
  password: string;
}

/** The request of liquid_submit_bond_intent and liquid_submit_lp_intent: the intent goes out whole. */
export interface LiquidBondIntentSubmitRequest {
  intent: unknown;
}

/** miner_start's request. */
export interface MinerStartReq {
  host: string;
  port?: number;
  account: string;
  threads?: number;
  light?: boolean;
}

/** provider_list's request. */
export interface ProviderListReq {
  blob_dir: string;
}

/** provider_intake_store's request: the replica's bytes in Base64. */
export interface ProviderStoreReq {
  blob_dir: string;
  cid: string;
  data_b64: string;
}

/** The storage challenge of one replica that provider_prove answers. */
export interface Challenge {
  verdict_id: string;
  contract_id: string;
  provider_id: string;
  cid: string;
  replica_id: string;
  archive_class: string;
  proof_family: string;
  worldview_id: string;
  challenge_nonce: string;
  proof_id?: string;
  reason_tag?: string;
  primitive?: string;
  epoch?: number;
  proof_size_bytes?: number;
  leaf_index?: number | null;
}

/** provider_prove's request. */
export interface ProviderProveReq {
  blob_dir: string;
  challenge: Challenge;
}
