/*
 * Builds a SHA-256 tree over a blob and returns one chunk's hash, bytes, sibling path and the
 * root; it also hashes proof fields joined into one line. Worker threads claim segments from a
 * shared counter and reduce each to one root, and the worker that gets the wanted chunk records
 * its lower siblings. Once the workers are joined, the calling thread reduces the segment roots
 * with the same code and appends the upper siblings, so the path runs from leaf to root. The first
 * failure is kept and stops further claims.
 */
#include "provider/merkle.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "vault/hash.h"

namespace morv::provider {
namespace {

using Digest = std::array<std::uint8_t, 32>;

constexpr char kHex[] = "0123456789abcdef";

// Writes exactly 64 characters and no terminator, high four bits first, so 0xaf becomes "af";
// node() relies on this to fill its fixed slots.
void hex_into(const Digest& d, char* out) {
  for (std::uint8_t b : d) {
    *out++ = kHex[b >> 4];
    *out++ = kHex[b & 15];
  }
}

std::string hex(const Digest& d) { return vault::to_hex(d); }

// Fetched once and kept for the life of the process; a local static is initialised thread-safely,
// so workers may make the first call together.
const EVP_MD* sha256_md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) std::abort();
  return md;
}

// One thread's SHA-256 state, reused for every leaf and node it hashes.
class TreeHasher {
 public:
  TreeHasher() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr) std::abort();
  }
  TreeHasher(const TreeHasher&) = delete;
  TreeHasher& operator=(const TreeHasher&) = delete;
  ~TreeHasher() { EVP_MD_CTX_free(ctx_); }

  void leaf(const std::uint8_t* chunk, std::size_t len, Digest& out) {
    static constexpr std::uint8_t kTag = 0x00;
    hash({{&kTag, 1}, {chunk, len}}, out);
  }
  // The parent of two children, combined as their hex texts.
  void node(const Digest& left, const Digest& right, Digest& out) {
    // One tag byte, 64 digits, "|" and 64 digits make 130. Both children are copied in before
    // hashing, so `out` may be the same object as `left`, as it is for the first pair of each
    // level in reduce().
    std::uint8_t text[130];
    text[0] = 0x01;
    hex_into(left, reinterpret_cast<char*>(text + 1));
    text[65] = '|';
    hex_into(right, reinterpret_cast<char*>(text + 66));
    hash({{text, sizeof text}}, out);
  }

 private:
  void hash(std::initializer_list<std::span<const std::uint8_t>> parts, Digest& out) {
    // Init resets the context, which lets one object hash message after message. After a failed
    // call `ok` skips the rest and the process aborts, so no partial digest gets out.
    bool ok = EVP_DigestInit_ex(ctx_, sha256_md(), nullptr) == 1;
    for (auto p : parts) ok = ok && EVP_DigestUpdate(ctx_, p.data(), p.size()) == 1;
    unsigned int len = 0;
    if (!ok || EVP_DigestFinal_ex(ctx_, out.data(), &len) != 1) std::abort();
  }

  EVP_MD_CTX* ctx_;
};

struct RawStep {
  bool sibling_right;
  Digest sibling;
};

// Reduces one level list to its root in level[0], pairing from the left and
// carrying an odd last hash; with `pos`, appends the proved node's siblings.
void reduce(TreeHasher& h, std::span<Digest> level, std::optional<std::uint64_t> pos, std::vector<RawStep>* path) {
  std::size_t count = level.size();
  while (count > 1) {
    std::size_t next = 0;
    for (std::size_t j = 0; j + 1 < count; j += 2) {
      // Steps are taken before node() runs, since for j = 0 its output overwrites level[0]. Later
      // outputs land at j / 2, below the pairs still to be read.
      if (pos && *pos == j) path->push_back({true, level[j + 1]});
      if (pos && *pos == j + 1) path->push_back({false, level[j]});
      h.node(level[j], level[j + 1], level[next++]);
    }
    if (count % 2 == 1) level[next++] = level[count - 1];
    // Pair (j, j + 1) lands at j / 2, and so does a carried last hash: among five hashes, position
    // 4 goes to 2, then 1, and only the third round adds a step.
    if (pos) *pos /= 2;
    count = next;
  }
}

unsigned default_threads() {
  // hardware_concurrency() may return 0 when the number is unknown; the clamp turns that into 1.
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 8u);
}

std::string digest_line(std::initializer_list<std::string_view> items) {
  std::string line;
  bool first = true;
  for (std::string_view item : items) {
    // Only the first item goes without a separator, so empty items keep their slot: "a", "", "b"
    // gives "a||b".
    if (!std::exchange(first, false)) line += '|';
    line += item;
  }
  return sha256_hex({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
}

}  // namespace

std::string sha256_hex_tagged(std::uint8_t tag, ByteView bytes) {
  Digest d{};
  vault::sha256_into({&tag, 1}, bytes, d.data());
  return hex(d);
}

std::string merkle_path_fingerprint(const std::vector<PathStep>& path) {
  std::string out;
  for (const PathStep& s : path) {
    if (!out.empty()) out += ',';
    out += s.direction;
    out += ':';
    out += s.sibling_hash;
  }
  return out;
}

Result<LeafProof> prove_leaf(const ByteSource& blob, std::uint64_t index, const TreeOptions& options) {
  const std::uint64_t size = blob.size();
  const std::uint64_t leaves = chunk_count(size);
  if (index >= leaves) return fail("chunk " + std::to_string(index) + " is not in a blob of " + std::to_string(leaves));
  const std::uint64_t per_segment = options.segment_chunks;
  // Segments must be a power of two for their roots to be nodes of the whole tree. With five
  // chunks and segments of 3, the first root would join (0,1) with 2, where the tree joins (0,1)
  // with (2,3).
  if (per_segment == 0 || (per_segment & (per_segment - 1)) != 0) std::abort();  // a caller's fault
  const std::uint64_t segment_bytes = per_segment * kChunkSize;
  const std::uint64_t segments = (leaves + per_segment - 1) / per_segment;
  const std::uint64_t target = index / per_segment;

  // A segment is a whole subtree (the last one possibly short), so the roots
  // of the segments are the level above them, and the tree over those roots
  // finishes the tree over the chunks.
  std::vector<Digest> roots(segments);
  // `proof` and `steps` need no lock: while workers run, only the one that claims `target` writes
  // them, and they are read after the joins.
  LeafProof proof;
  proof.index = index;
  std::vector<RawStep> steps;
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_mutex;
  std::string error;
  auto stop = [&](std::string text) {
    std::lock_guard lock(error_mutex);
    if (!failed.exchange(true)) error = std::move(text);
  };

  auto work = [&] {
    // An exception leaving a thread's function would end the process, so a failed allocation is
    // reported through stop() instead.
    try {
      TreeHasher h;
      std::vector<std::uint8_t> buffer;
      std::vector<Digest> level;
      // fetch_add hands each segment number to one worker, so no two write the same roots[k].
      for (std::uint64_t k; (k = next.fetch_add(1)) < segments && !failed.load();) {
        const std::uint64_t offset = k * segment_bytes;
        const std::size_t len = static_cast<std::size_t>(std::min(segment_bytes, size - offset));
        buffer.resize(len);
        if (auto read = blob.read_at(offset, buffer); !read) return stop(read.error());
        level.resize(static_cast<std::size_t>(chunk_count(len)));
        for (std::size_t i = 0; i < level.size(); ++i) {
          const std::size_t at = i * kChunkSize;
          h.leaf(buffer.data() + at, std::min<std::size_t>(kChunkSize, len - at), level[i]);
        }
        if (k == target) {
          const std::size_t local = static_cast<std::size_t>(index - k * per_segment);
          const std::size_t at = local * kChunkSize;
          proof.leaf_hash = hex(level[local]);
          proof.leaf_bytes.assign(buffer.begin() + at, buffer.begin() + std::min(len, at + kChunkSize));
          reduce(h, level, local, &steps);
        } else {
          reduce(h, level, std::nullopt, nullptr);
        }
        roots[k] = level[0];
      }
    } catch (const std::exception& e) {
      stop(e.what());
    }
  };

  const unsigned threads =
      static_cast<unsigned>(std::min<std::uint64_t>(options.threads ? options.threads : default_threads(), segments));
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (auto& t : helpers) t.join();
  if (failed.load()) return fail(std::move(error));

  TreeHasher h;
  // `target` is the wanted segment's position among the roots: index 5 with segments of 4 has
  // local position 1 in segment 1. These steps must follow the segment's own.
  reduce(h, roots, target, &steps);
  proof.root = hex(roots[0]);
  proof.path.reserve(steps.size());
  for (const RawStep& s : steps) proof.path.push_back({s.sibling_right ? kSiblingRight : kSiblingLeft, hex(s.sibling)});
  return proof;
}

std::uint64_t nonce_leaf_base(std::string_view nonce) {
  const auto d = vault::sha256({reinterpret_cast<const std::uint8_t*>(nonce.data()), nonce.size()});
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | d[static_cast<std::size_t>(i)];
  return v;
}

std::string possession_hash(const PossessionFields& f) {
  // The std::to_string temporaries live until the full expression ends, so the views in the list
  // stay valid through the call.
  return digest_line({"merkle-possession", f.proof_id, f.contract_id, f.provider_id, f.cid, f.replica_id,
                      std::to_string(f.leaf_index), f.leaf_hash, f.root_hash, f.path_fingerprint, f.nonce});
}

std::string retrieval_challenge_hash(const RetrievalChallengeFields& f) {
  return digest_line({"retrieval-challenge", f.challenge_id, f.session_id, f.contract_id, f.cid, f.provider_id,
                      std::to_string(f.start_byte), std::to_string(f.end_byte), f.nonce, f.random_seed_hash,
                      std::to_string(f.opened_height)});
}

std::string retrieval_response_hash(const RetrievalResponseFields& f) {
  return digest_line({"retrieval-response", f.response_id, f.challenge_id, f.session_id, f.contract_id, f.cid,
                      f.provider_id, std::to_string(f.start_byte), std::to_string(f.end_byte), f.chunk_hash,
                      std::to_string(f.served_height)});
}

std::string retrieval_evidence_hash(const RetrievalEvidenceFields& f) {
  return digest_line({"retrieval-proof", f.verdict_id, f.session_id, f.receipt_id, f.challenge_hash, f.response_hash,
                      f.possession_hash, f.worldview_id});
}

std::string storage_evidence_hash(const StorageEvidenceFields& f) {
  return digest_line({"storage-proof", f.archive_class, f.proof_family, f.contract_id, f.provider_id, f.cid,
                      f.replica_id, f.challenge_nonce, f.root_hash, f.possession_hash, "", "",
                      std::to_string(f.bytes_proved), std::to_string(f.epoch), std::to_string(f.proof_size_bytes), "0",
                      "0"});
}

}  // namespace morv::provider
