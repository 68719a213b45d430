/*
 * Answers a storage or retrieval challenge by proving one chunk of a held blob. Both entry points
 * open the blob by its CID, run their checks, settle on a chunk index and let prove_leaf produce
 * the chunk, its hash, its path and the root. Digests are then built in dependency order: the
 * possession digest feeds the evidence hash, and the same values go out as JSON. One ProofHeader
 * feeds both the possession digest and the JSON proof, which keeps the two in agreement. Nothing
 * is kept between calls, and a failed check returns its text before any result is built.
 */
#include "lib/provider/proofs.h"
#include "lib/provider/records.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <utility>

#include "vault/encoding.h"

namespace morv {
namespace {

// A generic JSON value: std::map keeps every object's members in ascending
// byte order of their keys, which is the order the answer is written in.
using Json = nlohmann::json;

// Compared byte for byte with the challenge's proof_family. Any other text, including a different
// letter case, takes the branch without a Merkle proof.
constexpr std::string_view kMerkleFamily = "cryptographic_storage_proof";

// The fields of a possession proof that come from the challenge.
struct ProofHeader {
  // These views borrow the challenge's strings, so a header must not outlive its challenge. Both
  // callers fill it by position and every member has the same type, so reordering the members here
  // would silently mix up the values.
  std::string_view proof_id, contract_id, provider_id, cid, replica_id, nonce, worldview_id, reason_tag;
};

Json merkle_proof_json(const ProofHeader& h, const provider::LeafProof& p) {
  // An array from the start, so a path without steps is written as [] and not null. The steps keep
  // the order of p.path; only the members inside each object are sorted.
  Json path = Json::array();
  for (const auto& step : p.path) path.push_back({{"Direction", step.direction}, {"SiblingHash", step.sibling_hash}});
  return {
      {"ProofID", h.proof_id},
      {"ContractID", h.contract_id},
      {"ProviderID", h.provider_id},
      {"CID", h.cid},
      {"ReplicaID", h.replica_id},
      {"LeafIndex", p.index},
      {"LeafHash", p.leaf_hash},
      {"RootHash", p.root},
      {"Path", std::move(path)},
      {"Nonce", h.nonce},
      {"WorldviewID", h.worldview_id},
      {"ReasonTag", h.reason_tag},
      {"LeafBytes", vault::encoding::base64_encode(p.leaf_bytes)},
  };
}

// The possession digest of a proof of one chunk.
std::string possession_of(const ProofHeader& h, const provider::LeafProof& p) {
  // The whole path enters the digest as one fingerprint. worldview_id, reason_tag and the raw leaf
  // bytes are written to the JSON proof but are not passed to this digest; the leaf is represented
  // there by its hash.
  const std::string fingerprint = provider::merkle_path_fingerprint(p.path);
  return provider::possession_hash({.proof_id = h.proof_id,
                                    .contract_id = h.contract_id,
                                    .provider_id = h.provider_id,
                                    .cid = h.cid,
                                    .replica_id = h.replica_id,
                                    .leaf_index = p.index,
                                    .leaf_hash = p.leaf_hash,
                                    .root_hash = p.root,
                                    .path_fingerprint = fingerprint,
                                    .nonce = h.nonce});
}

// Text made only of white space counts as missing. The trimmed form is used for this test alone: "
// a " passes and is later hashed and written with its spaces.
bool blank(std::string_view s) { return vault::encoding::trim_unicode_space(s).empty(); }

}  // namespace

CommandResult storage_proof(const std::filesystem::path& blob_dir, const Challenge& c,
                            const provider::TreeOptions& tree) {
  auto blob = provider::BlobFile::open(blob_dir, c.cid);
  if (!blob) return fail(blob.error());
  const std::uint64_t size = blob->size();
  // An empty blob has no chunk to prove, so it is refused before an index is reduced modulo the
  // chunk count.
  if (size == 0) return fail("empty replica");
  const std::uint64_t leaves = provider::chunk_count(size);
  const bool merkle = c.proof_family == kMerkleFamily;
  // Asked of the Merkle family only, so a blob of one chunk can still answer other families. By
  // the limit in the text, 1024 bytes make one chunk and are refused here, while 1025 make two.
  if (merkle && leaves < 2) return fail("cryptographic_storage_proof needs >= 2 chunks (>1024 bytes)");
  // A given leaf_index wins, even when it is 0, because the test is for presence and not for
  // value; otherwise the base comes from the nonce. The remainder keeps the index in range, so a
  // request for leaf 7 of a 3-chunk blob proves leaf 1 and is not refused.
  const std::uint64_t index = (c.leaf_index ? *c.leaf_index : provider::nonce_leaf_base(c.challenge_nonce)) % leaves;
  // Run for every family, because the root is needed for CommitmentHash and the evidence hash even
  // when no Merkle proof is written.
  auto proof = provider::prove_leaf(*blob, index, tree);
  if (!proof) return fail(proof.error());

  Json out = Json::object();
  std::string possession;
  if (merkle) {
    const ProofHeader header{c.proof_id,   c.contract_id,     c.provider_id,  c.cid,
                             c.replica_id, c.challenge_nonce, c.worldview_id, c.reason_tag};
    possession = possession_of(header, *proof);
    // The MerkleProof member exists only for the Merkle family; other answers leave the key out
    // altogether.
    out["MerkleProof"] = merkle_proof_json(header, *proof);
  } else {
    // Without a Merkle proof every text slot is empty and the index 0.
    possession = provider::possession_hash({});
  }
  // The size of the whole blob, not of the opened chunk: a 3000-byte blob reports 3000 although a
  // single leaf is proved.
  const auto bytes_proved = static_cast<std::int64_t>(size);
  // Takes the root and the possession digest, so both must be ready by now. verdict_id,
  // worldview_id and primitive appear in the answer but are not passed to this hash.
  const std::string evidence = provider::storage_evidence_hash({.archive_class = c.archive_class,
                                                                .proof_family = c.proof_family,
                                                                .contract_id = c.contract_id,
                                                                .provider_id = c.provider_id,
                                                                .cid = c.cid,
                                                                .replica_id = c.replica_id,
                                                                .challenge_nonce = c.challenge_nonce,
                                                                .root_hash = proof->root,
                                                                .possession_hash = possession,
                                                                .bytes_proved = bytes_proved,
                                                                .epoch = c.epoch,
                                                                .proof_size_bytes = c.proof_size_bytes});
  out["VerdictID"] = c.verdict_id;
  out["ContractID"] = c.contract_id;
  out["ProviderID"] = c.provider_id;
  out["CID"] = c.cid;
  out["ArchiveClass"] = c.archive_class;
  out["ProofFamily"] = c.proof_family;
  out["ReplicaID"] = c.replica_id;
  // Holds the nonce exactly as received, whereas the ChallengeHash written by retrieval_proof is a
  // computed digest.
  out["ChallengeHash"] = c.challenge_nonce;
  out["CommitmentHash"] = proof->root;
  out["EvidenceHash"] = evidence;
  out["BytesProved"] = bytes_proved;
  out["Epoch"] = c.epoch;
  out["ProofSizeBytes"] = c.proof_size_bytes;
  out["WorldviewID"] = c.worldview_id;
  out["Primitive"] = c.primitive;
  return CommandResult::success(out);
}

CommandResult retrieval_proof(const std::filesystem::path& blob_dir, const RetrievalChallenge& c,
                              const provider::TreeOptions& tree) {
  auto blob = provider::BlobFile::open(blob_dir, c.cid);
  if (!blob) return fail(blob.error());
  // The order of this list decides which missing field is reported first. cid is not in it, as it
  // has already been used to open the blob, and a blob that cannot be opened is reported before
  // any of these. reason_tag and primitive have defaults in the record, so they fail here only
  // when a blank value was sent.
  const std::pair<std::string_view, const std::string&> required[] = {
      {"verdict-id", c.verdict_id},
      {"challenge-id", c.challenge_id},
      {"session-id", c.session_id},
      {"receipt-id", c.receipt_id},
      {"response-id", c.response_id},
      {"contract-id", c.contract_id},
      {"provider-id", c.provider_id},
      {"replica-id", c.replica_id},
      {"worldview-id", c.worldview_id},
      {"nonce", c.nonce},
      {"random-seed-hash", c.random_seed_hash},
      {"proof-id", c.proof_id},
      {"reason-tag", c.reason_tag},
      {"primitive", c.primitive},
  };
  for (const auto& [name, value] : required)
    if (blank(value)) return fail(std::string(name) + " is required");
  if (c.opened_height < 0) return fail("opened-height must be non-negative");
  // With the check above, this also rules out a negative served_height.
  if (c.served_height < c.opened_height) return fail("served-height must be at or after opened-height");
  // end_byte is exclusive, so equal ends would mean an empty range. The check also keeps the
  // unsigned subtraction for the served length from wrapping.
  if (c.end_byte <= c.start_byte) return fail("end-byte must exceed start-byte");
  const std::uint64_t size = blob->size();
  // Together with the previous check this puts start_byte below size, so the size - start_byte
  // below cannot wrap and the index stays below the chunk count. An empty blob stops here too,
  // since end_byte is at least 1.
  if (c.end_byte > size) return fail("range exceeds replica size " + std::to_string(size));
  if (c.start_byte % provider::kChunkSize != 0) return fail("served range must be chunk-aligned");
  const std::uint64_t leaves = provider::chunk_count(size);
  if (leaves < 2) return fail("retrieval proof needs at least two object chunks");
  const std::uint64_t index = c.start_byte / provider::kChunkSize;
  // Every leaf is a full chunk except the last, which holds what remains. With 1024-byte chunks, a
  // 2500-byte blob has 3 leaves: start 1024 is leaf 1 and must end at 2048, while start 2048 is
  // leaf 2 and must end at 2500, a span of 452 bytes.
  const std::uint64_t expected = index + 1 == leaves ? size - c.start_byte : provider::kChunkSize;
  const std::uint64_t served = c.end_byte - c.start_byte;
  if (served != expected)
    return fail("served range must span exactly leaf " + std::to_string(index) + " (" + std::to_string(expected) +
                " bytes, got " + std::to_string(served) + ")");

  auto proof = provider::prove_leaf(*blob, index, tree);
  if (!proof) return fail(proof.error());
  // The served range is exactly the proved chunk.
  const std::string chunk_hash = provider::sha256_hex(proof->leaf_bytes);
  const ProofHeader header{c.proof_id,   c.contract_id, c.provider_id,  c.cid,
                           c.replica_id, c.nonce,       c.worldview_id, c.reason_tag};
  // Covers the asking side: the range, the nonce, the seed hash and the opened height. The
  // response hash covers the same range with the chunk's own hash and the served height instead.
  const std::string challenge_hash = provider::retrieval_challenge_hash({.challenge_id = c.challenge_id,
                                                                         .session_id = c.session_id,
                                                                         .contract_id = c.contract_id,
                                                                         .cid = c.cid,
                                                                         .provider_id = c.provider_id,
                                                                         .start_byte = c.start_byte,
                                                                         .end_byte = c.end_byte,
                                                                         .nonce = c.nonce,
                                                                         .random_seed_hash = c.random_seed_hash,
                                                                         .opened_height = c.opened_height});
  const std::string response_hash = provider::retrieval_response_hash({.response_id = c.response_id,
                                                                       .challenge_id = c.challenge_id,
                                                                       .session_id = c.session_id,
                                                                       .contract_id = c.contract_id,
                                                                       .cid = c.cid,
                                                                       .provider_id = c.provider_id,
                                                                       .start_byte = c.start_byte,
                                                                       .end_byte = c.end_byte,
                                                                       .chunk_hash = chunk_hash,
                                                                       .served_height = c.served_height});
  const std::string possession = possession_of(header, *proof);
  // Must come after the three digests it takes. The contract, provider, CID and replica ids are
  // not passed again, as they enter through those digests. reason_tag and primitive are in none of
  // the hashes.
  const std::string evidence = provider::retrieval_evidence_hash({.verdict_id = c.verdict_id,
                                                                  .session_id = c.session_id,
                                                                  .receipt_id = c.receipt_id,
                                                                  .challenge_hash = challenge_hash,
                                                                  .response_hash = response_hash,
                                                                  .possession_hash = possession,
                                                                  .worldview_id = c.worldview_id});
  // Carries the hash of the chunk but not its bytes; those travel as LeafBytes inside
  // PossessionProof.
  Json response = {
      {"ResponseID", c.response_id},
      {"ChallengeID", c.challenge_id},
      {"SessionID", c.session_id},
      {"ContractID", c.contract_id},
      {"CID", c.cid},
      {"ProviderID", c.provider_id},
      {"StartByte", c.start_byte},
      {"EndByte", c.end_byte},
      {"ChunkHash", chunk_hash},
      {"ResponseHash", response_hash},
      {"ServedHeight", c.served_height},
      {"WorldviewID", c.worldview_id},
      {"ReasonTag", c.reason_tag},
  };
  // The layout here has no effect on the output, which is sorted by key. response is moved from
  // and must not be used afterwards.
  Json out = {
      {"VerdictID", c.verdict_id},       {"WorldviewID", c.worldview_id},
      {"Primitive", c.primitive},        {"ChallengeHash", challenge_hash},
      {"Response", std::move(response)}, {"PossessionProof", merkle_proof_json(header, *proof)},
      {"EvidenceHash", evidence},
  };
  return CommandResult::success(out);
}

}  // namespace morv
