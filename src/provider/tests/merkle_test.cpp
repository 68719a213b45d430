// The streaming tree against a plain one built level by level from hex texts
// (its own SHA-256 calls, its own hex), for every chunk of small blobs, over
// segment sizes and thread counts that cut the blob in every way.
#include "provider/merkle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "provider/tests/reference_tree.h"

namespace morv::provider {
namespace {

using Bytes = std::vector<std::uint8_t>;

namespace ref = reference_tree;

class MemorySource : public ByteSource {
 public:
  // A read fails when its end passes `fail_at`; one that ends exactly there succeeds. The default
  // is the largest 64-bit value, so reads do not fail unless a test asks for it.
  explicit MemorySource(Bytes b, std::uint64_t fail_at = ~std::uint64_t{0}) : b_(std::move(b)), fail_at_(fail_at) {}
  std::uint64_t size() const override { return b_.size(); }
  Result<void> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override {
    if (offset + out.size() > fail_at_) return fail("Input/output error");
    std::memcpy(out.data(), b_.data() + offset, out.size());
    return ok();
  }

 private:
  Bytes b_;
  std::uint64_t fail_at_;
};

// The fixed seed gives the same bytes on every run, so a failure can be repeated.
Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

TEST(MerkleTree, every_chunk_of_small_blobs_proves_as_the_plain_tree_does_however_the_pass_is_cut) {
  // Sizes sit on and beside chunk borders: 1,023 and 1,024 bytes make one leaf, 1,025 makes a
  // second leaf of one byte. The leaf counts include 3, 5, 9 and 14, where some level has an odd
  // last hash to carry.
  const std::size_t sizes[] = {1,        1023,         1024,     1025,     2048,         2049, 3 * 1024, 5 * 1024 - 1,
                               5 * 1024, 7 * 1024 + 5, 8 * 1024, 9 * 1024, 13 * 1024 + 1};
  // Each pair is threads, then chunks per segment. {1, 1024} puts the whole blob in one segment,
  // so the path comes from inside it; segments of 1 leave the whole path to the reduction over the
  // roots; the others split larger blobs' paths between both. With {8, 8} the largest blob, 14
  // leaves, has just two segments and so uses two threads.
  const TreeOptions cuts[] = {{1, 1024}, {1, 1}, {3, 1}, {2, 2}, {4, 4}, {8, 8}};
  for (std::size_t size : sizes) {
    const Bytes blob = random_bytes(size, static_cast<unsigned>(size));
    const MemorySource src(blob);
    const auto leaves = ref::leaves(blob);
    ASSERT_EQ(leaves.size(), chunk_count(size));
    for (std::size_t index = 0; index < leaves.size(); ++index) {
      std::vector<ref::Step> want_path;
      const std::string want_root = ref::root_and_path(leaves, index, want_path);
      for (const TreeOptions& cut : cuts) {
        SCOPED_TRACE(::testing::Message() << "size " << size << " leaf " << index << " threads " << cut.threads
                                          << " segment " << cut.segment_chunks);
        auto p = prove_leaf(src, index, cut);
        ASSERT_TRUE(p) << p.error();
        EXPECT_EQ(p->index, index);
        EXPECT_EQ(p->root, want_root);
        EXPECT_EQ(p->leaf_hash, leaves[index]);
        // The last chunk may be short: with 1,025 bytes, index 1 covers the single byte at 1,024.
        const std::size_t at = index * 1024;
        EXPECT_EQ(p->leaf_bytes, Bytes(blob.begin() + at, blob.begin() + std::min(size, at + 1024)));
        ASSERT_EQ(p->path.size(), want_path.size());
        for (std::size_t i = 0; i < want_path.size(); ++i) {
          EXPECT_EQ(p->path[i].direction, want_path[i].direction);
          EXPECT_EQ(p->path[i].sibling_hash, want_path[i].sibling);
        }
      }
    }
  }
}

TEST(MerkleTree, a_blob_of_several_segments_on_several_threads_keeps_its_root_and_path) {
  // 3 MiB and a bit: four segments of the default size, the last one short.
  const std::size_t size = 3 * 1024 * 1024 + 3000;
  const Bytes blob = random_bytes(size, 3);
  const MemorySource src(blob);
  const auto leaves = ref::leaves(blob);
  // 3,075 leaves in all. 0, 1,023 and 1,024 lie at the edges of the first two segments, and 1,537
  // lies inside the second. 3,073 and 3,074 are positions 1 and 2 of the last segment, which has
  // three leaves, so the very last one is carried once before it gets a step.
  for (std::size_t index : {std::size_t{0}, std::size_t{1023}, std::size_t{1024}, leaves.size() / 2, leaves.size() - 2,
                            leaves.size() - 1}) {
    std::vector<ref::Step> want_path;
    const std::string want_root = ref::root_and_path(leaves, index, want_path);
    auto p = prove_leaf(src, index, {4, 1024});
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->root, want_root) << index;
    ASSERT_EQ(p->path.size(), want_path.size()) << index;
    for (std::size_t i = 0; i < want_path.size(); ++i) EXPECT_EQ(p->path[i].sibling_hash, want_path[i].sibling);
  }
}

TEST(MerkleTree, worked_examples) {
  // "abc": one leaf, SHA-256 of 00 61 62 63; the root is the leaf, no path.
  const std::string abc_leaf = "609f6e36d2405585188d5cfd761f407c7cc46a7d3f314c88270469dde315fcd1";
  // The length is given because the text starts with a NUL, where a plain literal would end.
  EXPECT_EQ(ref::sha256_hex(std::string("\0abc", 4)), abc_leaf);
  EXPECT_EQ(sha256_hex_tagged(0x00, {reinterpret_cast<const std::uint8_t*>("abc"), 3}), abc_leaf);
  auto one = prove_leaf(MemorySource(Bytes{'a', 'b', 'c'}), 0);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->leaf_hash, abc_leaf);
  EXPECT_EQ(one->root, abc_leaf);
  EXPECT_TRUE(one->path.empty());
  EXPECT_EQ(merkle_path_fingerprint(one->path), "");

  // A node hashes the tag byte and 129 text bytes, never the raw digests.
  const std::string l = std::string(64, 'a'), r = std::string(64, 'b');
  EXPECT_EQ(ref::node(l, r), ref::sha256_hex("\x01" + l + "|" + r));
  EXPECT_EQ(("\x01" + l + "|" + r).size(), 130u);

  // Five leaves, index 4: carried twice without a step.
  const Bytes five = random_bytes(5 * 1024, 5);
  const auto lv = ref::leaves(five);
  auto p = prove_leaf(MemorySource(five), 4);
  ASSERT_TRUE(p);
  const std::string n01 = ref::node(lv[0], lv[1]), n23 = ref::node(lv[2], lv[3]), n03 = ref::node(n01, n23);
  ASSERT_EQ(p->path.size(), 1u);
  EXPECT_EQ(p->path[0].direction, "left");
  EXPECT_EQ(p->path[0].sibling_hash, n03);
  EXPECT_EQ(p->root, ref::node(n03, lv[4]));
  EXPECT_EQ(merkle_path_fingerprint(p->path), "left:" + n03);

  // Three leaves: index 2 has one step; index 0 has two, both to the right.
  const Bytes three = random_bytes(3 * 1024, 6);
  const auto l3 = ref::leaves(three);
  auto i2 = prove_leaf(MemorySource(three), 2);
  auto i0 = prove_leaf(MemorySource(three), 0);
  ASSERT_TRUE(i2 && i0);
  ASSERT_EQ(i2->path.size(), 1u);
  EXPECT_EQ(i2->path[0].direction, "left");
  EXPECT_EQ(i2->path[0].sibling_hash, ref::node(l3[0], l3[1]));
  EXPECT_EQ(i2->root, ref::node(ref::node(l3[0], l3[1]), l3[2]));
  ASSERT_EQ(i0->path.size(), 2u);
  // The second sibling is leaf 2's own hash, not a node, because it was carried up to meet the
  // node over leaves 0 and 1.
  EXPECT_EQ(merkle_path_fingerprint(i0->path), "right:" + l3[1] + ",right:" + l3[2]);
}

TEST(MerkleTree, a_failed_read_fails_the_proof_with_its_text_and_a_missing_chunk_is_refused) {
  const Bytes blob = random_bytes(40 * 1024, 9);
  // Segments of 2 chunks are 2,048 bytes, so segments 0 to 9 can be read and segment 10, ending at
  // 22,528, passes the limit of 20,480. Chunk 0 itself is readable, but the root needs every
  // segment, so the proof must still fail.
  auto p = prove_leaf(MemorySource(blob, 20 * 1024), 0, {4, 2});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "Input/output error");
  // Forty chunks are numbered 0 to 39, so 40 is the first index refused; an empty blob has no
  // chunk, so even 0 is refused.
  EXPECT_FALSE(prove_leaf(MemorySource(blob), 40));
  EXPECT_FALSE(prove_leaf(MemorySource(Bytes{}), 0));
}

TEST(ProofDigests, fields_join_in_slot_order_with_every_separator) {
  // All texts empty and index 0: the tag, six "|", "0" and four more "|".
  EXPECT_EQ(possession_hash({}), ref::sha256_hex("merkle-possession||||||0||||"));
  // 17 characters of tag, 6 separators, the "0" and 4 more separators make 28.
  EXPECT_EQ(std::string("merkle-possession||||||0||||").size(), 28u);
  // Texts go in unchanged: the prefix and capitals of "sha256:AB" stay, and the "|" inside the
  // nonce is not escaped.
  EXPECT_EQ(possession_hash({"p", "c", "v", "sha256:AB", "r", 7, "lh", "rh", "right:x", "n|n"}),
            ref::sha256_hex("merkle-possession|p|c|v|sha256:AB|r|7|lh|rh|right:x|n|n"));
  EXPECT_EQ(retrieval_challenge_hash({"ch", "se", "co", "ci", "pr", 1024, 2048, "no", "rs", -3}),
            ref::sha256_hex("retrieval-challenge|ch|se|co|ci|pr|1024|2048|no|rs|-3"));
  // The largest 64-bit value shows that byte positions are printed as unsigned, while heights are
  // signed, as the -3 above shows.
  EXPECT_EQ(retrieval_response_hash({"re", "ch", "se", "co", "ci", "pr", 0, 18446744073709551615u, "hh", 9}),
            ref::sha256_hex("retrieval-response|re|ch|se|co|ci|pr|0|18446744073709551615|hh|9"));
  EXPECT_EQ(retrieval_evidence_hash({"ve", "se", "rc", "c1", "r1", "p1", "wo"}),
            ref::sha256_hex("retrieval-proof|ve|se|rc|c1|r1|p1|wo"));
  // The two fixed empty slots after "po" give three separators in a row before 2500.
  EXPECT_EQ(storage_evidence_hash({"ac", "pf", "co", "pr", "ci", "re", "no", "ro", "po", 2500, -1, 5}),
            ref::sha256_hex("storage-proof|ac|pf|co|pr|ci|re|no|ro|po|||2500|-1|5|0|0"));
}

TEST(ProofDigests, the_nonce_names_a_leaf_by_the_first_eight_bytes_of_its_digest) {
  const std::string d = ref::sha256_hex("nonce-1");
  // Sixteen hex digits are the first eight bytes; reading them as one number puts the first byte
  // highest, which is the big-endian order expected.
  EXPECT_EQ(nonce_leaf_base("nonce-1"), std::stoull(d.substr(0, 16), nullptr, 16));
  EXPECT_EQ(nonce_leaf_base(""), 0xe3b0c44298fc1c14u);
}

}  // namespace
}  // namespace morv::provider
