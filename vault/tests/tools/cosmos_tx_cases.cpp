// Signs a table of Cosmos transactions with Vault::sign and
// Vault::sign_for_simulate and prints one JSON line per case: the vault's key
// (private key or phrase and account), the intent in the form the interface
// sends, the chain parameters, the clock, and the TxRaw bytes in Base64. The
// Node check in ui/tests/native decodes those bytes with its own protobuf
// types and verifies them against everything else on the line.
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "abandon_seed.h"
#include "cosmos_test_support.h"
#include "vault/encoding.h"
#include "vault/vault.h"

namespace {

using nlohmann::json;
using vault::cosmos::ChainParams;
using vault::cosmos::Intent;
using vault::cosmos::SimParams;
using vault::cosmos::testing::address;
using vault::cosmos::testing::upper;
using vault::encoding::u128;

// 64 hex digits, so it fills exactly the 32 bytes that secret_of reserves. The same text goes out
// with the case, which lets the reader derive the public key for itself.
constexpr const char* kPrivateKeyHex = "1f3e6f7d29463171ece0fd7c7463b86b6f02414cc7dc3987f5dc625ce4e49286";
// A fixed clock in nanoseconds since the Unix epoch, handed to both signing calls and printed with
// the case. The IBC time-outs below are offsets from it, so changing it moves them along.
constexpr std::uint64_t kNow = 1'700'000'000'123'456'789ULL;
constexpr std::uint64_t kHour = 3'600'000'000'000ULL;
// All 128 bits set, 2^128-1, a number of 39 digits.
constexpr u128 kMaxU128 = ~u128{0};
constexpr const char* kIbcDenom = "ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2";

// Numbers travel as decimal text because a reader that parses JSON numbers as doubles, as
// JavaScript does, loses digits above 2^53. Narrower integers widen to u128 on the way in, so one
// helper serves amounts, sequences and clocks alike.
std::string dec(u128 v) { return vault::encoding::decimal(v); }

// The intent as the interface writes it: "kind" and text fields.
json intent_json(const Intent& intent) {
  // One overload per intent form. std::visit needs a match for each alternative of the variant, so
  // a new form without an overload here stops the build instead of vanishing from the output. The
  // kinds and field names are what the reader looks up, so they must change on both sides
  // together.
  struct Writer {
    json operator()(const Intent::Send& s) const {
      // nlohmann::json turns a braced list into an object only when each element is a pair that
      // starts with a string; otherwise it becomes an array.
      return {{"kind", "send"}, {"to", s.to}, {"denom", s.denom}, {"amount", dec(s.amount)}};
    }
    json operator()(const Intent::Delegate& d) const {
      return {{"kind", "delegate"}, {"validator", d.validator}, {"denom", d.denom}, {"amount", dec(d.amount)}};
    }
    // The list becomes a JSON array, and an empty one is written as [] rather than left out.
    json operator()(const Intent::Claim& c) const { return {{"kind", "claim"}, {"validators", c.validators}}; }
    json operator()(const Intent::IbcTransfer& t) const {
      return {{"kind", "ibctransfer"},   {"source_channel", t.source_channel},
              {"receiver", t.receiver},  {"denom", t.denom},
              {"amount", dec(t.amount)}, {"timeout_timestamp", dec(t.timeout_timestamp)}};
    }
    json operator()(const Intent::IcaWithdrawReward& w) const {
      return {{"kind", "icawithdrawreward"}, {"controller_port", w.controller_port},
              {"channel_id", w.channel_id},  {"host_account", w.host_account},
              {"validator", w.validator},    {"denom", w.denom}};
    }
    // The pool id is a number and goes through dec. The two amounts are text already and are
    // passed on untouched, so an empty minimum stays "" and does not turn into "0".
    json operator()(const Intent::VenueJoin& j) const {
      return {{"kind", "venuejoin"},
              {"channel_id", j.channel_id},
              {"sender_ica", j.sender_ica},
              {"pool_id", dec(j.pool_id)},
              {"token_in_denom", j.token_in_denom},
              {"token_in_amount", j.token_in_amount},
              {"share_out_min_amount", j.share_out_min_amount}};
    }
    json operator()(const Intent::IcaSendHome& h) const {
      return {{"kind", "icasendhome"},      {"controller_port", h.controller_port},
              {"channel_id", h.channel_id}, {"host_account", h.host_account},
              {"denom", h.denom},           {"gross_amount", dec(h.gross_amount)}};
    }
    json operator()(const Intent::UserSwap& s) const {
      return {{"kind", "userswap"},
              {"source_amount", dec(s.source_amount)},
              {"target_asset", s.target_asset},
              {"recipient", s.recipient},
              {"min_output", dec(s.min_output)}};
    }
    json operator()(const Intent::ClaimYield& c) const { return {{"kind", "claimyield"}, {"denoms", c.denoms}}; }
  };
  return std::visit(Writer{}, intent.value);
}

// The defaults describe the usual row: imported key, index 0, the morv prefix, a real signature. A
// row in cases() overwrites only what it varies.
struct Case {
  std::string name;
  bool seed_vault = false;  // else the imported private key
  std::uint32_t index = 0;
  std::string prefix = "morv";
  Intent intent;
  ChainParams params;
  bool simulate = false;
};

// The fee granter is not named here; rows that want one set it themselves, and main prints null
// when there is none.
ChainParams base_params() {
  return {.chain_id = "morv-mainnet-1",
          .account_number = 4821,
          .sequence = 17,
          .fee_denom = "umorv",
          .fee_amount = 6250,
          .gas_limit = 250000,
          .memo = "paid from the wallet"};
}

std::vector<Case> cases() {
  const std::string peer = address("morv", 0x11);
  const std::string val1 = address("morvvaloper", 0x21);
  const std::string val2 = address("morvvaloper", 0x22);
  const std::string val3 = address("morvvaloper", 0x23);
  std::vector<Case> out;
  // Appends a row with its own copy of the base parameters and returns a reference into the
  // vector. The next add may reallocate the vector and leave that reference dangling, which is why
  // each edited row finishes its changes inside its own block.
  auto add = [&](std::string name, Intent::Value v) -> Case& {
    Case& c = out.emplace_back();
    c.name = std::move(name);
    c.intent.value = std::move(v);
    c.params = base_params();
    return c;
  };

  add("send", Intent::Send{peer, "umorv", 1'500'000});
  add("send with an upper-case address and the largest amount", Intent::Send{upper(peer), kIbcDenom, kMaxU128});
  {
    Case& c = add("send with a fee granter and a zero fee", Intent::Send{peer, "umorv", 1});
    c.params.fee_amount = 0;
    c.params.fee_granter = address("morv", 0x31);
  }
  {
    // Protobuf's proto3 encoding leaves out scalar fields that hold their default value, so this
    // row shows whether zeros and empty texts are treated that way.
    Case& c =
        add("send with every default: zero amount, empty denom, account 0, sequence 0, "
            "no memo, no gas, empty granter",
            Intent::Send{peer, "", 0});
    c.params.account_number = 0;
    c.params.sequence = 0;
    c.params.memo.clear();
    c.params.gas_limit = 0;
    // Set but empty, which is not the same as absent: main prints "" here and null for a row
    // without a granter.
    c.params.fee_granter = "";
  }
  {
    // Recipient prefix, signer prefix, chain id and fee denom move to the other chain together;
    // the account number 4821 and sequence 17 stay from the base.
    Case& c =
        add("send from a seed vault, account 2, another prefix", Intent::Send{address("cosmos", 0x12), "uatom", 42});
    c.seed_vault = true;
    c.index = 2;
    c.prefix = "cosmos";
    c.params.chain_id = "cosmoshub-4";
    c.params.fee_denom = "uatom";
  }
  add("delegate", Intent::Delegate{val1, "umorv", 25'000'000});
  add("claim from three validators", Intent::Claim{{val1, upper(val2), val3}});
  add("claim with an empty list", Intent::Claim{{}});
  // The spaces around the middle denom are deliberate input. The JSON carries them unchanged, so
  // the reader sees the same text the vault was given.
  add("claimyield", Intent::ClaimYield{{"umorv", " ibc/ABC ", "uusdc"}});
  add("claimyield with an empty list", Intent::ClaimYield{{}});
  // The time-out is 1700003600123456789, exactly one hour after the fixed clock.
  add("ibctransfer at the end of the time-out window",
      Intent::IbcTransfer{"channel-7", "noble1receiverofthetransfer", "umorv", 900, kNow + kHour});
  // The near end of the window: one nanosecond after the clock, paired with the largest amount.
  add("ibctransfer with an empty receiver", Intent::IbcTransfer{"channel-0", "", "ibc/ABC123", kMaxU128, kNow + 1});
  add("userswap", Intent::UserSwap{123'456'789, "USDC", "0x52908400098527886E0F7030069857D2E4169EE7", 120'000'000});
  add("userswap without a minimum output", Intent::UserSwap{5, "GOLD", "recipient-text", 0});
  add("icawithdrawreward",
      Intent::IcaWithdrawReward{"icacontroller-liquid", "channel-3", "host1account", "hostvaloper1x", "uhost"});
  add("icasendhome",
      Intent::IcaSendHome{"icacontroller-liquid", "channel-3", "host1account", "uhost", ~std::uint64_t{0}});
  // The token amount has 150 digits, far more than u128 can hold, which only a text field allows.
  // At that size a protobuf length no longer fits one byte: 150 is written as 0x96 0x01.
  add("venuejoin without a minimum share",
      Intent::VenueJoin{"channel-9", "venue1senderica", ~std::uint64_t{0}, "ibc/POOLDENOM", std::string(150, '7'), ""});
  add("venuejoin", Intent::VenueJoin{"channel-9", "venue1senderica", 1, "umorv", "1000", "998"});
  {
    // The row still carries the full base parameters, but main takes only chain id, account
    // number, sequence and fee denom from them when simulating.
    Case& c = add("simulate a delegation", Intent::Delegate{val1, "umorv", 10});
    c.simulate = true;
  }
  {
    Case& c = add("simulate a claim from a seed vault", Intent::Claim{{val1, val2}});
    c.simulate = true;
    c.seed_vault = true;
    c.index = 1;
  }
  return out;
}

vault::SecretBytes secret_of(const Case& c) {
  if (c.seed_vault) return vault::testing::abandon_seed();
  vault::SecretBytes key(32);
  // A failure here means the constant above is malformed, so the program aborts instead of signing
  // with a half-filled key.
  if (!vault::encoding::hex_decode_into(kPrivateKeyHex, {key.data(), key.size()})) std::abort();
  return key;
}

}  // namespace

// Each case gets a fresh vault, so nothing carries over between rows. The first refusal names its
// case on stderr and ends with status 1; lines printed before it stay on stdout, so a consumer has
// to check the exit status as well as the lines.
int main() {
  for (const Case& c : cases()) {
    vault::Vault v(secret_of(c), c.index, std::nullopt, std::nullopt);
    json line;
    line["name"] = c.name;
    if (c.seed_vault) {
      // The reader receives the phrase and the account index, not the derived key, and so has to
      // repeat the derivation.
      line["vault"] = {{"phrase", vault::testing::kAbandonPhrase}, {"index", c.index}};
    } else {
      line["vault"] = {{"private_key", kPrivateKeyHex}};
    }
    line["prefix"] = c.prefix;
    line["intent"] = intent_json(c.intent);
    line["now_unix_ns"] = dec(kNow);
    const ChainParams& p = c.params;
    // The empty vector is only a starting value; both branches replace it before the result is
    // tested.
    vault::VaultResult<std::vector<std::uint8_t>> tx = std::vector<std::uint8_t>{};
    if (c.simulate) {
      // Filled by position, so the order must follow the fields of SimParams. The line then has
      // "simulate" in place of "params", which tells the reader which signing call produced the
      // bytes.
      SimParams s{p.chain_id, p.account_number, p.sequence, p.fee_denom};
      line["simulate"] = {{"chain_id", s.chain_id},
                          {"account_number", dec(s.account_number)},
                          {"sequence", dec(s.sequence)},
                          {"fee_denom", s.fee_denom}};
      tx = v.sign_for_simulate(c.intent, c.prefix, s, kNow);
    } else {
      line["params"] = {{"chain_id", p.chain_id},
                        {"account_number", dec(p.account_number)},
                        {"sequence", dec(p.sequence)},
                        {"fee_denom", p.fee_denom},
                        {"fee_amount", dec(p.fee_amount)},
                        {"gas_limit", dec(p.gas_limit)},
                        {"memo", p.memo},
                        {"fee_granter", p.fee_granter ? json(*p.fee_granter) : json(nullptr)}};
      tx = v.sign(c.intent, c.prefix, p, kNow);
    }
    if (!tx) {
      std::cerr << c.name << ": " << tx.error().text() << "\n";
      return 1;
    }
    line["tx"] = vault::encoding::base64_encode(*tx);
    // dump() without an indent escapes line breaks inside texts, so each case stays on one line.
    std::cout << line.dump() << "\n";
  }
  return 0;
}
