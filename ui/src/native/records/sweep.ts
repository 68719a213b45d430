// The emergency sweep's records (src/lib/sweep/records.h).
// Results member for member as the native result writer puts them out (a
// member typed `| null` is written as null when it has no value, an optional
// one is left out then); requests field for field as the native reader takes
// them (snake_case; an optional field is one the record may go without).
// Each is declared here only; tools/check_commands.mjs compares them with the
// native records of the same feature, kinds of value included.

import type { CosmosAccountFields } from './cosmos';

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

/** One leg of emergency_sweep: the whole balance of one denomination. */
export interface SweepLeg extends CosmosAccountFields {
  denom: string;
  amount: string;
  fee_denom: string;
  fee_amount: string;
  gas_limit: string;
}
