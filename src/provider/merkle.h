// The Merkle tree over a held blob and the digests that bind a proof's fields.
//
// A blob is cut into 1,024-byte chunks from offset 0 (the last may be short).
// A leaf is SHA-256 of the byte 0x00 and the chunk; a node is SHA-256 of the
// byte 0x01 and the text "{left hex}|{right hex}". Each level pairs its hashes
// from the left; an odd last hash is carried up unchanged, without a path
// step. Hashes travel as 64 lower-case hex digits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "provider/blobs.h"

namespace morv::provider {

inline constexpr std::uint64_t kChunkSize = 1024;

// Number of chunks of a blob of `size` bytes (none for an empty blob).
constexpr std::uint64_t chunk_count(std::uint64_t size) { return size / kChunkSize + (size % kChunkSize != 0); }

// SHA-256 of the byte `tag` followed by `bytes`, as hex.
std::string sha256_hex_tagged(std::uint8_t tag, ByteView bytes);

inline constexpr std::string_view kSiblingRight = "right";  // parent = node(current, sibling)
inline constexpr std::string_view kSiblingLeft = "left";    // parent = node(sibling, current)

// One level of a path: which side the sibling is on, and its hash.
struct PathStep {
  std::string_view direction;  // kSiblingRight or kSiblingLeft
  std::string sibling_hash;
};

// "{direction}:{sibling}" of each step joined by ","; "" for no step.
std::string merkle_path_fingerprint(const std::vector<PathStep>& path);

// What proves one chunk: its leaf hash and bytes, the root, and the path
// from the leaf upward.
struct LeafProof {
  std::uint64_t index = 0;
  std::string leaf_hash;
  std::string root;
  std::vector<PathStep> path;
  std::vector<std::uint8_t> leaf_bytes;
};

// How the tree is hashed. Chunks are read and hashed in segments of
// `segment_chunks` chunks (a power of two), each segment by one of `threads`
// threads (0: one per processor, at most 8); memory stays near one segment
// per thread whatever the blob's size.
struct TreeOptions {
  unsigned threads = 0;
  std::uint64_t segment_chunks = 1024;
};

// Proves chunk `index` of `blob` in one pass over its bytes. Fails with the
// read's error text, or when `index` is not a chunk of the blob.
Result<LeafProof> prove_leaf(const ByteSource& blob, std::uint64_t index, const TreeOptions& options = {});

// The first 8 bytes of SHA-256 of `nonce`, read big-endian: the leaf a
// challenge names when it gives no index (before reduction by the leaf count).
std::uint64_t nonce_leaf_base(std::string_view nonce);

// The digests: SHA-256 (hex) of a fixed tag and the fields, in the order
// below, joined by "|". Texts go in as given; numbers in decimal, signed ones
// with "-" when negative.

// "merkle-possession|…"
struct PossessionFields {
  std::string_view proof_id, contract_id, provider_id, cid, replica_id;
  std::uint64_t leaf_index = 0;
  std::string_view leaf_hash, root_hash, path_fingerprint, nonce;
};
std::string possession_hash(const PossessionFields& f);

// "retrieval-challenge|…"
struct RetrievalChallengeFields {
  std::string_view challenge_id, session_id, contract_id, cid, provider_id;
  std::uint64_t start_byte = 0, end_byte = 0;
  std::string_view nonce, random_seed_hash;
  std::int64_t opened_height = 0;
};
std::string retrieval_challenge_hash(const RetrievalChallengeFields& f);

// "retrieval-response|…"
struct RetrievalResponseFields {
  std::string_view response_id, challenge_id, session_id, contract_id, cid, provider_id;
  std::uint64_t start_byte = 0, end_byte = 0;
  std::string_view chunk_hash;
  std::int64_t served_height = 0;
};
std::string retrieval_response_hash(const RetrievalResponseFields& f);

// "retrieval-proof|…"
struct RetrievalEvidenceFields {
  std::string_view verdict_id, session_id, receipt_id, challenge_hash, response_hash, possession_hash, worldview_id;
};
std::string retrieval_evidence_hash(const RetrievalEvidenceFields& f);

// "storage-proof|…": the evidence of a possession proof. Two empty fields
// follow the possession digest, and "0|0" closes the line.
struct StorageEvidenceFields {
  std::string_view archive_class, proof_family, contract_id, provider_id, cid, replica_id, challenge_nonce, root_hash,
      possession_hash;
  std::int64_t bytes_proved = 0, epoch = 0, proof_size_bytes = 0;
};
std::string storage_evidence_hash(const StorageEvidenceFields& f);

}  // namespace morv::provider
