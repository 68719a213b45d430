// The Cosmos feature's records (src/lib/cosmos/records.h), and the account a Cosmos node reports.
// Results member for member as the native result writer puts them out (a
// member typed `| null` is written as null when it has no value, an optional
// one is left out then); requests field for field as the native reader takes
// them (snake_case; an optional field is one the record may go without).
// Each is declared here only; tools/check_commands.mjs compares them with the
// native records of the same feature, kinds of value included.

export interface SimulateResult {
  gas_used: string | number;
}

export interface BroadcastResult {
  txhash: string;
  code: number;
  raw_log: string;
  pending: boolean;
}

export interface AccountInfo {
  chainId: string;
  accountNumber: string;
  sequence: string;
}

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
export interface CosmosAccountFields {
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
