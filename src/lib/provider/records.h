// Request records of the storage-provider commands, read by the one record reader
// (lib/core/records.h): fields in declaration order; and their result
// records, written by the one result writer (lib/core/record_writer.h). A
// held blob is listed as the blob store describes it (provider::HeldBlob);
// the proofs, records of the validator set's own, are written by
// lib/provider/proofs.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/core/records.h"
#include "vault/secret.h"

namespace morv {

struct ProviderListReq {
  std::string blob_dir;
};

struct ProviderStoreReq {
  std::string blob_dir, cid, data_b64;
};

struct ProviderAuditReq {
  std::string blob_dir;
  std::string cid;
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
};

struct Challenge {
  std::string verdict_id, contract_id, provider_id, cid, replica_id, archive_class, proof_family, worldview_id,
      challenge_nonce;
  std::string proof_id;
  std::string reason_tag = "storage-proof";
  std::string primitive = "zkp";
  std::int64_t epoch = 0;
  std::int64_t proof_size_bytes = 0;
  std::optional<std::uint64_t> leaf_index;
};

struct RetrievalChallenge {
  std::string verdict_id, challenge_id, session_id, receipt_id, response_id, contract_id, cid, provider_id, replica_id,
      worldview_id, nonce, random_seed_hash;
  std::uint64_t start_byte = 0;
  std::uint64_t end_byte = 0;
  std::int64_t opened_height = 0;
  std::int64_t served_height = 0;
  std::string proof_id;
  std::string reason_tag = "proof_accepted";
  std::string primitive = "zkp";
};

struct ProviderProveReq {
  std::string blob_dir;
  Challenge challenge;
};

struct ProviderRetrieveReq {
  std::string blob_dir;
  RetrievalChallenge challenge;
};

// The signed onboarding material of this device as a provider: the
// signature over "zidad-provider-onboard:{provider_id}:{ts}", in hex.
struct OnboardMaterial {
  std::string provider_id, pubkey, sig;
  std::int64_t ts = 0;
};

// Readers of the records that appear inside other records.
Result<void> read_value(const json_strict::Ref& in, Challenge& out);
Result<void> read_value(const json_strict::Ref& in, RetrievalChallenge& out);

}  // namespace morv
