// The liquid chain's records (src/lib/liquid/records.h).
// Results member for member as the native result writer puts them out (a
// member typed `| null` is written as null when it has no value, an optional
// one is left out then); requests field for field as the native reader takes
// them (snake_case; an optional field is one the record may go without).
// Each is declared here only; tools/check_commands.mjs compares them with the
// native records of the same feature, kinds of value included.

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

/** The request of liquid_submit_bond_intent and liquid_submit_lp_intent: the intent goes out whole. */
export interface LiquidBondIntentSubmitRequest {
  intent: unknown;
}
