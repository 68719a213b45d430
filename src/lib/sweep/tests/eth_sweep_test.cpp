// The EVM emergency sweep through the real dispatcher against loopback nodes:
// the value is the balance less exactly the gas reserve and goes to the safe
// address; nothing is sent when nothing is left, past the single-transaction
// cap, to a safe address holding code, or when the active account changed
// after its balance was read.
#include <gtest/gtest.h>

#include "eth_test_support.h"

namespace morv::test {
namespace {

using Json = nlohmann::ordered_json;
namespace enc = vault::encoding;

// Stored in mixed case while the answers and the transfer are expected in lower case, so the tests
// also cover the rewriting of the address.
constexpr std::string_view kSafe = "0x52908400098527886E0F7030069857D2E4169EE7";
constexpr std::string_view kSafeLower = "0x52908400098527886e0f7030069857d2e4169ee7";
constexpr u128 kGwei = 1'000'000'000;
// 10^18 wei, which fits in 64 bits; the cap is reached only at a little over 18 of these.
constexpr u128 kEther = kGwei * kGwei;

Json polygon_args() { return {{"rpc", "https://" + kPolygonHost + "/"}}; }

// A world ready to sweep: the safe address is stored and the wallet unlocked. Tests add the
// balance and fees, then break one thing at a time.
struct SweepWorld : EthWorld {
  SweepWorld() {
    store_safe(root.data(), std::nullopt, std::string(kSafe));
    w.unlock_phrase(kPhrase);
  }
  // The sweeping account on the Polygon node.
  void fund(u128 balance, std::uint64_t nonce = 4) {
    // The last member is the account's code; "0x" means it has none.
    polygon.set_account(std::string(kPhraseEthLower), {balance, nonce, "0x"});
  }
  // An empty `base_fee` stands for a chain without one, an empty `tip` for a node without the tip
  // method. The base fee is passed as JSON text, hence the added quotes.
  void fees(std::optional<u128> base_fee, std::optional<u128> tip) {
    polygon.set_base_fee_json(base_fee ? std::optional<std::string>('"' + enc::hex_quantity(*base_fee) + '"')
                                       : std::nullopt);
    polygon.set_tip(tip);
  }
};

// The exact answer text. The ordered JSON type keeps the fields in the record's order, and an
// absent hash or error is written as null, not left out.
std::string result_json(std::string_view value, std::optional<std::string> hash, std::optional<std::string> error) {
  Json r = {{"to", kSafeLower}, {"value_wei", value}};
  r["hash"] = hash ? Json(*hash) : Json(nullptr);
  r["error"] = error ? Json(*error) : Json(nullptr);
  return r.dump();
}

TEST(EthSweep, the_balance_less_the_gas_reserve_goes_to_the_safe_address_in_one_transfer) {
  struct Case {
    std::string name;
    std::optional<u128> base_fee, tip;
    u128 max_fee;
  };
  // Each `max_fee` is twice the base fee plus the tip, with a missing part counted as 0: 2 x 10 +
  // 1 = 21, 0 + 3 = 3, 2 x 10 + 0 = 20. With zero fees the whole balance goes.
  const Case cases[] = {
      {"base fee 10 gwei, tip 1 gwei", 10 * kGwei, 1 * kGwei, 21 * kGwei},
      {"no base fee (pre-EIP-1559 chain)", std::nullopt, 3 * kGwei, 3 * kGwei},
      {"no tip method", 10 * kGwei, std::nullopt, 20 * kGwei},
      {"zero fees", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SweepWorld s;
    s.fund(kEther, 4);
    s.fees(c.base_fee, c.tip);
    // Worked out apart from the code under test. In the first case 21,000 x 21 gwei is 441,000
    // gwei, leaving 0.999559 ether.
    const u128 value = kEther - 21'000 * c.max_fee;
    const Answer a = s.w.call("emergency_sweep_eth", polygon_args());
    ASSERT_TRUE(a.ok) << c.name << ": " << a.payload;
    const auto sent = s.polygon.sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    const SentEthTx& tx = sent[0];
    ASSERT_EQ(tx.problem, "") << c.name;
    EXPECT_EQ(a.payload, result_json(enc::decimal(value), tx.hash, std::nullopt)) << c.name;
    EXPECT_EQ(tx.sender, kPhraseEthLower) << c.name;
    EXPECT_EQ(tx.to, std::string(kSafeLower)) << c.name;
    EXPECT_TRUE(tx.value == value) << c.name << ": " << enc::decimal(tx.value);
    EXPECT_EQ(tx.gas_limit, 21'000u) << c.name;
    EXPECT_TRUE(tx.max_fee_per_gas == c.max_fee) << c.name;
    EXPECT_TRUE(tx.max_priority_fee_per_gas == c.tip.value_or(0)) << c.name;
    EXPECT_EQ(tx.chain_id, 137u) << c.name;
    EXPECT_EQ(tx.nonce, 4u) << c.name;
    EXPECT_TRUE(tx.data.empty()) << c.name;
    EXPECT_TRUE(tx.empty_access_list) << c.name;
    // Polygon is reached without the token; the defaults are not asked.
    for (const auto& r : s.polygon.requests()) EXPECT_EQ(r.header("X-API-Key"), std::nullopt);
    // A custom endpoint must be the only one used: a fallback to a default node would show up here
    // as a request.
    EXPECT_EQ(s.primary.requests().size() + s.backup.requests().size(), 0u) << c.name;
  }
}

TEST(EthSweep, the_node_calls_come_in_order_and_the_safe_address_is_checked_for_code_before_signing) {
  SweepWorld s;
  hold_session(s.w, "session-abc");
  s.primary.set_account(std::string(kPhraseEthLower), {kEther, 0, "0x"});
  // The first balance request, for the pending state, is refused once, so the sweep must ask again
  // for the latest state.
  s.primary.script("eth_getBalance", {Step::rpc_error(-32602, "pending not supported")});
  // A blank `rpc` counts as none given, which leads to the default node and its session token.
  ASSERT_TRUE(s.w.call("emergency_sweep_eth", {{"rpc", "  "}}).ok);
  // The order matters: the code check has to come after the account reading and before the
  // transfer is sent. The balance appears twice because of the refused first request.
  EXPECT_EQ(s.primary.methods(),
            (std::vector<std::string>{"eth_chainId", "eth_getTransactionCount", "eth_getBalance", "eth_getBalance",
                                      "eth_maxPriorityFeePerGas", "eth_getBlockByNumber", "eth_getCode",
                                      "eth_sendRawTransaction"}));
  const auto balances = s.primary.service().rpc_requests("eth_getBalance");
  EXPECT_NE(balances[0].body.find(R"(["0x9858effd232b4033e47d90003d41ec34ecaeda94","pending"])"), std::string::npos);
  EXPECT_NE(balances[1].body.find(R"(["0x9858effd232b4033e47d90003d41ec34ecaeda94","latest"])"), std::string::npos);
  const auto code = s.primary.service().rpc_requests("eth_getCode");
  EXPECT_NE(code[0].body.find(R"(["0x52908400098527886e0f7030069857d2e4169ee7","latest"])"), std::string::npos);
  for (const auto& r : s.primary.requests()) EXPECT_EQ(r.header("X-API-Key"), "session-abc");
  ASSERT_EQ(s.primary.sent().size(), 1u);
  // The whole ether arrives, so the reserve was 0 here: this test sets no fees.
  EXPECT_TRUE(s.primary.sent()[0].value == kEther);
}

TEST(EthSweep, nothing_is_sent_when_nothing_is_left_past_the_cap_or_into_a_contract) {
  // Matches the fees set in the loop: 2 x 10 + 1 = 21 gwei for each of 21,000 gas.
  const u128 reserve = 21'000 * 21 * kGwei;
  struct Case {
    std::string name;
    u128 balance;
    std::string safe_code;
    std::string want;
  };
  // The cases stand on both sides of each limit. A balance equal to the reserve leaves 0 and one
  // wei more leaves 1. For 20 ether, the reserve of 0.000441 ether does not bring the value under
  // the cap. The cap and contract refusals still name the value that would have moved; an empty
  // `want` marks the case that must send.
  const Case cases[] = {
      {"balance equal to the reserve", reserve, "0x", result_json("0", {}, "nothing to sweep after the gas reserve")},
      {"balance under the reserve", reserve - 1, "0x", result_json("0", {}, "nothing to sweep after the gas reserve")},
      {"empty account", 0, "0x", result_json("0", {}, "nothing to sweep after the gas reserve")},
      {"20 ether", 20 * kEther, "0x",
       result_json(enc::decimal(20 * kEther - reserve), {},
                   "balance/params exceed the single-tx sweep cap (~18.4 ETH) — sweep manually")},
      {"safe address holds code", kEther, "0x6080604052",
       result_json(enc::decimal(kEther - reserve), {},
                   "the safe ETH address holds contract code — a plain transfer to it would fail on chain; nothing "
                   "was sent")},
      {"one wei over the reserve", reserve + 1, "0x", ""},
  };
  for (const auto& c : cases) {
    SweepWorld s;
    s.fund(c.balance);
    s.fees(10 * kGwei, 1 * kGwei);
    // Sets the safe address up on the node with the case's code, which is what the contract check
    // reads.
    s.polygon.set_account(std::string(kSafeLower), {0, 0, c.safe_code});
    const Answer a = s.w.call("emergency_sweep_eth", polygon_args());
    ASSERT_TRUE(a.ok) << c.name << ": " << a.payload;
    if (c.want.empty()) {  // the control: one wei goes
      ASSERT_EQ(s.polygon.sent().size(), 1u) << c.name;
      EXPECT_TRUE(s.polygon.sent()[0].value == 1) << c.name;
      continue;
    }
    EXPECT_EQ(a.payload, c.want) << c.name;
    // Looks at the requests and not at the accepted transfers, so even an attempt that the node
    // turned down would fail the test.
    EXPECT_TRUE(s.polygon.service().rpc_requests("eth_sendRawTransaction").empty()) << c.name;
  }
}

TEST(EthSweep, values_beyond_64_bits_are_refused_before_signing) {
  struct Case {
    std::string name;
    std::function<void(SweepWorld&)> setup;
    std::string want_value;
  };
  // 2^64 is the first value that no longer fits; a cast to 64 bits would turn it into 0.
  const u128 big = u128{1} << 64;
  const std::string cap = "balance/params exceed the single-tx sweep cap (~18.4 ETH) — sweep manually";
  // Chain id and nonce leave the value at one ether, so the cap refuses them. A tip of 2^64 needs
  // a reserve of 21,000 x 2^64 wei, far over the balance, and a saturated fee has no expressible
  // reserve; both leave 0 and are reported as nothing to sweep.
  const Case cases[] = {
      {"chain id",
       [&](SweepWorld& s) { s.polygon.script("eth_chainId", {Step::rpc_result('"' + enc::hex_quantity(big) + '"')}); },
       enc::decimal(kEther)},
      {"nonce",
       [&](SweepWorld& s) {
         s.polygon.script("eth_getTransactionCount", {Step::rpc_result('"' + enc::hex_quantity(big) + '"')});
       },
       enc::decimal(kEther)},
      {"tip", [&](SweepWorld& s) { s.fees(0, big); }, "0"},
      {"base fee saturating", [&](SweepWorld& s) { s.fees(~u128{0}, 5); }, "0"},
  };
  for (const auto& c : cases) {
    SweepWorld s;
    s.fund(kEther);
    s.fees(0, 0);
    // Runs after the zero fees are set, so a case's own fees replace them.
    c.setup(s);
    const Answer a = s.w.call("emergency_sweep_eth", polygon_args());
    ASSERT_TRUE(a.ok) << c.name << ": " << a.payload;
    const Json r = Json::parse(a.payload);
    EXPECT_EQ(r["value_wei"], c.want_value) << c.name;
    EXPECT_EQ(r["error"], c.want_value == "0" ? "nothing to sweep after the gas reserve" : cap) << c.name;
    EXPECT_TRUE(s.polygon.sent().empty()) << c.name;
  }
}

TEST(EthSweep, the_nodes_refusal_of_the_transfer_is_in_the_result) {
  SweepWorld s;
  s.fund(kEther);
  s.fees(0, 0);
  // The refusal must not fail the command: the answer keeps the value and carries the node's own
  // message as its error.
  s.polygon.script("eth_sendRawTransaction", {Step::rpc_error(-32000, "replacement transaction underpriced")});
  EXPECT_EQ(s.w.call("emergency_sweep_eth", polygon_args()).payload,
            result_json(enc::decimal(kEther), {}, "replacement transaction underpriced"));
  // A node that names no hash, or another one, has not confirmed this transfer.
  for (const std::string& answer : {std::string(R"("")"), R"("0x)" + std::string(64, 'e') + R"(")"}) {
    // The first answer is an empty string, the second a well-formed hash of some other
    // transaction. Neither may be passed on as the hash of this transfer.
    s.polygon.script("eth_sendRawTransaction", {Step::rpc_result(answer)});
    EXPECT_EQ(s.w.call("emergency_sweep_eth", polygon_args()).payload,
              result_json(enc::decimal(kEther), {}, "the node answered a different transaction hash"))
        << answer;
  }
}

TEST(EthSweep, command_errors_end_it_before_anything_is_sent) {
  struct Case {
    std::string name;
    std::function<void(SweepWorld&)> setup;
    std::string want;
  };
  // These failures end the command itself, so the text is its error and no result record exists.
  // The cases follow the sweep's path from the stored address through the lock and the account
  // reading to the code check.
  const Case cases[] = {
      {"no safe address", [](SweepWorld& s) { fs::remove(s.root.data() / "vault.accounts.json"); },
       "no safe address is set"},
      {"a safe Cosmos address only",
       [](SweepWorld& s) { store_safe(s.root.data(), "cosmos1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqnrql8a", std::nullopt); },
       "no safe ETH address is set"},
      {"a stored address that is not hex", [](SweepWorld& s) { store_safe(s.root.data(), std::nullopt, "0x123"); },
       "invalid eth address hex"},
      {"locked", [](SweepWorld& s) { s.w.state().clear(); }, "vault is locked"},
      {"idle too long", [](SweepWorld& s) { s.w.clock().advance(kIdleLimit); }, "vault is locked"},
      {"chain id refused", [](SweepWorld& s) { s.polygon.script("eth_chainId", {Step::json(500, "{}")}); },
       "eth rpc returned 500 Internal Server Error"},
      {"both balances refused",
       [](SweepWorld& s) {
         // Both the pending and the latest request fail; the message of the second one is
         // reported.
         s.polygon.script("eth_getBalance", {Step::rpc_error(1, "a"), Step::rpc_error(2, "b")});
       },
       "b"},
      {"base fee not hex", [](SweepWorld& s) { s.polygon.set_base_fee_json("\"0xfee?\""); }, "bad hex number"},
      {"code unreadable", [](SweepWorld& s) { s.polygon.script("eth_getCode", {Step::rpc_error(-1, "state pruned")}); },
       "state pruned"},
  };
  for (const auto& c : cases) {
    SweepWorld s;
    s.fund(kEther);
    s.fees(10 * kGwei, 1 * kGwei);
    // The world could sweep as it stands, so a failure comes from the one thing `setup` changes.
    c.setup(s);
    EXPECT_EQ(s.w.error("emergency_sweep_eth", polygon_args()), c.want) << c.name;
    EXPECT_TRUE(s.polygon.service().rpc_requests("eth_sendRawTransaction").empty()) << c.name;
  }
}

TEST(EthSweep, an_account_switch_after_the_balance_was_read_signs_nothing) {
  SweepWorld s;
  s.fund(kEther);
  s.fees(0, 0);
  // Holding the balance reply stops the sweep between learning its sender and signing, the gap in
  // which the account can change.
  s.polygon.hold_next("eth_getBalance");
  auto pending = s.w.start("emergency_sweep_eth", polygon_args());
  // Without this wait the switch could come before the sweep has read its sender, and the test
  // would then prove nothing.
  ASSERT_TRUE(s.polygon.wait_until_held());
  ASSERT_EQ(s.w.value("account_select", {{"index", 1}}), nullptr);
  s.polygon.release();
  // The switch is a command failure, so the payload is the bare text and not a result record.
  EXPECT_EQ(s.w.wait(pending).payload,
            "the active account changed during the sweep — nothing was sent; run the sweep again");
  EXPECT_TRUE(s.polygon.service().rpc_requests("eth_sendRawTransaction").empty());

  // Switching back before signing is the same account again: the sweep goes.
  s.polygon.hold_next("eth_getBalance");
  // The first part left account 1 selected; the sweep has to start from the funded account 0.
  ASSERT_EQ(s.w.value("account_select", {{"index", 0}}), nullptr);
  pending = s.w.start("emergency_sweep_eth", polygon_args());
  ASSERT_TRUE(s.polygon.wait_until_held());
  ASSERT_EQ(s.w.value("account_select", {{"index", 1}}), nullptr);
  // Only the address at signing is compared, so a switch and return in between goes unnoticed and
  // does no harm: nonce and balance still belong to the signer.
  ASSERT_EQ(s.w.value("account_select", {{"index", 0}}), nullptr);
  s.polygon.release();
  EXPECT_TRUE(s.w.wait(pending).ok);
  ASSERT_EQ(s.polygon.sent().size(), 1u);
  EXPECT_EQ(s.polygon.sent()[0].sender, kPhraseEthLower);

  // Locked meanwhile: nothing signed either.
  s.polygon.hold_next("eth_getBalance");
  // Same gap, but the vault is locked in it. The second entry to the vault refuses before any
  // address is compared, so the text is that of the lock and not of a changed account.
  pending = s.w.start("emergency_sweep_eth", polygon_args());
  ASSERT_TRUE(s.polygon.wait_until_held());
  ASSERT_EQ(s.w.value("vault_lock"), nullptr);
  s.polygon.release();
  EXPECT_EQ(s.w.wait(pending).payload, "vault is locked");
  // The one transfer counted is that of the part before.
  EXPECT_EQ(s.polygon.sent().size(), 1u);
}

}  // namespace
}  // namespace morv::test
