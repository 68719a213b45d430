// The storage-provider commands as the page calls them, through the real
// dispatcher over a temporary data directory. Every proof is checked by an
// independent verifier: the path is folded to the root, the root is rebuilt
// from the blob, and every digest is recomputed from its field order.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "provider/tests/reference_tree.h"
#include "support/command_harness.h"
#include "vault/encoding.h"
#include "vault/hash.h"
#include "lib/miner/records.h"

namespace morv::test {
namespace {

namespace ref = reference_tree;
using Bytes = std::vector<std::uint8_t>;

// Family names are compared as exact text: a challenge naming this one gets a proof with a
// `MerkleProof` member, and the same name with a capital C does not. `verify_storage_proof`
// branches on it.
constexpr std::string_view kMerkle = "cryptographic_storage_proof";

// The generator's sequence is fixed by the C++ standard, so a given size and seed yield the same
// blob on every platform and a failure can be replayed. Each draw is 32 bits wide and only its low
// 8 bits are kept.
Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// The bare digest in lower-case hex, without the "sha256:" prefix that `provider_list` puts in
// front; the blob's file in the provider directory has exactly this name.
std::string cid_of(const Bytes& b) { return ref::sha256_hex(std::string(b.begin(), b.end())); }
std::string b64(const Bytes& b) { return vault::encoding::base64_encode(b); }
// Text that does not decode becomes the single byte 0xEE instead of an empty vector, so a broken
// `LeafBytes` shows up as an ordinary mismatch with the expected chunk and not as an exception.
Bytes unb64(const Json& v) { return vault::encoding::base64_decode(v.get<std::string>()).value_or(Bytes{0xEE}); }

// The wallet with its provider directory made, as the page first does.
class Provider {
 public:
  Provider() : w(root.data()) { dir = w.value("provider_dir").get<std::string>(); }

  // Stores `blob` and returns its content id.
  std::string store(const Bytes& blob) {
    const std::string cid = cid_of(blob);
    // The body travels as base64 inside the JSON request, and the command hashes the decoded bytes
    // against `cid`, so the id has to be computed from this same blob.
    const Answer a =
        w.call("provider_intake_store", {{"req", {{"blob_dir", dir}, {"cid", cid}, {"data_b64", b64(blob)}}}});
    // An ASSERT cannot be used in a function that returns a value, so a failed store is recorded
    // here and the test goes on with an id that is not held.
    EXPECT_TRUE(a.ok) << a.payload;
    return cid;
  }
  // The optional fields are given values unlike their defaults ("audit" against "storage-proof",
  // "zkp2" against "zkp", 7 and 1234 against 0), so a command that ignored them would fail the
  // checks. `leaf_index` is left out: unless a test adds it, the leaf is drawn from the nonce.
  Json storage_challenge(const std::string& cid, std::string_view family = kMerkle) const {
    return {{"verdict_id", "verdict-1"},
            {"contract_id", "contract-1"},
            {"provider_id", "wallet-1"},
            {"cid", cid},
            {"replica_id", "replica-1"},
            {"archive_class", "warm"},
            {"proof_family", family},
            {"worldview_id", "world-1"},
            {"challenge_nonce", "nonce-1"},
            {"proof_id", "proof-1"},
            {"reason_tag", "audit"},
            {"primitive", "zkp2"},
            {"epoch", 7},
            {"proof_size_bytes", 1234}};
  }
  // The range is half open: `end` is the first byte not served, so chunk 0 of a full chunk is 0 to
  // 1024. `reason_tag` and `primitive` are left out and take their defaults. The heights 10 and 12
  // keep the rule that serving does not come before opening.
  Json retrieval_challenge(const std::string& cid, std::uint64_t start, std::uint64_t end) const {
    return {{"verdict_id", "verdict-2"},
            {"challenge_id", "challenge-2"},
            {"session_id", "session-2"},
            {"receipt_id", "receipt-2"},
            {"response_id", "response-2"},
            {"contract_id", "contract-2"},
            {"cid", cid},
            {"provider_id", "wallet-2"},
            {"replica_id", "replica-2"},
            {"worldview_id", "world-2"},
            {"nonce", "nonce-2"},
            {"random_seed_hash", "seed-2"},
            {"start_byte", start},
            {"end_byte", end},
            {"opened_height", 10},
            {"served_height", 12},
            {"proof_id", "proof-2"}};
  }
  // Returns the whole answer without checking it, because the payload is the proof on success and
  // the error text on failure, and tests look at both.
  Answer prove(const Json& challenge) {
    return w.call("provider_prove", {{"req", {{"blob_dir", dir}, {"challenge", challenge}}}});
  }
  Answer retrieve(const Json& challenge) {
    return w.call("provider_retrieve", {{"req", {{"blob_dir", dir}, {"challenge", challenge}}}});
  }

  // Must stay declared before `w`: members are built in this order and `w` is constructed from
  // `root.data()`. Destruction runs in reverse, so the directory also outlives the runner.
  TempRoot root;
  CommandRunner w;
  std::string dir;
};

// The answer is a generic JSON value: every object's members in byte order.
Json parse_sorted(const Answer& a) {
  // Parsing an error text throws, so callers that expect success usually assert `ok` first. The
  // parsed value is then written out again with sorted members and compared byte for byte, which
  // pins spacing and number format as well as member order.
  const Json v = Json::parse(a.payload);
  EXPECT_EQ(a.payload, vault::encoding::sorted_json(v));
  return v;
}

// Keeps the steps in the order of the JSON array, since folding and the fingerprint both depend on
// it. The size check rejects a step that carries anything besides its direction and sibling.
std::vector<ref::Step> path_of(const Json& path) {
  std::vector<ref::Step> out;
  for (const auto& s : path) {
    EXPECT_EQ(s.size(), 2u);
    out.push_back({s.at("Direction").get<std::string>(), s.at("SiblingHash").get<std::string>()});
  }
  return out;
}

// Joins the steps as "left:<hash>,right:<hash>", with no comma at either end; an empty path gives
// an empty text. This text is itself a field of the possession digest, so changing a separator
// changes the expected hashes.
std::string fingerprint(const std::vector<ref::Step>& path) {
  std::string out;
  for (const auto& s : path) out += (out.empty() ? "" : ",") + s.direction + ":" + s.sibling;
  return out;
}

// The helper computes a root and a path together. The root is the same whichever leaf is asked
// for, so leaf 0 is passed and its path dropped.
std::string root_of(const Bytes& blob) {
  std::vector<ref::Step> unused;
  return ref::root_and_path(ref::leaves(blob), 0, unused);
}

// Digest fields are raw text. Dumping a string would add JSON quotes, so strings are taken as they
// are and only other values are dumped: "nonce-1" stays nonce-1, and the number 12 becomes 12.
std::string str(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Each member `key` of `out` holds the challenge's `field` unchanged.
void expect_copied(const Json& out, const Json& c, std::initializer_list<std::pair<const char*, const char*>> members) {
  // Compares JSON values, not their text, so a height sent as a number must not come back as a
  // string. A member missing on either side throws from `at`, which ends the test as a failure.
  for (const auto& [key, field] : members) EXPECT_EQ(out.at(key), c.at(field)) << key;
}

// Every chunk of a blob of up to 8 chunks; the ends, the middle and the
// segment edges of a larger one.
std::vector<std::uint64_t> chunks_to_prove(std::uint64_t size) {
  // Rounds up, so a partial last chunk counts as a leaf: 1025 and 2048 bytes give 2 leaves, 2049
  // bytes give 3.
  const std::uint64_t leaves = (size + 1023) / 1024;
  std::vector<std::uint64_t> out;
  if (leaves <= 8) {
    for (std::uint64_t i = 0; i < leaves; ++i) out.push_back(i);
    return out;
  }
  // Needs a blob of more than 1024 leaves, or the fixed indexes would point past its end. For 3
  // MiB + 333 bytes there are 3073 leaves and the list is 0, 1, 1023, 1024, 1536, 3071, 3072. For
  // 2 MiB + 100 bytes there are 2049, so the middle is 1024 again and that leaf is simply proved
  // twice.
  return {0, 1, 1023, 1024, leaves / 2, leaves - 2, leaves - 1};
}

// Checks a possession proof of chunk `index` of `blob`; returns its digest.
std::string verify_possession(const Json& m, const Bytes& blob, std::uint64_t index, const std::string& root) {
  // Five of the 13 members are checked here: index, bytes, leaf hash, root and path. The callers
  // compare the other eight with the challenge, so an added member fails the count until someone
  // writes a check for it.
  EXPECT_EQ(m.size(), 13u) << m.dump();
  EXPECT_EQ(m.at("LeafIndex"), index);
  // `index` must be below the leaf count. The last chunk is cut at the blob's end and not padded:
  // in a blob of 2500 bytes, index 2 starts at 2048 and holds 452 bytes.
  const std::size_t at = static_cast<std::size_t>(index) * 1024;
  const Bytes chunk(blob.begin() + at, blob.begin() + std::min(blob.size(), at + 1024));
  EXPECT_EQ(unb64(m.at("LeafBytes")), chunk);
  const std::string leaf = ref::leaf(std::string(chunk.begin(), chunk.end()));
  EXPECT_EQ(m.at("LeafHash"), leaf);
  EXPECT_EQ(m.at("RootHash"), root);
  const auto path = path_of(m.at("Path"));
  // Folding shows that the returned steps really connect this leaf to the root, using nothing but
  // the proof itself.
  EXPECT_EQ(ref::fold(leaf, path), root) << "the path does not lead to the root";
  std::vector<ref::Step> want;
  // Builds the path anew from the blob and compares every direction and sibling in order, so the
  // answer must be the expected path and not merely one that happens to fold to the root.
  ref::root_and_path(ref::leaves(blob), index, want);
  EXPECT_EQ(fingerprint(path), fingerprint(want));
  // The caller feeds this digest into the evidence hash, which ties the leaf and path to the outer
  // proof. The field order is part of the format. `ReasonTag` and `WorldviewID` are not among the
  // fields, so they are covered only by the callers' direct comparisons.
  return ref::digest({"merkle-possession", str(m["ProofID"]), str(m["ContractID"]), str(m["ProviderID"]), str(m["CID"]),
                      str(m["ReplicaID"]), std::to_string(index), leaf, root, fingerprint(path), str(m["Nonce"])});
}

// Checks a StorageProofRequest answering `c` over `blob`, chunk `index`.
void verify_storage_proof(const Json& p, const Json& c, const Bytes& blob, std::uint64_t index) {
  // Computed from the blob and never read from the answer, so a wrong commitment cannot vouch for
  // itself in the later checks.
  const std::string root = root_of(blob);
  EXPECT_EQ(p.at("CommitmentHash"), root);
  expect_copied(p, c,
                {{"VerdictID", "verdict_id"},
                 {"ContractID", "contract_id"},
                 {"ProviderID", "provider_id"},
                 {"CID", "cid"},
                 {"ArchiveClass", "archive_class"},
                 {"ProofFamily", "proof_family"},
                 {"ReplicaID", "replica_id"},
                 {"ChallengeHash", "challenge_nonce"},
                 {"WorldviewID", "worldview_id"}});
  // The size of the whole blob, even though only one chunk is opened.
  EXPECT_EQ(p.at("BytesProved"), blob.size());
  // The fallback values here repeat the command's defaults, so the same verifier serves full
  // challenges and those with the optional fields removed.
  EXPECT_EQ(p.at("Epoch"), c.value("epoch", 0));
  EXPECT_EQ(p.at("ProofSizeBytes"), c.value("proof_size_bytes", 0));
  EXPECT_EQ(p.at("Primitive"), c.value("primitive", "zkp"));
  std::string possession;
  // Apart from `MerkleProof` the two kinds of answer have the same 15 members, hence the counts 16
  // and 15. `index` matters only in this branch.
  if (c.at("proof_family") == kMerkle) {
    EXPECT_EQ(p.size(), 16u);
    const Json& m = p.at("MerkleProof");
    possession = verify_possession(m, blob, index, root);
    expect_copied(m, c,
                  {{"ContractID", "contract_id"},
                   {"ProviderID", "provider_id"},
                   {"CID", "cid"},
                   {"ReplicaID", "replica_id"},
                   {"Nonce", "challenge_nonce"},
                   {"WorldviewID", "worldview_id"}});
    EXPECT_EQ(m.at("ProofID"), c.value("proof_id", ""));
    EXPECT_EQ(m.at("ReasonTag"), c.value("reason_tag", "storage-proof"));
  } else {
    EXPECT_EQ(p.size(), 15u);
    EXPECT_FALSE(p.contains("MerkleProof"));
    // Without a Merkle proof the evidence still contains a possession digest, that of a blank
    // proof. It has the same fields in the same order as in `verify_possession`: five empty ids,
    // index 0, then empty leaf, root, path and nonce.
    possession = ref::digest({"merkle-possession", "", "", "", "", "", "0", "", "", "", ""});
  }
  // The two empty texts and the two closing zeros are constant whatever the challenge holds. The
  // content id goes in as the caller spelled it, so another spelling of the same blob gives
  // another hash. The verdict id, worldview id and primitive are not part of it, which is why they
  // are compared directly above.
  EXPECT_EQ(p.at("EvidenceHash"),
            ref::digest({"storage-proof", str(c["archive_class"]), str(c["proof_family"]), str(c["contract_id"]),
                         str(c["provider_id"]), str(c["cid"]), str(c["replica_id"]), str(c["challenge_nonce"]), root,
                         possession, "", "", std::to_string(blob.size()), std::to_string(c.value("epoch", 0)),
                         std::to_string(c.value("proof_size_bytes", 0)), "0", "0"}));
}

// Checks a RetrievalProof answering `c` over `blob`.
void verify_retrieval_proof(const Json& p, const Json& c, const Bytes& blob) {
  // Callers pass only challenges the command has accepted, so the range lies inside the blob and
  // covers exactly one leaf. The division therefore names that leaf: start 2048 is leaf 2.
  const std::uint64_t start = c.at("start_byte"), end = c.at("end_byte");
  const std::uint64_t index = start / 1024;
  const std::string root = root_of(blob);
  // Seven members outside and 13 in `Response`, each of them checked below; an extra one in either
  // object fails the test.
  EXPECT_EQ(p.size(), 7u);
  const Json& r = p.at("Response");
  EXPECT_EQ(r.size(), 13u);
  const Bytes served(blob.begin() + static_cast<std::ptrdiff_t>(start),
                     blob.begin() + static_cast<std::ptrdiff_t>(end));
  // `ChunkHash` is the SHA-256 of the served bytes alone and is checked apart from the tree's
  // `LeafHash`, which comes from `ref::leaf`.
  const std::string chunk_hash = ref::sha256_hex(std::string(served.begin(), served.end()));
  EXPECT_EQ(r.at("ChunkHash"), chunk_hash);
  expect_copied(r, c,
                {{"ResponseID", "response_id"},
                 {"ChallengeID", "challenge_id"},
                 {"SessionID", "session_id"},
                 {"ContractID", "contract_id"},
                 {"CID", "cid"},
                 {"ProviderID", "provider_id"},
                 {"StartByte", "start_byte"},
                 {"EndByte", "end_byte"},
                 {"ServedHeight", "served_height"},
                 {"WorldviewID", "worldview_id"}});
  const std::string reason = c.value("reason_tag", "proof_accepted");
  EXPECT_EQ(r.at("ReasonTag"), reason);
  // Begins with the response id and ends with the height served. Reason tag and worldview id stay
  // outside this hash, so the comparisons around it are what covers them.
  const std::string response_hash =
      ref::digest({"retrieval-response", str(c["response_id"]), str(c["challenge_id"]), str(c["session_id"]),
                   str(c["contract_id"]), str(c["cid"]), str(c["provider_id"]), std::to_string(start),
                   std::to_string(end), chunk_hash, str(c["served_height"])});
  EXPECT_EQ(r.at("ResponseHash"), response_hash);
  // The random seed hash and the opening height are returned in no member of their own; this hash
  // is how they reach the answer. Leaving one out of the digest would go unnoticed anywhere else.
  const std::string challenge_hash =
      ref::digest({"retrieval-challenge", str(c["challenge_id"]), str(c["session_id"]), str(c["contract_id"]),
                   str(c["cid"]), str(c["provider_id"]), std::to_string(start), std::to_string(end), str(c["nonce"]),
                   str(c["random_seed_hash"]), str(c["opened_height"])});
  EXPECT_EQ(p.at("ChallengeHash"), challenge_hash);
  const Json& m = p.at("PossessionProof");
  const std::string possession = verify_possession(m, blob, index, root);
  expect_copied(m, c,
                {{"ProofID", "proof_id"},
                 {"ContractID", "contract_id"},
                 {"ProviderID", "provider_id"},
                 {"CID", "cid"},
                 {"ReplicaID", "replica_id"},
                 {"Nonce", "nonce"},
                 {"WorldviewID", "worldview_id"}});
  EXPECT_EQ(m.at("ReasonTag"), reason);
  expect_copied(p, c, {{"VerdictID", "verdict_id"}, {"WorldviewID", "worldview_id"}});
  EXPECT_EQ(p.at("Primitive"), c.value("primitive", "zkp"));
  // Chains the challenge, response and possession digests, so a change in any field under them
  // changes the evidence too. The receipt id appears nowhere else in the answer.
  EXPECT_EQ(p.at("EvidenceHash"),
            ref::digest({"retrieval-proof", str(c["verdict_id"]), str(c["session_id"]), str(c["receipt_id"]),
                         challenge_hash, response_hash, possession, str(c["worldview_id"])}));
}

TEST(ProviderProve, every_chunk_of_small_blobs_and_chunks_across_a_blob_of_several_mib_verify) {
  Provider p;
  // 1025 bytes is the smallest blob with two leaves, and 2049 ends in a chunk of one byte. The
  // list has odd and even leaf counts, full and partial last chunks, and with 3073 leaves one tree
  // that reaches past chunk 1024.
  const std::size_t sizes[] = {1025, 1536, 2048, 2049, 3 * 1024, 5 * 1024, 5 * 1024 + 7, 3 * 1024 * 1024 + 333};
  for (std::size_t size : sizes) {
    const Bytes blob = random_bytes(size, static_cast<unsigned>(size));
    const std::string cid = p.store(blob);
    for (std::uint64_t index : chunks_to_prove(size)) {
      SCOPED_TRACE(::testing::Message() << "size " << size << " leaf " << index);
      Json c = p.storage_challenge(cid);
      // Sets the index explicitly, so each chunk is reached whatever the nonce would have picked.
      c["leaf_index"] = index;
      const Answer a = p.prove(c);
      // Has to stop here on failure, because the payload would then be an error text that cannot
      // be parsed.
      ASSERT_TRUE(a.ok) << a.payload;
      verify_storage_proof(parse_sorted(a), c, blob, index);
    }
  }
}

TEST(ProviderProve, blobs_of_at_most_one_chunk_have_no_merkle_proof_but_a_commitment) {
  Provider p;
  for (std::size_t size : {std::size_t{1}, std::size_t{1023}, std::size_t{1024}}) {
    const Bytes blob = random_bytes(size, 11);
    const std::string cid = p.store(blob);
    // Exactly 1024 bytes is still one chunk, so the limit is "more than 1024". The same blob is
    // accepted below under other family names.
    EXPECT_EQ(p.prove(p.storage_challenge(cid)).payload, "cryptographic_storage_proof needs >= 2 chunks (>1024 bytes)");
    // Another family, or the Merkle family's name in another case, is no Merkle family.
    for (std::string_view family : {"succinct_pdp", "Cryptographic_storage_proof"}) {
      const Json c = p.storage_challenge(cid, family);
      const Answer a = p.prove(c);
      ASSERT_TRUE(a.ok) << a.payload;
      const Json proof = parse_sorted(a);
      verify_storage_proof(proof, c, blob, 0);
      // With a single leaf there is nothing to combine, so the root is the leaf hash itself.
      EXPECT_EQ(proof.at("CommitmentHash"), ref::leaf(std::string(blob.begin(), blob.end())));
    }
  }
  const std::string empty = p.store({});
  // Both families give the same text, so emptiness is tested before the Merkle family's demand for
  // two chunks.
  EXPECT_EQ(p.prove(p.storage_challenge(empty)).payload, "empty replica");
  EXPECT_EQ(p.prove(p.storage_challenge(empty, "succinct_pdp")).payload, "empty replica");
}

TEST(ProviderProve, the_leaf_comes_from_the_index_reduced_by_the_leaf_count_or_else_from_the_nonce) {
  Provider p;
  const Bytes blob = random_bytes(3 * 1024, 12);
  const std::string cid = p.store(blob);
  // Reads the index straight from the proof; if the command failed, parsing its error text throws
  // and the test fails.
  const auto leaf_of = [&](const Json& c) { return Json::parse(p.prove(c).payload).at("MerkleProof").at("LeafIndex"); };

  Json c = p.storage_challenge(cid);
  // The blob has 3 leaves, so 5 is reduced to 5 % 3 = 2 and not refused.
  c["leaf_index"] = 5;
  EXPECT_EQ(leaf_of(c), 2);
  // The largest index, 2^64 - 1, must be read as unsigned. It is a multiple of 3, so leaf 0 is
  // expected.
  c["leaf_index"] = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(leaf_of(c), std::numeric_limits<std::uint64_t>::max() % 3);
  for (const std::string nonce : {"nonce-1", "nonce-2", "x", ""}) {
    c["challenge_nonce"] = nonce;
    // The first 16 hex digits of the nonce's SHA-256 are its first 8 bytes read as a big-endian
    // number. That just fits 64 bits, so the conversion cannot overflow.
    const std::uint64_t base = std::stoull(ref::sha256_hex(nonce).substr(0, 16), nullptr, 16);
    // A null index counts as an absent one: both leave the choice to the nonce.
    c["leaf_index"] = nullptr;
    EXPECT_EQ(leaf_of(c), base % 3) << nonce;
    c.erase("leaf_index");
    EXPECT_EQ(leaf_of(c), base % 3) << nonce;
    // A given index is not swayed by the nonce.
    c["leaf_index"] = 1;
    EXPECT_EQ(leaf_of(c), 1) << nonce;
  }
}

TEST(ProviderProve, a_challenge_with_only_the_required_fields_takes_the_defaults) {
  Provider p;
  // 2500 bytes make 3 leaves, which is the modulus used for the expected index below.
  const Bytes blob = random_bytes(2500, 13);
  const std::string cid = p.store(blob);
  // The content id as the caller wrote it is kept; the blob is found under its reduced name.
  std::string spelled = "SHA256:" + cid;
  // The cast to `unsigned char` is needed because `toupper` is undefined for negative values.
  // Prefix and digits are both put in capitals, so the command must accept either case in each.
  for (char& ch : spelled) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Json c = p.storage_challenge(spelled);
  // With these gone the verifier uses its own fallback values. The literal checks further down
  // state the defaults once more, so they do not rest on the verifier alone.
  for (const char* k : {"proof_id", "reason_tag", "primitive", "epoch", "proof_size_bytes"}) c.erase(k);
  const Answer a = p.prove(c);
  ASSERT_TRUE(a.ok) << a.payload;
  const Json proof = parse_sorted(a);
  const std::uint64_t index = std::stoull(ref::sha256_hex("nonce-1").substr(0, 16), nullptr, 16) % 3;
  verify_storage_proof(proof, c, blob, index);
  EXPECT_EQ(proof.at("CID"), spelled);
  EXPECT_EQ(proof.at("MerkleProof").at("ProofID"), "");
  EXPECT_EQ(proof.at("MerkleProof").at("ReasonTag"), "storage-proof");
  EXPECT_EQ(proof.at("Primitive"), "zkp");
  EXPECT_EQ(proof.at("Epoch"), 0);

  // A negative epoch: "-1" in the evidence line, -1 as a number.
  c["epoch"] = -1;
  const Json negative = parse_sorted(p.prove(c));
  verify_storage_proof(negative, c, blob, index);
  EXPECT_EQ(negative.at("Epoch"), -1);
}

TEST(ProviderProve, an_unusable_content_id_or_a_blob_not_held_fails_with_its_text) {
  Provider p;
  // 63 digits is one short and fails as a malformed id. 64 valid digits pass that check and fail
  // only because no such blob is held, so the two texts tell the cases apart.
  EXPECT_EQ(p.prove(p.storage_challenge("sha256:" + std::string(63, 'a'))).payload, "bad cid");
  EXPECT_EQ(p.prove(p.storage_challenge(std::string(64, 'a'))).payload, "absent");
  EXPECT_EQ(p.retrieve(p.retrieval_challenge("nope", 0, 1024)).payload, "bad cid");
  EXPECT_EQ(p.retrieve(p.retrieval_challenge(std::string(64, 'b'), 0, 1024)).payload, "absent");
}

TEST(ProviderRetrieve, every_chunk_of_small_blobs_and_chunks_across_a_blob_of_several_mib_verify) {
  Provider p;
  for (std::size_t size : {std::size_t{1025}, std::size_t{2048}, std::size_t{2500}, std::size_t{5 * 1024},
                           std::size_t{2 * 1024 * 1024 + 100}}) {
    const Bytes blob = random_bytes(size, static_cast<unsigned>(size) + 1);
    const std::string cid = p.store(blob);
    for (std::uint64_t index : chunks_to_prove(size)) {
      SCOPED_TRACE(::testing::Message() << "size " << size << " leaf " << index);
      const std::uint64_t start = index * 1024;
      // The end is clipped to the blob, since the command wants the exact leaf: leaf 2 of 2500
      // bytes is 2048 to 2500, and leaf 1 of 1025 bytes is 1024 to 1025.
      const Json c = p.retrieval_challenge(cid, start, std::min<std::uint64_t>(size, start + 1024));
      const Answer a = p.retrieve(c);
      ASSERT_TRUE(a.ok) << a.payload;
      verify_retrieval_proof(parse_sorted(a), c, blob);
    }
  }
}

TEST(ProviderRetrieve, the_second_chunk_of_two_has_one_step_to_the_left) {
  Provider p;
  const Bytes blob = random_bytes(2048, 14);
  const std::string cid = p.store(blob);
  Json c = p.retrieval_challenge(cid, 1024, 2048);
  c["served_height"] = c["opened_height"];  // served at the opening height is fine
  const Json proof = parse_sorted(p.retrieve(c));
  const Json& m = proof.at("PossessionProof");
  EXPECT_EQ(m.at("LeafIndex"), 1);
  // Asserted because the lines below index element 0.
  ASSERT_EQ(m.at("Path").size(), 1u);
  EXPECT_EQ(m.at("Path")[0].at("Direction"), "left");
  // The proven chunk is the right one of the pair, so its only sibling is the first chunk's leaf
  // and lies to the left.
  EXPECT_EQ(m.at("Path")[0].at("SiblingHash"), ref::leaf(std::string(blob.begin(), blob.begin() + 1024)));
  verify_retrieval_proof(proof, c, blob);
}

TEST(ProviderRetrieve, each_check_fails_in_its_order_with_its_text) {
  Provider p;
  const std::string two_and_a_half = p.store(random_bytes(2500, 15));
  const std::string two = p.store(random_bytes(2048, 16));
  const std::string one = p.store(random_bytes(1024, 17));
  const std::string empty = p.store({});
  // Each row is a valid challenge with a chosen range and some fields replaced. Rows that break
  // several rules fix the order of the checks: the empty blob fails on range before chunk count,
  // 100 to 1124 on alignment before span, and the row with two blank texts names the verdict id,
  // not the primitive.
  const struct {
    std::string cid;
    std::uint64_t start, end;
    Json changes;
    std::string error;  // "" = accepted
  } cases[] = {
      {two_and_a_half, 2048, 2500, Json::object(), ""},
      {two_and_a_half, 2048, 3072, Json::object(), "range exceeds replica size 2500"},
      {two, 0, 2048, Json::object(), "served range must span exactly leaf 0 (1024 bytes, got 2048)"},
      {two, 0, 1000, Json::object(), "served range must span exactly leaf 0 (1024 bytes, got 1000)"},
      {two_and_a_half, 2048, 2400, Json::object(), "served range must span exactly leaf 2 (452 bytes, got 352)"},
      {two_and_a_half, 100, 1124, Json::object(), "served range must be chunk-aligned"},
      {empty, 0, 1, Json::object(), "range exceeds replica size 0"},
      {one, 0, 1024, Json::object(), "retrieval proof needs at least two object chunks"},
      {two, 1024, 1024, Json::object(), "end-byte must exceed start-byte"},
      {two, 2048, 1024, Json::object(), "end-byte must exceed start-byte"},
      {two, 0, 1024, {{"opened_height", 0}, {"served_height", 0}}, ""},
      {two, 0, 1024, {{"opened_height", -1}}, "opened-height must be non-negative"},
      {two, 0, 1024, {{"served_height", 9}}, "served-height must be at or after opened-height"},
      // Texts are checked before heights and ranges.
      {two, 100, 5, {{"nonce", ""}, {"opened_height", -1}}, "nonce is required"},
      {two, 0, 1024, {{"reason_tag", "  "}}, "reason-tag is required"},
      {two, 0, 1024, {{"verdict_id", "\t\n"}, {"primitive", ""}}, "verdict-id is required"},
      {two, 0, 1024, {{"primitive", "\xE2\x80\x83"}}, "primitive is required"},  // an em space
  };
  for (const auto& c : cases) {
    Json challenge = p.retrieval_challenge(c.cid, c.start, c.end);
    // Replaces a field or adds one: `reason_tag` and `primitive` are not in the basic challenge.
    for (const auto& [k, v] : c.changes.items()) challenge[k] = v;
    const Answer a = p.retrieve(challenge);
    EXPECT_EQ(a.ok, c.error.empty()) << challenge.dump() << ": " << a.payload;
    if (!c.error.empty()) {
      EXPECT_EQ(a.payload, c.error) << challenge.dump();
    }
  }
  // Every required text, by the name it is reported under.
  const std::pair<const char*, const char*> names[] = {{"verdict_id", "verdict-id"},
                                                       {"challenge_id", "challenge-id"},
                                                       {"session_id", "session-id"},
                                                       {"receipt_id", "receipt-id"},
                                                       {"response_id", "response-id"},
                                                       {"contract_id", "contract-id"},
                                                       {"provider_id", "provider-id"},
                                                       {"replica_id", "replica-id"},
                                                       {"worldview_id", "worldview-id"},
                                                       {"nonce", "nonce"},
                                                       {"random_seed_hash", "random-seed-hash"},
                                                       {"proof_id", "proof-id"},
                                                       {"reason_tag", "reason-tag"},
                                                       {"primitive", "primitive"}};
  for (const auto& [field, name] : names) {
    Json challenge = p.retrieval_challenge(two, 0, 1024);
    // One space counts as no text. For `reason_tag` and `primitive` this differs from leaving them
    // out, which takes the default; once present they must not be blank.
    challenge[field] = " ";
    EXPECT_EQ(p.retrieve(challenge).payload, std::string(name) + " is required");
  }
}

TEST(ProviderRetrieve, an_absent_reason_tag_is_proof_accepted_in_both_places) {
  Provider p;
  const Bytes blob = random_bytes(3000, 18);
  const std::string cid = p.store(blob);
  const Json c = p.retrieval_challenge(cid, 1024, 2048);
  const Json proof = parse_sorted(p.retrieve(c));
  // The tag is written into both nested objects, so both are checked for the same default.
  EXPECT_EQ(proof.at("Response").at("ReasonTag"), "proof_accepted");
  EXPECT_EQ(proof.at("PossessionProof").at("ReasonTag"), "proof_accepted");
  EXPECT_EQ(proof.at("Primitive"), "zkp");
  verify_retrieval_proof(proof, c, blob);
}

TEST(ProviderStore, stores_lists_and_reads_stripes_as_the_page_expects) {
  Provider p;
  const fs::path dir = p.dir;
  // Passes id and body on exactly as given, unlike `Provider::store`, so that malformed ones can
  // be sent.
  auto store = [&](const std::string& cid, const std::string& data) {
    return p.w.call("provider_intake_store", {{"req", {{"blob_dir", p.dir}, {"cid", cid}, {"data_b64", data}}}});
  };
  Bytes blob = random_bytes(3000, 19);
  const std::string cid = cid_of(blob);
  std::string upper = cid;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  // Any accepted spelling; stored under the lower-case name.
  Answer a = store("  SHA256:" + upper + " ", b64(blob));
  EXPECT_TRUE(a.ok);
  // The answer is the stored size as a JSON number, so its text is just the digits.
  EXPECT_EQ(a.payload, "3000");
  EXPECT_EQ(read_text(dir / cid), std::string(blob.begin(), blob.end()));

  // A held blob is not written again: its held size comes back.
  write_text(dir / cid, "held");
  EXPECT_EQ(store(cid, b64(blob)).payload, "4");
  EXPECT_EQ(read_text(dir / cid), "held");

  // Together the rows give the order of checks: base64, then the id, then the hash. The last row
  // uses an id that is already held and still reports the mismatch, so the body is hashed before
  // the held file is considered. In "Zh==" the last symbol carries bits beyond the one byte
  // encoded, and five symbols leave one over that cannot form a byte.
  const struct {
    std::string cid, data, error;
  } refusals[] = {
      {cid.substr(1), b64(blob), "bad cid"},
      {cid + "0", b64(blob), "bad cid"},
      {cid.substr(1) + "g", b64(blob), "bad cid"},
      {"x", "Zm9v!", "Invalid symbol 33, offset 4."},  // the body is decoded first
      {cid, "Zh==", "Invalid last symbol 104, offset 1."},
      {cid, "Zg", "Invalid padding"},
      {cid, "Zm9vY", "Invalid input length: 5"},
      {cid, "Zm9v", "hash mismatch: body sha256=" + ref::sha256_hex("foo")},
  };
  for (const auto& r : refusals) EXPECT_EQ(store(r.cid, r.data).payload, r.error) << r.cid << " " << r.data;
  // A refused body must leave no file behind under the ".put-" name made from its hash.
  EXPECT_FALSE(fs::exists(dir / ("." + std::string("put-") + ref::sha256_hex("foo"))));

  // The empty blob.
  const std::string empty = ref::sha256_hex("");
  // An empty blob can be stored, although `provider_prove` later refuses it as an empty replica.
  EXPECT_EQ(store(empty, "").payload, "0");
  EXPECT_EQ(fs::file_size(dir / empty), 0u);

  // The listing: 64 hex digits of either case, by byte order; nothing else.
  const std::string shouty = "ABCDEF" + std::string(58, '0');
  write_text(dir / shouty, "12345");
  // Three names the listing must skip: one with the ".put-" prefix, one of the right length with a
  // letter that is not hex, and an ordinary file.
  write_text(dir / (".put-" + std::string(64, 'c')), "tmp");
  write_text(dir / (std::string(63, 'd') + "g"), "x");
  write_text(dir / "notes.txt", "x");
  const Json listed = p.w.value("provider_list", {{"req", {{"blob_dir", p.dir}}}});
  std::vector<std::pair<std::string, std::uint64_t>> want = {
      {"sha256:" + shouty, 5}, {"sha256:" + cid, 4}, {"sha256:" + empty, 0}};
  // Sorting the expected pairs by their ids gives byte order, where capitals come before small
  // letters, without the test having to know how the hashes begin. The first blob is expected with
  // size 4 because its file was overwritten above.
  std::sort(want.begin(), want.end());
  ASSERT_EQ(listed.size(), want.size()) << listed.dump();
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(listed[i].dump(), Json({{"cid", want[i].first}, {"size", want[i].second}}).dump());
  }

  // Stripes of a blob.
  blob = random_bytes(2000, 20);
  const std::string other = p.store(blob);
  auto stripe = [&](std::uint64_t offset, std::uint64_t len) {
    return p.w.call("provider_audit_stripe",
                    {{"req", {{"blob_dir", p.dir}, {"cid", other}, {"offset", offset}, {"len", len}}}});
  };
  // Captures `blob` by reference and so reads the 2000 bytes assigned just above. Dumping through
  // `Json` adds the quotes that the payload, a JSON string, carries.
  auto b64_of = [&](std::size_t from, std::size_t to) {
    return Json(b64(Bytes(blob.begin() + from, blob.begin() + to))).dump();
  };
  EXPECT_EQ(stripe(0, std::numeric_limits<std::uint64_t>::max()).payload, b64_of(0, 2000));
  // Offset plus length would wrap round to 1989 in 64 bits. The answer must still be the last 10
  // bytes, so the length has to be clipped to what remains after the offset.
  EXPECT_EQ(stripe(1990, std::numeric_limits<std::uint64_t>::max()).payload, b64_of(1990, 2000));
  EXPECT_EQ(stripe(100, 50).payload, b64_of(100, 150));
  EXPECT_EQ(stripe(1999, 50).payload, b64_of(1999, 2000));
  // An offset at or past the end gives an empty text, not an error; only a blob that is not held
  // is an error. With the largest offset, adding the length would wrap to 9, inside the blob, and
  // wrongly return data.
  EXPECT_EQ(stripe(2000, 10).payload, "\"\"");
  EXPECT_EQ(stripe(std::numeric_limits<std::uint64_t>::max(), 10).payload, "\"\"");
  EXPECT_EQ(stripe(5, 0).payload, "\"\"");
  EXPECT_EQ(p.w.error("provider_audit_stripe",
                      {{"req", {{"blob_dir", p.dir}, {"cid", std::string(64, 'e')}, {"offset", 0}, {"len", 1}}}}),
            "absent");
}

TEST(ProviderStore, a_mismatched_body_creates_nothing_and_a_missing_directory_lists_empty) {
  TempRoot root;
  CommandRunner w(root.data());
  const std::string dir = (root.data() / "provider-blobs").string();
  EXPECT_EQ(w.value("provider_list", {{"req", {{"blob_dir", dir}}}}), Json::array());
  // The body is valid base64 for "foo", so the request gets as far as the hash comparison and
  // fails there.
  EXPECT_EQ(w.error("provider_intake_store",
                    {{"req", {{"blob_dir", dir}, {"cid", std::string(64, 'a')}, {"data_b64", "Zm9v"}}}}),
            "hash mismatch: body sha256=" + ref::sha256_hex("foo"));
  // The directory may be made only after the hash has matched, so a refused body leaves the data
  // directory as it was.
  EXPECT_FALSE(fs::exists(dir));
  // The first store makes the directory.
  EXPECT_EQ(w.value("provider_intake_store",
                    {{"req", {{"blob_dir", dir}, {"cid", ref::sha256_hex("foo")}, {"data_b64", "Zm9v"}}}}),
            3);
  // Confirms that the path put together by hand above is the one the wallet itself names.
  EXPECT_EQ(w.value("provider_dir"), dir);
}

TEST(ProviderStore, a_blob_dir_other_than_the_provider_directory_is_refused_and_nothing_is_made) {
  TempRoot root;
  CommandRunner w(root.data());
  const fs::path own = root.data() / "provider-blobs";
  const fs::path outside = root.root() / "outside";
  fs::create_directories(outside);
  // The link makes some of the paths below look as if they lie beside the data directory while
  // leading elsewhere, so comparing text alone could not judge them.
  fs::create_directory_symlink(outside, root.root() / "link");
  const std::string foo = ref::sha256_hex("foo");
  const std::string refused = "blob_dir is not the provider directory";
  const std::string dirs[] = {
      (outside / "blobs").string(),               // elsewhere, not yet there
      outside.string(),                           // elsewhere
      (root.root() / "link").string(),            // a link to elsewhere
      (root.root() / "link" / "blobs").string(),  // through a link
      own.string() + "/../../outside",            // ".." out of it
      own.string() + "/../../outside/blobs",
      own.string() + "/..",
      "data/provider-blobs",  // relative
      "",
  };
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    // Holds all the fields a storage challenge requires, so a refusal cannot be put down to a
    // missing one.
    const Json challenge = {{"verdict_id", "v"},   {"contract_id", "c"},  {"provider_id", "p"},
                            {"cid", foo},          {"replica_id", "r"},   {"archive_class", "a"},
                            {"proof_family", "f"}, {"worldview_id", "w"}, {"challenge_nonce", "n"}};
    // The same 17 fields as in `retrieval_challenge`, given by position instead of by name. The
    // order must match; the optional reason tag and primitive are left off.
    const Json retrieval =
        Json::array({"v", "c", "s", "r", "re", "co", foo, "p", "rp", "w", "n", "sd", 0, 3, 0, 0, "pi"});
    // Every command that takes `blob_dir` must give this same refusal, those that read as well as
    // the one that writes.
    EXPECT_EQ(w.error("provider_intake_store", {{"req", {{"blob_dir", dir}, {"cid", foo}, {"data_b64", "Zm9v"}}}}),
              refused);
    EXPECT_EQ(w.error("provider_list", {{"req", {{"blob_dir", dir}}}}), refused);
    EXPECT_EQ(w.error("provider_audit_stripe", {{"req", {{"blob_dir", dir}, {"cid", foo}, {"offset", 0}, {"len", 3}}}}),
              refused);
    EXPECT_EQ(w.error("provider_prove", {{"req", {{"blob_dir", dir}, {"challenge", challenge}}}}), refused);
    EXPECT_EQ(w.error("provider_retrieve", {{"req", {{"blob_dir", dir}, {"challenge", retrieval}}}}), refused);
  }
  EXPECT_TRUE(fs::is_empty(outside));
  // The provider directory must not appear either, even though some of the refused paths run
  // through its name.
  EXPECT_FALSE(fs::exists(own));
  EXPECT_FALSE(fs::exists(root.data() / "data"));

  // The provider directory under another name is still that directory.
  fs::create_directories(own);
  // Directories are matched by where they lead, not by spelling, so a link to the provider
  // directory is accepted and the blob lands in the real one.
  fs::create_directory_symlink(own, root.root() / "alias");
  EXPECT_EQ(w.value("provider_intake_store",
                    {{"req", {{"blob_dir", (root.root() / "alias").string()}, {"cid", foo}, {"data_b64", "Zm9v"}}}}),
            3);
  EXPECT_EQ(read_text(own / foo), "foo");
}

// ---------------------------------------------------------------- onboarding

constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// ECDSA over secp256k1 of SHA-256(message), checked with OpenSSL's own EC code.
bool openssl_verifies(const std::string& pub_hex, const std::string& sig_hex, std::string_view message) {
  const auto pub = vault::encoding::hex_decode(pub_hex);
  const auto sig = vault::encoding::hex_decode(sig_hex);
  // The signature is the bare pair r and s, 32 bytes each; anything else is refused before OpenSSL
  // objects are allocated, so this early return leaks nothing.
  if (!pub || !sig || sig->size() != 64) return false;
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "secp256k1", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub->data(), pub->size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  // On failure `key` stays null. The result is kept and not returned at once, so that everything
  // allocated is released in one place below.
  const bool have_key =
      EVP_PKEY_fromdata_init(pctx) == 1 && EVP_PKEY_fromdata(pctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  ECDSA_SIG* s = ECDSA_SIG_new();
  // `ECDSA_SIG_set0` takes ownership of both numbers, so they are freed together with `s` and must
  // not be freed separately.
  ECDSA_SIG_set0(s, BN_bin2bn(sig->data(), 32, nullptr), BN_bin2bn(sig->data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  // OpenSSL's verify call expects a DER signature, hence the re-encoding. As `der` starts out
  // null, the call allocates the buffer, which is why it is released with `OPENSSL_free`.
  const int der_len = i2d_ECDSA_SIG(s, &der);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // `have_key` comes first so that a null key never reaches the verifier. The digest call hashes
  // the message itself, so the plain text is passed and not its SHA-256.
  const bool ok = have_key && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                  EVP_DigestVerify(md, der, static_cast<std::size_t>(der_len),
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  // Reached on success and failure alike; the OpenSSL free functions accept null, which covers a
  // key that was never made.
  EVP_MD_CTX_free(md);
  OPENSSL_free(der);
  ECDSA_SIG_free(s);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(pctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  return ok;
}

TEST(ProviderOnboard, signs_the_onboarding_message_of_the_active_account_deterministically) {
  TempRoot root;
  CommandRunner w(root.data());
  EXPECT_EQ(w.error("provider_onboard_material", {{"ts", 1700000000}}), "vault is locked");
  w.unlock_phrase(kPhrase, 1);
  // The timestamp is only a number to be signed, with no range check: zero, negative values and
  // the smallest 64-bit value must all come back unchanged and appear in decimal in the message.
  for (const std::int64_t ts :
       {std::int64_t{1700000000}, std::int64_t{0}, std::int64_t{-42}, std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(ts);
    const Answer a = w.call("provider_onboard_material", {{"ts", ts}});
    ASSERT_TRUE(a.ok) << a.payload;
    const Json m = parse_sorted(a);
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m.at("ts"), ts);
    const std::string pub = m.at("pubkey"), sig = m.at("sig"), id = m.at("provider_id");
    // 33 bytes in hex: a compressed public key, whose first byte is 02 or 03. The signature's 128
    // digits are the 64 bytes that `openssl_verifies` requires.
    ASSERT_EQ(pub.size(), 66u);
    EXPECT_TRUE(pub.starts_with("02") || pub.starts_with("03"));
    EXPECT_EQ(sig.size(), 128u);
    // The id is the signer's own account id.
    const auto pub_bytes = *vault::encoding::hex_decode(pub);
    // Ties the id to the returned key: "wallet-" is 7 characters and the 20-byte hash gives 40 hex
    // digits, 47 in all.
    EXPECT_EQ(id, "wallet-" + vault::encoding::hex_encode(vault::hash160(pub_bytes)));
    EXPECT_EQ(id.size(), 47u);
    EXPECT_TRUE(openssl_verifies(pub, sig, "zidad-provider-onboard:" + id + ":" + std::to_string(ts)));
    // The counter-check: one added newline must make verification fail, which shows that the
    // helper does not accept just any message.
    EXPECT_FALSE(openssl_verifies(pub, sig, "zidad-provider-onboard:" + id + ":" + std::to_string(ts) + "\n"));
    // The whole answer must repeat byte for byte, so the signature may not depend on fresh
    // randomness.
    EXPECT_EQ(w.call("provider_onboard_material", {{"ts", ts}}).payload, a.payload);  // RFC 6979
  }
  // Another account, another id.
  const std::string first = Json::parse(w.call("provider_onboard_material", {{"ts", 1}}).payload).at("provider_id");
  // Same phrase, other account: the id must follow the active account and not only the phrase.
  w.unlock_phrase(kPhrase, 0);
  EXPECT_NE(Json::parse(w.call("provider_onboard_material", {{"ts", 1}}).payload).at("provider_id"), first);

  // An expired session is locked first, and the deadline is not moved.
  const auto deadline = w.state().idle_deadline();
  // Asking for the material does not count as activity, so repeated calls cannot keep a session
  // open.
  w.call("provider_onboard_material", {{"ts", 1}});
  EXPECT_EQ(w.state().idle_deadline(), deadline);
  w.clock().advance(kIdleLimit);
  EXPECT_EQ(w.error("provider_onboard_material", {{"ts", 1}}), "vault is locked");
  // The expired call does more than refuse: it leaves the vault locked.
  EXPECT_FALSE(w.state().is_unlocked());
}

TEST(ProviderOnboard, a_view_only_device_refuses_even_with_the_wallet_unlocked) {
  TempRoot root;
  CommandRunner w(root.data());
  ASSERT_EQ(w.value("vault_import", {{"mnemonic", kPhrase}, {"password", "pw"}}), nullptr);
  ASSERT_EQ(w.value("vault_unlock", {{"password", "pw"}}), nullptr);
  // Shows that signing works first, so the later refusal can only come from the changed machine
  // identity.
  EXPECT_TRUE(w.call("provider_onboard_material", {{"ts", 5}}).ok);
  // Changed while the wallet is already unlocked, so the identity has to be checked at the call
  // and not only at unlock.
  root.set_machine("ffffffffffffffffffffffffffffffff\n");
  EXPECT_EQ(w.error("provider_onboard_material", {{"ts", 5}}),
            "signing is disabled on this device — machine identity is uncertain (view-only).");
  // The refusal concerns this device's right to sign and leaves the session as it was.
  EXPECT_TRUE(w.state().is_unlocked());
}

// ---------------------------------------------------------------- miner

TEST(MinerCommands, a_readable_start_is_refused_as_not_built_and_nothing_ever_runs) {
  TempRoot root;
  CommandRunner w(root.data());
  const std::string not_built = "native miner is not built into this binary";
  EXPECT_EQ(w.value("miner_running"), false);
  // Arguments are read before the miner is refused, so malformed ones get their own text. Null for
  // port, threads or light is as good as leaving them out, and the unknown field `x` is ignored.
  // 70000 is over the 16-bit limit of 65535. By position, three values are enough because the last
  // two have defaults; two leave out the account, and six are too many.
  const struct {
    Json req;
    std::string error;
  } cases[] = {
      {{{"host", "pool.example"}, {"port", 3333}, {"account", "morv1x"}, {"threads", 2}, {"light", false}}, not_built},
      {{{"host", "pool.example"}, {"account", "morv1x"}}, not_built},
      {{{"host", "h"}, {"account", "a"}, {"port", nullptr}, {"threads", nullptr}, {"light", nullptr}, {"x", 1}},
       not_built},
      {Json::array({"h", 3333, "a", 2, true}), not_built},
      {Json::array({"h", nullptr, "a"}), not_built},  // the last fields have defaults
      {{{"host", "h"}, {"account", "a"}, {"port", 70000}},
       "invalid args `req` for command `miner_start`: invalid value: integer, expected u16"},
      {{{"host", "h"}, {"port", 3333}}, "invalid args `req` for command `miner_start`: missing field `account`"},
      {{{"host", "h"}, {"account", "a"}, {"light", "yes"}},
       "invalid args `req` for command `miner_start`: invalid type: string, expected a boolean"},
      {Json::array({"h", 3333}),
       "invalid args `req` for command `miner_start`: invalid length 2, expected struct MinerStartReq with 5 elements"},
      {Json::array({"h", 3333, "a", 2, true, 0}),
       "invalid args `req` for command `miner_start`: invalid length 6, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w.error("miner_start", {{"req", c.req}}), c.error) << c.req.dump();
    // Asked again after every attempt, so a refused start cannot leave the state claiming that a
    // miner runs.
    EXPECT_EQ(w.value("miner_running"), false);
  }
  // Stopping with nothing running succeeds and answers null, and doing it twice is no error, so
  // the page may call it at any time.
  EXPECT_EQ(w.value("miner_stop"), nullptr);
  EXPECT_EQ(w.value("miner_stop"), nullptr);
  EXPECT_EQ(w.value("miner_running"), false);
}

}  // namespace
}  // namespace morv::test
