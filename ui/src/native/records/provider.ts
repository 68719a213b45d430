// The storage provider's records (src/lib/provider/records.h).
// Results member for member as the native result writer puts them out (a
// member typed `| null` is written as null when it has no value, an optional
// one is left out then); requests field for field as the native reader takes
// them (snake_case; an optional field is one the record may go without).
// Each is declared here only; tools/check_commands.mjs compares them with the
// native records of the same feature, kinds of value included.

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
