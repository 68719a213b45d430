// What the Cosmos signer refuses, with which text, and in which order. The
// content of what it signs is checked by the independent decoder in
// ui/tests/native/cosmos_tx.test.mjs.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "abandon_seed.h"
#include "cosmos_test_support.h"
#include "vault/vault.h"

namespace vault {
namespace {

using cosmos::ChainParams;
using cosmos::Intent;
using cosmos::SimParams;
using cosmos::testing::address;
using cosmos::testing::upper;
using encoding::u128;

// These texts are compared whole with what an error's text() returns, so rewording an error in the
// library fails the tests below.
constexpr std::string_view kTxBuild = "could not build or sign the transaction";
constexpr std::string_view kAddressEncoding = "address encoding failed";
constexpr std::string_view kKeyDerivation = "key derivation failed";
// Handed to the signer as the clock, so results do not depend on the real time. It is far enough
// below the 64-bit maximum that kNow + kHour + 1 does not wrap.
constexpr std::uint64_t kNow = 1'700'000'000'000'000'000ULL;
// Equal to kMaxIbcTimeoutAheadNs in signer.h, 3600 seconds of 10^9 ns each, but written out so
// that the window cases do not move along with that constant.
constexpr std::uint64_t kHour = 3'600'000'000'000ULL;

// A vault over one imported 32-byte key instead of a seed. Signing with it as account 1 fails in
// key derivation, which the error-order and kept-key tests rely on.
Vault key_vault(std::uint32_t index = 0) {
  SecretBytes key(32);
  // Zero is not a valid secp256k1 private key; a non-zero last byte rules it out.
  key[31] = 9;
  return Vault(std::move(key), index, std::nullopt, std::nullopt);
}

// Over a seed each index used here has a key of its own, so tests that switch between accounts
// need this vault and not key_vault.
Vault seed_vault(std::uint32_t index) { return Vault(testing::abandon_seed(), index, std::nullopt, std::nullopt); }

// The baseline that signs. Tests change one field of a copy, so a refusal can be traced to that
// field; fee_granter stays at its default.
ChainParams params() {
  return {.chain_id = "morv-1",
          .account_number = 3,
          .sequence = 1,
          .fee_denom = "umorv",
          .fee_amount = 500,
          .gas_limit = 200000,
          .memo = "m"};
}

// Filled by position with the same values as in params(), so both entry points see the same chain
// and account.
SimParams sim_params() { return {"morv-1", 3, 1, "umorv"}; }

Intent send_to(std::string to, std::string denom = "umorv") {
  return {Intent::Send{std::move(to), std::move(denom), 1}};
}

// The receiver is too short to be a bech32 address, yet transfers sign with it, since receivers
// are not checked as addresses.
Intent ibc(std::string denom, u128 amount, std::uint64_t timeout) {
  return {Intent::IbcTransfer{"channel-1", "noble1x", std::move(denom), amount, timeout}};
}

// The error text of signing, or "" when it signs.
std::string outcome(const Vault& v, const Intent& intent, const ChainParams& p, std::uint64_t now = kNow,
                    std::string_view prefix = "morv") {
  // Success and failure fold into one string, so a single EXPECT_EQ covers both and a mismatch
  // prints the text that came back.
  auto tx = v.sign(intent, prefix, p, now);
  return tx ? "" : std::string(tx.error().text());
}

// The same for sign_for_simulate. A case run through both helpers shows that the two entry points
// refuse the same input.
std::string sim_outcome(const Vault& v, const Intent& intent, const SimParams& p, std::uint64_t now = kNow,
                        std::string_view prefix = "morv") {
  auto tx = v.sign_for_simulate(intent, prefix, p, now);
  return tx ? "" : std::string(tx.error().text());
}

TEST(CosmosSign, addresses_of_the_standard_messages_are_checked_as_bech32) {
  const std::string good = address("morv");
  std::string bad_checksum = good;
  // Both "q" and "p" belong to the bech32 alphabet, so the changed text can only fail on its
  // checksum and not on a foreign character.
  bad_checksum.back() = bad_checksum.back() == 'q' ? 'p' : 'q';
  std::string mixed_data = good;
  // The search starts at 5, just past "morv1", so the raised letter is in the data part. Raising
  // one in the prefix would prove nothing, because prefix case is ignored.
  const std::size_t letter = mixed_data.find_first_of("abcdefghijklmnopqrstuvwxyz", 5);
  mixed_data[letter] = static_cast<char>(mixed_data[letter] - 'a' + 'A');
  std::string upper_first = good;
  upper_first[0] = 'M';                                     // upper-case alphabet, lower-case data
  const std::string lower_first = "mORV" + good.substr(4);  // prefix case is ignored
  struct Case {
    std::string to;
    bool signs;
  } cases[] = {
      {good, true},
      {upper(good), true},
      {lower_first, true},
      {address("x9", 0xab, 255), true},  // any letter-and-digit prefix, 255 bytes
      {address("morvvaloper"), true},
      {bad_checksum, false},
      {mixed_data, false},
      {upper_first, false},
      {" " + good, false},
      {good + "\n", false},
      {"", false},
      {"morv", false},
      {"morv1", false},
      {good.substr(0, 7) + "b" + good.substr(8), false},  // "b" is outside the alphabet
      {"morv" + good.substr(5), false},                   // no separator
  };
  const Vault v = key_vault();
  // Each text is tried in four places: send recipient, delegation validator, claim list and fee
  // granter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string want = c.signs ? "" : std::string(kTxBuild);
    EXPECT_EQ(outcome(v, send_to(c.to), params()), want);
    EXPECT_EQ(outcome(v, {Intent::Delegate{c.to, "umorv", 1}}, params()), want);
    // The tested address stands second, behind a good one, so checking just the first validator of
    // a claim would not pass.
    EXPECT_EQ(outcome(v, {Intent::Claim{{address("morvvaloper"), c.to}}}, params()), want);
    ChainParams granted = params();
    granted.fee_granter = c.to;  // an empty granter is no granter
    // The empty text is the one case where the places differ: as a recipient it is refused, as a
    // granter it counts as absent and the transaction signs.
    EXPECT_EQ(outcome(v, send_to(good), granted), c.to.empty() ? "" : want);
  }
}

TEST(CosmosSign, empty_or_absent_granter_means_none_and_other_texts_are_not_addresses) {
  const Vault v = key_vault();
  ChainParams p = params();
  // Absent and empty must end the same way: sign_transaction skips the address check for both and
  // leaves the fee's granter empty.
  p.fee_granter = std::nullopt;
  EXPECT_EQ(outcome(v, send_to(address("morv")), p), "");
  p.fee_granter = "";
  EXPECT_EQ(outcome(v, send_to(address("morv")), p), "");
  // Receivers and the texts of the maker's messages are not checked as addresses.
  EXPECT_EQ(outcome(v, {Intent::IbcTransfer{"", "not an address", "umorv", 1, kNow + 1}}, params()), "");
  EXPECT_EQ(outcome(v, {Intent::IcaWithdrawReward{"p", "c", "not bech32", "nor this", "d"}}, params()), "");
}

TEST(CosmosSign, denominations_are_letters_digits_and_slashes) {
  struct Case {
    std::string denom;
    bool valid;
  } cases[] = {
      {"umorv", true},    {"ibc/27394FB092D2ECCD", true},
      {"Gold9", true},    {"", true},
      {"u.morv", false},  {"u_morv", false},
      {"u-morv", false},  {"factory:x", false},
      {"u morv", false},  {" umorv", false},
      {"umorv\t", false}, {"\xc3\xa9", false},
  };
  const Vault v = key_vault();
  // The empty denomination passes everywhere except in an IBC transfer, which is why the last
  // expectation of the loop has its own condition.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.denom);
    const std::string want = c.valid ? "" : std::string(kTxBuild);
    EXPECT_EQ(outcome(v, send_to(address("morv"), c.denom), params()), want);
    EXPECT_EQ(outcome(v, {Intent::Delegate{address("morvvaloper"), c.denom, 1}}, params()), want);
    ChainParams p = params();
    p.fee_denom = c.denom;
    // A claim of no validators carries neither an address nor a denomination, so only fee_denom
    // can cause the refusal.
    EXPECT_EQ(outcome(v, {Intent::Claim{{}}}, p), want);
    SimParams s = sim_params();
    s.fee_denom = c.denom;
    EXPECT_EQ(sim_outcome(v, {Intent::Claim{{}}}, s), want);
    // An IBC transfer needs a denomination.
    EXPECT_EQ(outcome(v, ibc(c.denom, 1, kNow + 1), params()),
              c.valid && !c.denom.empty() ? "" : std::string(kTxBuild));
  }
}

// The accepted window is now < timeout <= now + one hour, with both edges tested to the
// nanosecond, in signing and in simulation.
TEST(CosmosSign, ibc_transfer_must_time_out_within_the_next_hour_and_move_something) {
  const Vault v = key_vault();
  // With now at kMax - 5 and the time-out at kMax, the transfer waits 5 ns and must sign. Adding
  // an hour to that clock would wrap to a small number, so a check built on the plain sum would
  // wrongly refuse it.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t now, timeout;
    u128 amount;
    bool signs;
  } cases[] = {
      {kNow, kNow + 1, 1, true},
      {kNow, kNow + kHour, 1, true},
      {kNow, kNow + kHour + 1, 1, false},
      {kNow, kNow, 1, false},
      {kNow, kNow - 1, 1, false},
      {kNow, 0, 1, false},
      {kNow, kNow + 1, 0, false},
      {0, 1, 1, true},            // a clock before the epoch reads 0
      {kMax - 5, kMax, 1, true},  // the window may reach past the largest time
      {kMax, kMax, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.now) + " " + std::to_string(c.timeout));
    const std::string want = c.signs ? "" : std::string(kTxBuild);
    EXPECT_EQ(outcome(v, ibc("umorv", c.amount, c.timeout), params(), c.now), want);
    EXPECT_EQ(sim_outcome(v, ibc("umorv", c.amount, c.timeout), sim_params(), c.now), want);
  }
}

TEST(CosmosSign, the_makers_messages_need_their_fields) {
  using W = Intent::IcaWithdrawReward;
  using J = Intent::VenueJoin;
  using H = Intent::IcaSendHome;
  using S = Intent::UserSwap;
  using Y = Intent::ClaimYield;
  // For withdraw, join, send home and swap, a row that signs comes first and the rows after it
  // empty or zero one required field each. The signing rows also show what may be missing: the
  // last text of a join and the last number of a swap. A claim-yield list may be empty, but one
  // blank entry refuses the whole message, even beside a good one.
  struct Case {
    const char* what;
    Intent intent;
    bool signs;
  } cases[] = {
      {"withdraw", {W{"p", "c", "h", "v", "d"}}, true},
      {"withdraw without port", {W{"", "c", "h", "v", "d"}}, false},
      {"withdraw without channel", {W{"p", "", "h", "v", "d"}}, false},
      {"withdraw without host", {W{"p", "c", "", "v", "d"}}, false},
      {"withdraw without validator", {W{"p", "c", "h", "", "d"}}, false},
      {"withdraw without denom", {W{"p", "c", "h", "v", ""}}, false},
      {"join", {J{"c", "s", 1, "d", "1", ""}}, true},
      {"join without channel", {J{"", "s", 1, "d", "1", "1"}}, false},
      {"join without sender", {J{"c", "", 1, "d", "1", "1"}}, false},
      {"join of pool 0", {J{"c", "s", 0, "d", "1", "1"}}, false},
      {"join without denom", {J{"c", "s", 1, "", "1", "1"}}, false},
      {"join without amount", {J{"c", "s", 1, "d", "", "1"}}, false},
      {"send home", {H{"p", "c", "h", "d", 1}}, true},
      {"send home without port", {H{"", "c", "h", "d", 1}}, false},
      {"send home without channel", {H{"p", "", "h", "d", 1}}, false},
      {"send home without host", {H{"p", "c", "", "d", 1}}, false},
      {"send home without denom", {H{"p", "c", "h", "", 1}}, false},
      {"send home of nothing", {H{"p", "c", "h", "d", 0}}, false},
      {"swap", {S{1, "USDC", "r", 0}}, true},
      {"swap of nothing", {S{0, "USDC", "r", 5}}, false},
      {"swap without asset", {S{1, "", "r", 5}}, false},
      {"swap without recipient", {S{1, "USDC", "", 5}}, false},
      {"claim yield", {Y{{" umorv ", "x"}}}, true},
      {"claim yield of nothing", {Y{{}}}, true},
      {"claim yield of a blank denom", {Y{{"umorv", "   "}}}, false},
      {"claim yield of an empty denom", {Y{{""}}}, false},
      {"claim yield of a wide space", {Y{{"\xe3\x80\x80\t"}}}, false},
  };
  const Vault v = key_vault();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(v, c.intent, params()), c.signs ? "" : std::string(kTxBuild));
  }
}

TEST(CosmosSign, chain_id_is_1_to_50_letters_digits_dots_underscores_and_dashes) {
  struct Case {
    std::string chain_id;
    bool valid;
  } cases[] = {
      {"morv_test.1-a", true},
      {std::string(50, 'c'), true},
      {"", false},
      {std::string(51, 'c'), false},
      {"morv 1", false},
      {"morv/1", false},
      {"m\xc3\xb6rv", false},
  };
  // The limit counts bytes, and a non-ASCII letter fails because its bytes lie outside the
  // accepted ranges.
  const Vault v = key_vault();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain_id);
    const std::string want = c.valid ? "" : std::string(kTxBuild);
    // Recipient and fee are good here, so the chain id alone decides. Both entry points reach the
    // same check in assemble_and_sign.
    ChainParams p = params();
    p.chain_id = c.chain_id;
    EXPECT_EQ(outcome(v, send_to(address("morv")), p), want);
    SimParams s = sim_params();
    s.chain_id = c.chain_id;
    EXPECT_EQ(sim_outcome(v, send_to(address("morv")), s), want);
  }
}

TEST(CosmosSign, key_then_prefix_then_fields_decide_the_error) {
  // The calls below carry several faults at once; the text that comes back shows which step ran
  // first. A refused field and a refused chain id share one text, so their order cannot be seen
  // here.
  const Intent refused = send_to("not an address");
  ChainParams bad = params();
  bad.chain_id = "";
  // The key comes first: an imported key has no account 1.
  EXPECT_EQ(outcome(key_vault(1), refused, bad, kNow, "Morv"), kKeyDerivation);
  EXPECT_EQ(sim_outcome(key_vault(1), refused, sim_params(), kNow, "Morv"), kKeyDerivation);
  // Then the signer's address: the prefix must be lower-case letters and digits.
  for (std::string_view prefix : {"Morv", "", "mo-rv", "morv "}) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(outcome(key_vault(), refused, bad, kNow, prefix), kAddressEncoding);
    // A seed does have an account 4, so the key step passes and the prefix is what fails.
    EXPECT_EQ(sim_outcome(seed_vault(4), refused, sim_params(), kNow, prefix), kAddressEncoding);
  }
  EXPECT_EQ(outcome(key_vault(), refused, bad), kTxBuild);
  // Digits are allowed in the prefix, and the recipient's prefix need not be the signer's.
  EXPECT_EQ(outcome(key_vault(), send_to(address("morv")), params(), kNow, "cosmos2"), "");
}

TEST(CosmosSign, signing_is_deterministic_and_ibc_bytes_do_not_depend_on_the_clock) {
  const Vault v = seed_vault(1);
  const Intent claim{Intent::Claim{{address("morvvaloper", 1), address("morvvaloper", 2)}}};
  auto a = v.sign(claim, "morv", params(), kNow);
  // A claim has no time-out, so another clock must not change a byte; the nonce comes from key and
  // digest and adds no randomness.
  auto b = v.sign(claim, "morv", params(), kNow + 99);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);

  // One fixed time-out seen from both ends of the window: at kNow it is the full hour ahead, at
  // kNow + kHour - 1 a single nanosecond. Both sign, and the bytes hold only the time-out.
  const Intent transfer = ibc("umorv", 7, kNow + kHour);
  auto early = v.sign(transfer, "morv", params(), kNow);
  auto late = v.sign(transfer, "morv", params(), kNow + kHour - 1);
  ASSERT_TRUE(early && late);
  EXPECT_EQ(*early, *late);

  // Another account, another signature.
  auto other = seed_vault(2).sign(claim, "morv", params(), kNow);
  ASSERT_TRUE(other.has_value());
  // The public key is part of AuthInfo, so the bytes differ there as well as in the signature.
  EXPECT_NE(*other, *a);
}

TEST(CosmosSign, the_kept_key_follows_the_active_account_and_the_move) {
  // A vault keeps the active account's key between signatures: each answer
  // must still be what a fresh vault of that account signs.
  const Intent send = send_to(address("morv"));
  // A new vault has no earlier signature to keep a key from, which makes it the reference.
  const auto fresh = [&](std::uint32_t index) { return *seed_vault(index).sign(send, "morv", params(), kNow); };
  Vault v = seed_vault(1);
  // Going back to 1 after 2 would expose a key left over from account 2.
  for (std::uint32_t index : {1U, 2U, 1U, 7U}) {
    SCOPED_TRACE(index);
    // The field is set directly, with no call that could drop the kept key, so the vault has to
    // notice the change at its next use.
    v.active_index = index;
    auto tx = v.sign(send, "morv", params(), kNow);
    ASSERT_TRUE(tx.has_value());
    EXPECT_EQ(*tx, fresh(index));
    EXPECT_EQ(*v.address("morv"), *seed_vault(index).address("morv"));
  }
  // The move must carry the active index along with the secret: account 7 was the last one
  // selected.
  Vault moved = std::move(v);
  EXPECT_EQ(*moved.sign(send, "morv", params(), kNow), fresh(7));

  Vault key = key_vault();
  // Signing once first gives the vault a key to keep. If it were reused without looking at the
  // index, account 1 would sign instead of failing.
  const auto first = key.sign(send, "morv", params(), kNow);
  ASSERT_TRUE(first.has_value());
  key.active_index = 1;
  EXPECT_EQ(outcome(key, send, params()), kKeyDerivation);
  key.active_index = 0;
  // A failed derivation must leave the vault usable: back at account 0 it signs the same bytes as
  // before.
  EXPECT_EQ(*key.sign(send, "morv", params(), kNow), *first);
}

}  // namespace
}  // namespace vault
