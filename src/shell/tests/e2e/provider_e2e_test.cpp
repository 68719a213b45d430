// The provider cycle end to end: the real program in the real window fetches
// its assignment from the mock coordinator under the coordinator's real host
// name, stores the blob and proves it with the native provider commands, and
// relays the proof. The coordinator checks the proof with its own reading of
// the blob's Merkle tree: the proved chunk, its leaf hash, the path folded to
// the root, and that root against the whole blob.
#include <gtest/gtest.h>

#include <morv/hosts.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e/e2e_support.h"
#include "e2e/merkle_fold.h"
#include "window_support.h"

using nlohmann::json;
namespace hosts = morv::hosts;

namespace {

const std::string kPassword = "end to end password";
const std::string kProviderId = "wallet-e2e-provider";
const std::string kToken = "relay-e2e-token";

// 5,000 bytes: five chunks, the last one short and carried up unpaired.
std::string sample_blob() {
  std::string blob(5000, '\0');
  std::uint32_t x = 0x9e3779b9;
  for (char& c : blob) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return blob;
}

struct Verdict {
  std::mutex mutex;
  json proof;
  std::string authorization;
  std::string failure;  // empty when the fold held
};

}  // namespace

TEST(ProviderEndToEnd,
     the_cycle_stores_the_assigned_blob_proves_it_natively_and_relays_a_proof_that_folds_to_its_root) {
  e2e::World world;
  if (!world.skip_reason().empty()) GTEST_SKIP() << world.skip_reason();
  const std::string blob = sample_blob();
  const auto leaves = e2e::merkle::leaves(blob);
  ASSERT_EQ(leaves.size(), 5u);
  const std::string root = e2e::merkle::root(leaves);
  // The content id is the digest of the bytes (a leaf of them all, untagged).
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(blob.data(), blob.size(), d, &n, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned i = 0; i < n; ++i) hex += "0123456789abcdef"[d[i] >> 4], hex += "0123456789abcdef"[d[i] & 15];
  const std::string cid = "sha256:" + hex;

  const std::string_view coord = hosts::zidad_host;
  json assignment = json::object();
  assignment["cid"] = cid;
  assignment["size"] = blob.size();
  assignment["contract_id"] = "e2e-contract";
  world.on(coord, "GET", "/provider/assignments", e2e::json(json{{"assignments", json::array({assignment})}}.dump()));
  world.on(coord, "GET", "/provider/blob/" + hex, [blob](const e2e::Request&) {
    return e2e::Reply{200, blob, {{"Content-Type", "application/octet-stream"}}};
  });
  // The relay carries a bearer token: the preflight names the header itself.
  world.on(coord, "OPTIONS", "/provider/proof", [](const e2e::Request&) {
    return e2e::Reply{
        204,
        "",
        {{"Access-Control-Allow-Headers", "authorization, content-type"}, {"Access-Control-Allow-Methods", "POST"}}};
  });
  auto verdict = std::make_shared<Verdict>();
  world.on(coord, "POST", "/provider/proof", [verdict, blob, root](const e2e::Request& r) {
    std::lock_guard lock(verdict->mutex);
    verdict->authorization = r.header("Authorization").value_or("");
    verdict->proof = json::parse(r.body, nullptr, false);
    const json& m = verdict->proof.is_object() ? verdict->proof.value("MerkleProof", json()) : json();
    if (!m.is_object()) {
      verdict->failure = "no Merkle proof in " + r.body;
      return e2e::json_reply(R"({"error":"no merkle proof"})", 422);
    }
    const std::size_t index = m.value("LeafIndex", std::size_t{99});
    const std::string bytes = e2e::merkle::base64_decode(m.value("LeafBytes", ""));
    const std::string leaf = e2e::merkle::sha256_hex_tagged(0x00, bytes);
    if (index >= 5 || bytes != e2e::merkle::chunk(blob, index))
      verdict->failure = "the proved bytes are not chunk " + std::to_string(index);
    else if (leaf != m.value("LeafHash", ""))
      verdict->failure = "leaf hash " + m.value("LeafHash", "") + " is not " + leaf;
    else if (e2e::merkle::fold(leaf, m.value("Path", json::array())) != root)
      verdict->failure = "the path does not fold to the root";
    else if (m.value("RootHash", "") != root)
      verdict->failure = "root " + m.value("RootHash", "") + " is not " + root;
    return verdict->failure.empty() ? e2e::json(R"({"tx_id":"tx-e2e"})")(r)
                                    : e2e::json_reply(R"({"error":"bad proof"})", 422);
  });

  wintest::Run run;
  run.data_home = world.home();
  std::filesystem::create_directories(MORV_ARTIFACT_DIR);
  run.screenshot = std::string(MORV_ARTIFACT_DIR) + "/e2e-provider-relayed.png";
  run.steps = {
      wintest::create_wallet_step("create", kPassword),
      wintest::page_step("cycle", R"JS(
        await click('Provider');
        await click('Providing OFF');
        // A setting takes effect when its field is left, as a user tabbing on does.
        const enter = (el, value) => {
          el.focus(); type(el, value);
          el.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
        };
        enter(await waitFor('.provider-id', 'the provider id field'), ')JS" +
                                      kProviderId + R"JS(');
        enter(document.querySelector('.provider-token'), ')JS" +
                                      kToken + R"JS(');
        await waitFor(() => document.querySelector('.provider-id')?.value === ')JS" +
                                      kProviderId + R"JS(', 'the provider id taken');
        await click('Run once now');
        const line = await waitFor(() => { const a = document.querySelector('.provider-activity');
          return a && /relayed 1/.test(a.textContent) && a; },
          () => 'the relayed cycle, not ' + (document.querySelector('.provider-activity')?.textContent || 'no run yet'));
        // The held list is read again once the cycle's activity shows.
        await waitFor(() => document.querySelector('.provider-count')?.textContent === '1', 'one replica held');
        return {line: line.textContent, note: document.querySelector('.provider-note').textContent,
                held: document.querySelector('.provider-count').textContent, violations: window.__violations};)JS"),
  };
  const wintest::Outcome out = wintest::run_in_window(run);
  ASSERT_TRUE(out.failure.empty()) << out.failure;
  const json& a = out.answers;
  ASSERT_TRUE(a["cycle"].contains("line")) << a.dump() << "\nrequests:\n" << world.log();

  // The program fetched the blob once and keeps it under its digest.
  EXPECT_EQ(world.requests(coord, "/provider/blob/" + hex).size(), 1u);
  std::ifstream held(std::filesystem::path(world.home()) / "example.morv.wallet" / "provider-blobs" / hex,
                     std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(held), {}), blob);

  // One relayed proof, with the token, that the coordinator's own fold accepts.
  ASSERT_EQ(world.requests(coord, "/provider/proof").size(), 1u) << world.log();
  std::lock_guard lock(verdict->mutex);
  EXPECT_EQ(verdict->failure, "");
  EXPECT_EQ(verdict->authorization, "Bearer " + kToken);
  EXPECT_EQ(verdict->proof.value("CID", ""), cid);
  EXPECT_EQ(verdict->proof.value("ProviderID", ""), kProviderId);
  EXPECT_EQ(verdict->proof.value("ProofFamily", ""), "cryptographic_storage_proof");
  EXPECT_EQ(verdict->proof.value("BytesProved", 0), 5000);
  EXPECT_EQ(a["cycle"]["note"], "ok") << a.dump();
  EXPECT_EQ(a["cycle"]["held"], "1");
  EXPECT_NE(a["cycle"]["line"].get<std::string>().find("assigned 1 · fetched 1 · proved 1 · relayed 1"),
            std::string::npos)
      << a.dump();
  EXPECT_EQ(a["cycle"]["violations"], json::array());
}
