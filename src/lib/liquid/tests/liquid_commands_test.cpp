// The liquid intent commands end to end: the real dispatcher and command
// table, a wallet held from the test phrase, and a loopback intake service
// under the liquid host that checks every request the way the real one
// would: the wallet signature verified with OpenSSL's own secp256k1 code
// (not the signing library) from the public key and the exact payload, the
// key matching the liquid address, and the body bytes as sent.
#include <gtest/gtest.h>
#include <morv/hosts.h>
#include <morv/validators.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "lib/liquid/intake.h"
#include "lib/liquid/intent.h"
#include "support/command_harness.h"
#include "vault/bech32.h"
#include "vault/canonical_json.h"
#include "vault/hash.h"

namespace morv::test {
namespace {

using namespace std::chrono_literals;
using vault::canonical_json::legacy_locale_value_root;
using vault::canonical_json::stable_value_root;

constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// The phrase's first account under the liquid prefix (the same id as its
// well-known cosmos1 address).
const std::string kAddress = "liquid19rl4cm2hmr8afy4kldpxz3fka4jguq0azrmqyv";
const std::string kLiquidHost(hosts::liquid_host);
constexpr std::string_view kViewOnly = "view-only on this device - machine identity is uncertain";

struct Kind {
  const char* command;
  const char* path;
  const char* domain;
  const char* env;
  const char* fixture;  // member of intents.json; "" for the withdraw request
};
const Kind kBond{"liquid_submit_bond_intent", "/rest/native-yield/bond-intents", "liquid/native-yield-bond-intent/v1",
                 "WALLET_LIQUID_BOND_INTENT_URL", "bond"};
const Kind kLp{"liquid_submit_lp_intent", "/rest/venue/lp-intents", "liquid/venue-lp-intent/v1",
               "WALLET_LIQUID_LP_INTENT_URL", "lp"};
const Kind kWithdraw{"liquid_submit_withdraw_request", "/rest/native-yield/withdraw-requests",
                     "liquid/native-yield-withdraw-request/v1", "WALLET_LIQUID_WITHDRAW_REQUEST_URL", ""};

const Json& fixtures() {
  static const Json j = [] {
    std::ifstream in(std::string(MORV_TEST_FIXTURES) + "/liquid/intents.json", std::ios::binary);
    return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  }();
  return j;
}
Json intent_of(const Kind& k) { return fixtures()[k.fixture]; }

// Sets an environment variable for one test; the old state comes back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// --- the independent check of a signed request ---------------------------

std::vector<std::uint8_t> base64_decode_openssl(const std::string& text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  const int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t pad = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// True when the 64-byte r || s verifies for SHA-256 of `message` under the
// 33-byte compressed secp256k1 key, by OpenSSL's EC code alone.
bool openssl_verifies(const std::vector<std::uint8_t>& pub, const std::vector<std::uint8_t>& rs,
                      std::string_view message) {
  if (pub.size() != 33 || rs.size() != 64) return false;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("secp256k1"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<std::uint8_t*>(pub.data()), pub.size()),
      OSSL_PARAM_construct_end()};
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  const bool have_key =
      kctx && EVP_PKEY_fromdata_init(kctx) == 1 && EVP_PKEY_fromdata(kctx, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(kctx);
  if (!have_key) return false;
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(rs.data(), 32, nullptr), BN_bin2bn(rs.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int der_len = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  const bool ok = der_len > 0 && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                  EVP_DigestVerify(md, der, static_cast<std::size_t>(der_len),
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(md);
  OPENSSL_free(der);
  EVP_PKEY_free(key);
  return ok;
}

// Why the intake would refuse `body` for `domain`, or "" when it holds.
std::string intake_refusal(const std::string& body, const std::string& domain) {
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("wallet_signature")) return "no wallet_signature";
  const auto& ws = j["wallet_signature"];
  for (const char* k : {"domain", "liquid_wallet_address", "payload", "signature", "pubkey"})
    if (!ws.contains(k) || !ws[k].is_string()) return std::string("wallet_signature lacks ") + k;
  const std::string payload = ws["payload"], address = ws["liquid_wallet_address"];
  if (ws["domain"] != domain) return "wrong domain";
  if (payload.rfind(domain + "|" + address + "|", 0) != 0) return "payload does not start with domain|address|";
  const std::string sig_text = ws["signature"], pub_text = ws["pubkey"];
  if (sig_text.size() != 88 || sig_text.substr(86) != "==") return "signature is not 88 Base64 characters";
  if (pub_text.size() != 44 || pub_text.find('=') != std::string::npos) return "pubkey is not 44 Base64 characters";
  const auto pub = base64_decode_openssl(pub_text);
  if (!openssl_verifies(pub, base64_decode_openssl(sig_text), payload)) return "signature does not verify";
  const auto id = vault::hash160(pub);
  const auto decoded = vault::bech32::decode(address);
  if (!decoded || decoded->prefix != "liquid" || decoded->data != std::vector<std::uint8_t>(id.begin(), id.end()))
    return "pubkey is not the key of the address";
  return "";
}

// An intake that accepts every request whose signature holds and refuses the rest.
Step checking_intake(const std::string& domain) {
  return Step::from([domain](const RecordedRequest& r) {
    const std::string why = intake_refusal(r.body, domain);
    if (!why.empty()) return Step::json(401, nlohmann::json{{"error", "intake: " + why}}.dump());
    return Step::json(200, R"({"status":"accepted","duplicate":false,"receipt_id":"rcpt-7",)"
                           R"("receipt_root":"f00d","reason_tag":"recorded","extra":[1,2]})");
  });
}

// The wallet_signature member of a body, written as the wallet writes it.
std::string signature_text(const nlohmann::json& ws) {
  return R"({"domain":")" + ws["domain"].get<std::string>() + R"(","liquid_wallet_address":")" +
         ws["liquid_wallet_address"].get<std::string>() + R"(","payload":")" + ws["payload"].get<std::string>() +
         R"(","pubkey":")" + ws["pubkey"].get<std::string>() + R"(","signature":")" +
         ws["signature"].get<std::string>() + R"("})";
}

// Recomputes both stable roots after a change to the intent.
void reroot(Json& intent) {
  intent["packetRoot"] = stable_value_root(intent["message"]["packet"]);
  intent["messageRoot"] = stable_value_root(intent["message"]);
}

Json req(const Json& intent) { return {{"req", {{"intent", intent}}}}; }
Json withdraw_req(std::string_view host_id, std::string_view account) {
  return {{"req", {{"host_id", host_id}, {"host_account", account}}}};
}

struct Wallet {
  TempRoot root;
  MockService intake{{kLiquidHost}};
  CommandRunner w{root.data(), {&intake}};
  Wallet() { w.unlock_phrase(kPhrase); }
};

// --- submissions that succeed --------------------------------------------

TEST(LiquidCommands, an_intent_is_signed_for_the_liquid_address_and_posted_as_its_canonical_body) {
  for (const Kind* k : {&kBond, &kLp}) {
    SCOPED_TRACE(k->command);
    Wallet s;
    s.intake.on("POST", k->path, {checking_intake(k->domain)});
    const Json intent = intent_of(*k);
    const Answer a = s.w.call(k->command, req(intent));
    ASSERT_TRUE(a.ok) << a.payload;
    // The receipt's members in their fixed order; the roots are the intent's.
    EXPECT_EQ(a.payload, R"({"accepted":true,"duplicate":false,"receipt_id":"rcpt-7","receipt_root":"f00d",)"
                         R"("message_root":")" +
                             intent["messageRoot"].get<std::string>() + R"(","packet_root":")" +
                             intent["packetRoot"].get<std::string>() + R"(","raw_log":"recorded"})");

    const auto sent = s.intake.requests_to(k->path);
    ASSERT_EQ(sent.size(), 1u);
    const auto& r = sent[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(r.header("X-API-Key"));
    EXPECT_FALSE(r.header("Authorization"));
    const auto ws = nlohmann::json::parse(r.body)["wallet_signature"];
    EXPECT_EQ(ws["payload"], std::string(k->domain) + "|" + kAddress + "|" + intent["messageRoot"].get<std::string>() +
                                 "|" + intent["createdAt"].get<std::string>());
    EXPECT_EQ(ws["liquid_wallet_address"], kAddress);
    // Byte for byte: the intent in the interface encoder's canonical text,
    // then the signature, members in byte order.
    EXPECT_EQ(r.body, R"({"intent":)" + fixtures()[std::string(k->fixture) + "_canonical"].get<std::string>() +
                          R"(,"wallet_signature":)" + signature_text(ws) + "}");
    EXPECT_EQ(s.w.client().deadlines(), (std::vector<std::optional<std::chrono::milliseconds>>{20'000ms}));
  }
}

TEST(LiquidCommands, a_withdraw_request_is_built_from_the_trimmed_host_and_account_and_the_clock) {
  Wallet s;
  s.intake.on("POST", kWithdraw.path, {checking_intake(kWithdraw.domain)});
  const std::string account = "celestia1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnq4h5e";
  // Given as the record's array form.
  const Answer a = s.w.call(kWithdraw.command, {{"req", {" celestia\t", "  " + account + " "}}});
  ASSERT_TRUE(a.ok) << a.payload;
  EXPECT_EQ(a.payload, R"({"accepted":true,"duplicate":false,"receipt_id":"rcpt-7","receipt_root":"f00d",)"
                       R"("liquid_wallet":")" +
                           kAddress + R"(","host_account":")" + account + R"(","raw_log":"recorded"})");
  const auto sent = s.intake.requests_to(kWithdraw.path);
  ASSERT_EQ(sent.size(), 1u);
  const auto ws = nlohmann::json::parse(sent[0].body)["wallet_signature"];
  const std::string created_at = std::to_string(s.w.clock().unix_seconds());
  EXPECT_EQ(ws["payload"], std::string(kWithdraw.domain) + "|" + kAddress + "|celestia|" + account + "|" + created_at);
  EXPECT_EQ(sent[0].body,
            R"({"request":{"boundary":{"claims_amount":false,"claims_bridge_custody":false,"claims_core_worth":false,)"
            R"("claims_settlement_truth":false,"claims_yield_guarantee":false,"direct_core_route":false,)"
            R"("moves_value_by_itself":false,"mutates_liquid_balance":false},"created_at":)" +
                created_at + R"(,"host_account":")" + account + R"(","host_id":"celestia","liquid_wallet":")" +
                kAddress +
                R"(","reason_tag":"liquid_native_yield_private_withdraw_request_intake"},"wallet_signature":)" +
                signature_text(ws) + "}");
}

TEST(LiquidCommands, a_bond_intent_with_both_roots_in_the_legacy_form_is_accepted) {
  Wallet s;
  s.intake.on("POST", kBond.path, {checking_intake(kBond.domain)});
  Json intent = intent_of(kBond);
  const std::string packet_root = legacy_locale_value_root(intent["message"]["packet"]);
  const std::string message_root = legacy_locale_value_root(intent["message"]);
  ASSERT_NE(packet_root, intent["packetRoot"].get<std::string>());
  intent["packetRoot"] = packet_root;
  intent["messageRoot"] = message_root;
  const Json receipt = s.w.value(kBond.command, req(intent));
  EXPECT_EQ(receipt["accepted"], true) << receipt;
  EXPECT_EQ(receipt["packet_root"], packet_root);
  EXPECT_EQ(receipt["message_root"], message_root);
}

TEST(LiquidCommands, the_signature_covers_the_trimmed_texts_while_the_body_carries_the_intent_as_received) {
  Wallet s;
  s.intake.on("POST", kBond.path, {checking_intake(kBond.domain)});
  Json intent = intent_of(kBond);
  const std::string root = intent["messageRoot"];
  intent["messageRoot"] = root + " ";
  intent["createdAt"] =
      "\xe2\x80\x83"
      "2024-05-01T12:00:00.000Z\n";  // em space, line feed
  const Json receipt = s.w.value(kBond.command, req(intent));
  EXPECT_EQ(receipt["message_root"], root) << receipt;
  const auto body = nlohmann::ordered_json::parse(s.intake.requests()[0].body);
  EXPECT_EQ(body["wallet_signature"]["payload"],
            std::string(kBond.domain) + "|" + kAddress + "|" + root + "|2024-05-01T12:00:00.000Z");
  EXPECT_EQ(body["intent"]["messageRoot"], root + " ");
  EXPECT_EQ(body["intent"]["createdAt"], intent["createdAt"]);
}

TEST(LiquidCommands, the_wallet_lock_is_released_before_the_request_goes_out) {
  Wallet s;
  s.intake.on("POST", kBond.path, {checking_intake(kBond.domain).held()});
  auto pending = s.w.start(kBond.command, req(intent_of(kBond)));
  ASSERT_TRUE(s.intake.wait_for_requests(1));
  // With the request in flight, the wallet lock is free: another thread
  // takes it at once, and the wallet can even be locked.
  auto probe = std::async(std::launch::async,
                          [&] { return s.w.state().with_vault([](vault::Vault* v) { return v != nullptr; }); });
  ASSERT_EQ(probe.wait_for(CommandRunner::kAnswerLimit), std::future_status::ready);
  EXPECT_TRUE(probe.get());
  EXPECT_EQ(s.w.value("vault_lock"), nullptr);
  s.intake.open_gate();
  const Answer a = s.w.wait(pending);
  EXPECT_TRUE(a.ok) << a.payload;
  EXPECT_EQ(nlohmann::json::parse(a.payload)["accepted"], true);
}

// --- refusals before anything is sent ------------------------------------

struct Mutation {
  const char* name;
  const Kind* kind;
  std::function<void(Json&)> change;
  bool reroot;  // recompute the stable roots after the change
  std::string text;
};

Json& packet(Json& i) { return i["message"]["packet"]; }
Json& boundary(Json& i) { return i["message"]["boundary"]; }
std::function<void(Json&)> set_packet(const char* key, Json v) {
  return [key, v](Json& i) { packet(i)[key] = v; };
}
std::function<void(Json&)> drop_packet(const char* key) {
  return [key](Json& i) { packet(i).erase(key); };
}
Json parsed(const char* text) { return Json::parse(text); }

TEST(LiquidCommands, every_check_of_an_intent_fails_with_its_own_text_and_nothing_is_sent) {
  const std::string other = "liquid1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnzs23v9";
  const std::string validator(validators::for_chain("cosmoshub-4"));
  const std::vector<Mutation> cases = {
      {"not an object", &kBond, [](Json& i) { i = Json::array({i}); }, false, "intent must be an object"},
      {"createdAt a number", &kBond, [](Json& i) { i["createdAt"] = 1714564800; }, false, "createdAt required"},
      {"createdAt blank", &kBond, [](Json& i) { i["createdAt"] = " \t"; }, false, "createdAt required"},
      {"packetRoot missing", &kBond, [](Json& i) { i.erase("packetRoot"); }, false, "packetRoot required"},
      {"messageRoot of 63", &kBond, [](Json& i) { i["messageRoot"] = std::string(63, 'a'); }, false,
       "packetRoot and messageRoot must be sha256 hex"},
      {"packetRoot of 65", &kLp, [](Json& i) { i["packetRoot"] = std::string(65, 'a'); }, false,
       "packetRoot and messageRoot must be sha256 hex"},
      {"message missing", &kBond, [](Json& i) { i.erase("message"); }, false, "message required"},
      {"message a list", &kBond, [](Json& i) { i["message"] = Json::array(); }, false, "message must be an object"},
      {"type of the other kind", &kLp,
       [](Json& i) { i["message"]["type"] = "liquid.native_yield.v1.RecordBondIntentICAPacket"; }, true,
       "type mismatch"},
      // Before any root is computed: the roots no longer match either.
      {"another wallet's authority", &kBond, [other](Json& i) { i["message"]["authority"] = other; }, false,
       "authority mismatch"},
      {"packet missing", &kBond, [](Json& i) { i["message"].erase("packet"); }, false, "packet required"},
      {"boundary a text", &kBond, [](Json& i) { boundary(i) = "none"; }, false, "boundary must be an object"},
      {"upper-case root", &kBond,
       [](Json& i) {
         std::string r = i["messageRoot"];
         for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         i["messageRoot"] = r;
       },
       false, "messageRoot mismatch"},
      {"only the packet root differs", &kBond, [](Json& i) { i["packetRoot"] = std::string(64, '0'); }, false,
       "messageRoot mismatch"},
      {"legacy packet root with stable message root", &kBond,
       [](Json& i) { i["packetRoot"] = legacy_locale_value_root(packet(i)); }, false, "messageRoot mismatch"},
      {"stable packet root with legacy message root", &kBond,
       [](Json& i) { i["messageRoot"] = legacy_locale_value_root(i["message"]); }, false, "messageRoot mismatch"},
      {"LP with both legacy roots", &kLp,
       [](Json& i) {
         i["packetRoot"] = legacy_locale_value_root(packet(i));
         i["messageRoot"] = legacy_locale_value_root(i["message"]);
       },
       false, "messageRoot mismatch"},
      {"a field changed after the roots", &kBond, set_packet("BondUnits", 1250001), false, "messageRoot mismatch"},
      {"LiquidWalletAddress of another wallet", &kBond, set_packet("LiquidWalletAddress", other), true,
       "LiquidWalletAddress mismatch"},
      {"PacketID missing", &kBond, drop_packet("PacketID"), true, "PacketID required"},
      {"Owner blank", &kLp, set_packet("Owner", ""), true, "Owner required"},
      {"HostID with a capital", &kBond, set_packet("HostID", "Cosmoshub-4"), true,
       "HostID Cosmoshub-4 is not a supported bond host"},
      {"HostID not a bond host", &kBond, set_packet("HostID", " akashnet-2 "), true,
       "HostID akashnet-2 is not a supported bond host"},
      {"LiquidAtomDenom of another host", &kBond, set_packet("LiquidAtomDenom", "uosmo"), true,
       "LiquidAtomDenom mismatch"},
      {"HandshakeGasDenom of another host", &kBond, set_packet("HandshakeGasDenom", "utia"), true,
       "HandshakeGasDenom mismatch"},
      {"BondUnits zero", &kBond, set_packet("BondUnits", 0), true, "BondUnits must be positive"},
      {"BondUnits negative", &kLp, set_packet("BondUnits", -5), true, "BondUnits must be positive"},
      {"BondUnits a text", &kBond, set_packet("BondUnits", "100"), true, "BondUnits must be an integer"},
      {"BondUnits a double", &kBond, set_packet("BondUnits", parsed("100.0")), true, "BondUnits must be an integer"},
      {"BondUnits above i64", &kBond, set_packet("BondUnits", parsed("9223372036854775808")), true,
       "BondUnits must be an integer"},
      {"HandshakeGasUnits missing", &kBond, drop_packet("HandshakeGasUnits"), true, "HandshakeGasUnits required"},
      {"GasEscrowReceiptID missing", &kBond, drop_packet("GasEscrowReceiptID"), true, "GasEscrowReceiptID required"},
      {"TimerActivationReceiptID null", &kLp, set_packet("TimerActivationReceiptID", nullptr), true,
       "TimerActivationReceiptID required"},
      {"port of another wallet", &kBond, set_packet("ICAControllerPortID", "icacontroller-" + other), true,
       "ICAControllerPortID mismatch"},
      {"connection with a capital", &kBond, set_packet("ICAConnectionID", "Connection-1"), true,
       "ICAConnectionID must be a connection id"},
      {"derivation of another host", &kBond, set_packet("WalletDerivationID", kAddress + "/osmosis-1/0"), true,
       "WalletDerivationID mismatch"},
      {"account id without the index", &kLp, set_packet("InterchainAccountID", "ica-" + kAddress + "-cosmoshub-4"),
       true, "InterchainAccountID mismatch"},
      {"validator of another host", &kBond,
       set_packet("ValidatorAddress", std::string(validators::for_chain("osmosis-1"))), true,
       "ValidatorAddress mismatch"},
      {"validator missing", &kBond, drop_packet("ValidatorAddress"), true, "ValidatorAddress required"},
      {"timer as a double", &kBond, set_packet("TimerDurationHours", parsed("24.0")), true,
       "TimerDurationHours must be an integer"},
      {"timer of 25 hours", &kLp, set_packet("TimerDurationHours", 25), true, "TimerDurationHours must be 24"},
      {"reason of the other kind", &kBond, set_packet("ReasonTag", "venue_lp_bond_intent_addtopoolnoswap"), true,
       "ReasonTag mismatch"},
      {"flag as a text", &kBond, set_packet("GasFromBondingIntent", "true"), true, "GasFromBondingIntent must be true"},
      {"flag missing", &kLp, drop_packet("GasFromBondingIntent"), true, "GasFromBondingIntent required"},
      {"renewal off", &kBond, set_packet("RenewalRequired", false), true, "RenewalRequired must be true"},
      {"a false claim made true", &kBond, set_packet("DirectCoreRoute", true), true, "DirectCoreRoute must be false"},
      {"boundary claim made", &kBond, [](Json& i) { boundary(i)["claims_core_worth"] = true; }, true,
       "claims_core_worth must be false"},
      {"boundary claim missing", &kLp, [](Json& i) { boundary(i).erase("direct_core_route"); }, true,
       "direct_core_route required"},
      {"LP without AddToPoolNoSwap", &kLp, set_packet("AddToPoolNoSwap", false), true, "AddToPoolNoSwap must be true"},
      {"LP naming a validator, even null", &kLp, set_packet("ValidatorAddress", nullptr), true,
       "an LP intent must not name a ValidatorAddress (addtopoolnoswap only joins the pool)"},
      {"LP naming the bond validator", &kLp, set_packet("ValidatorAddress", validator), true,
       "an LP intent must not name a ValidatorAddress (addtopoolnoswap only joins the pool)"},
      {"LP without venue", &kLp, drop_packet("VenueID"), true, "VenueID required"},
      {"LP gas denom apart from the asset", &kLp, set_packet("AssetDenom", "uaxl"), true, "HandshakeGasDenom mismatch"},
      {"LP asset without a route", &kLp,
       [](Json& i) {
         packet(i)["AssetDenom"] = "uaxl";
         packet(i)["HandshakeGasDenom"] = "uaxl";
       },
       true, "AssetDenom uaxl is not LP-enabled"},
      {"LP route of another asset", &kLp, set_packet("CoreForwardRouteID", "lava-lp-route"), true,
       "CoreForwardRouteID mismatch"},
      {"LP without source chain", &kLp, drop_packet("SourceChain"), true, "SourceChain required"},
      {"LP without ingress chain", &kLp, set_packet("IngressChain", 7), true, "IngressChain required"},
  };
  Wallet s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json intent = intent_of(*c.kind);
    c.change(intent);
    if (c.reroot) reroot(intent);
    EXPECT_EQ(s.w.error(c.kind->command, req(intent)), c.text);
  }
  EXPECT_TRUE(s.intake.requests().empty());
}

TEST(LiquidCommands, texts_that_only_need_trimming_and_free_fields_pass) {
  struct Pass {
    const char* name;
    const Kind* kind;
    std::function<void(Json&)> change;
  };
  const std::vector<Pass> cases = {
      {"HostID with spaces, derived ids from the trimmed host", &kBond,
       [](Json& i) {
         packet(i)["HostID"] = " cosmoshub-4 ";
         packet(i)["PacketID"] = "\tpkt ";
       }},
      {"a bare connection- prefix", &kBond, set_packet("ICAConnectionID", "connection-")},
      {"LP on a host outside the bond table", &kLp,
       [](Json& i) {
         packet(i)["HostID"] = "osmosis-1";
         packet(i)["WalletDerivationID"] = kAddress + "/osmosis-1/0";
         packet(i)["InterchainAccountID"] = "ica-" + kAddress + "-osmosis-1-0";
       }},
      {"LP on another routed asset", &kLp,
       [](Json& i) {
         packet(i)["AssetDenom"] = "ulava";
         packet(i)["HandshakeGasDenom"] = "ulava";
         packet(i)["CoreForwardRouteID"] = "lava-lp-route";
       }},
      {"keys the checks do not know, anywhere", &kBond,
       [](Json& i) {
         packet(i)["Memo"] = Json::array({1, parsed("2.5"), "x"});
         i["message"]["extra"] = {{"Z", 1}, {"a", 2}};
         boundary(i)["claims_nothing"] = true;
         i["note"] = "outside the roots";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wallet s;
    s.intake.on("POST", c.kind->path, {checking_intake(c.kind->domain)});
    Json intent = intent_of(*c.kind);
    c.change(intent);
    reroot(intent);
    const Json receipt = s.w.value(c.kind->command, req(intent));
    EXPECT_EQ(receipt["accepted"], true) << receipt;
    ASSERT_EQ(s.intake.requests().size(), 1u);
    // The body holds the intent with every member, in canonical form.
    EXPECT_EQ(nlohmann::json::parse(s.intake.requests()[0].body)["intent"], nlohmann::json::parse(intent.dump()));
  }
}

TEST(LiquidCommands, the_device_then_the_endpoint_then_the_lock_then_the_intent_decide_the_refusal) {
  Wallet s;
  Json bad = intent_of(kBond);
  bad["message"]["authority"] = "someone else";
  // Locked, with an invalid intent: the lock speaks first.
  ASSERT_EQ(s.w.value("vault_lock"), nullptr);
  EXPECT_EQ(s.w.error(kBond.command, req(bad)), "vault is locked");
  {
    // An unapproved endpoint comes before the lock.
    ScopedEnv env(kBond.env, "https://elsewhere.morv.example/rest/native-yield/bond-intents");
    EXPECT_EQ(s.w.error(kBond.command, req(bad)), "refusing to submit Liquid bond intent to an unapproved endpoint");
  }
  // An expired unlock counts as locked.
  s.w.unlock_phrase(kPhrase);
  s.w.clock().advance(301s);
  EXPECT_EQ(s.w.error(kLp.command, req(intent_of(kLp))), "vault is locked");
  EXPECT_TRUE(s.intake.requests().empty());
}

TEST(LiquidCommands, a_view_only_device_is_refused_before_anything_else) {
  TempRoot root;
  MockService intake({kLiquidHost});
  CommandRunner w(root.data(), {&intake});
  ASSERT_EQ(w.value("vault_import", {{"mnemonic", kPhrase}, {"password", "pw"}}), nullptr);
  ASSERT_EQ(w.value("vault_unlock", {{"password", "pw"}}), nullptr);
  root.set_machine("ffffffffffffffffffffffffffffffff\n");
  ScopedEnv env(kBond.env, "https://elsewhere.morv.example/");
  EXPECT_EQ(w.error(kBond.command, req(intent_of(kBond))), kViewOnly);
  EXPECT_EQ(w.error(kLp.command, req(Json::array())), kViewOnly);
  EXPECT_EQ(w.error(kWithdraw.command, withdraw_req("osmosis-1", "x")), kViewOnly);
  EXPECT_TRUE(intake.requests().empty());
}

TEST(LiquidCommands, a_withdraw_request_checks_its_host_before_the_endpoint_and_the_lock) {
  Wallet s;
  ASSERT_EQ(s.w.value("vault_lock"), nullptr);
  ScopedEnv env(kWithdraw.env, "https://elsewhere.morv.example/");
  EXPECT_EQ(s.w.error(kWithdraw.command, withdraw_req(" osmosis-1 ", "osmo1abc")),
            "osmosis-1 does not support the withdraw-yield latch");
  EXPECT_EQ(s.w.error(kWithdraw.command, withdraw_req("Celestia", "celestia1abc")),
            "Celestia does not support the withdraw-yield latch");
  EXPECT_EQ(s.w.error(kWithdraw.command, withdraw_req("celestia", " cosmos1abc ")),
            "host account must be a celestia (celestia1\xe2\x80\xa6) interchain account");
  EXPECT_EQ(s.w.error(kWithdraw.command, withdraw_req("cosmoshub-4", "celestia1abc")),
            "host account must be a cosmoshub-4 (cosmos1\xe2\x80\xa6) interchain account");
  EXPECT_EQ(s.w.error(kWithdraw.command, withdraw_req("cosmoshub-4", " cosmos1abc")),
            "refusing to submit a Liquid withdraw request to an unapproved endpoint");
  ::unsetenv(kWithdraw.env);
  EXPECT_EQ(s.w.error(kWithdraw.command, withdraw_req("cosmoshub-4", " cosmos1abc")), "vault is locked");
  EXPECT_TRUE(s.intake.requests().empty());
}

// --- endpoints -------------------------------------------------------------

TEST(LiquidIntake, only_the_liquid_host_over_https_or_a_loopback_port_over_http_is_approved) {
  const std::string h = kLiquidHost;
  const struct {
    std::string url;
    bool approved;
  } cases[] = {
      {"https://" + h + "/rest/native-yield/bond-intents", true},
      {"https://" + h + ":8443/other/path?x=1#f", true},
      {"https://" + h, true},
      {"http://localhost:8080/rest/venue/lp-intents", true},
      {"http://127.0.0.1:9/x", true},
      {"https://elsewhere.morv.example/", false},
      {"https://" + h + ".evil.example/", false},
      {"https://evil.example/" + h, false},
      {"https://evil.example/?q=" + h, false},
      {"https://evil.example#@" + h + "/", false},  // written host after "@" matches, the parsed host does not
      {"https://evil.example?@" + h + "/", false},  // the same through a query
      {"https://" + h + "@evil.example/", false},
      {"https://user@" + h + "/", false},  // user information is never sent anywhere
      {"https://" + h + "?x=1", false},    // the written host runs up to the first "/"
      {"https://LIQUID.morv.example/", false},
      {"https://" + h + "./", false},
      {"HTTPS://" + h + "/", false},
      {"ftp://" + h + "/", false},
      {"http://" + h + "/", false},
      {"http://127.0.0.1/", false},
      {"http://127.0.0.1", false},
      {"http://localhost/x", false},
      {"http://localhost:8080@evil.example/", false},
      {"http://localhost:80.evil.example/", false},
      {"http://127.0.0.1.evil.example:80/", false},
      {"http://[::1]:8080/", false},
      {"https://", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto url = liquid::approved_intake_url(c.url);
    EXPECT_EQ(url.has_value(), c.approved);
    // The approved URL is the one parsed from the text, to be sent as is.
    if (url) {
      EXPECT_TRUE(url->host() == h || is_loopback_host(*url));
    }
  }
}

TEST(LiquidIntake, an_override_is_used_trimmed_and_a_blank_or_unreadable_one_falls_back_to_the_default) {
  const std::string fallback = "https://" + kLiquidHost + "/rest/venue/lp-intents";
  const struct {
    const char* value;
    std::string url;
  } cases[] = {
      {nullptr, fallback},
      {"", fallback},
      {" \t\n", fallback},
      {"\xe3\x80\x80", fallback},
      {"https://x.example/\xff", fallback},
      {" https://elsewhere.morv.example/x\xe2\x80\x83", "https://elsewhere.morv.example/x"},
  };
  for (const auto& c : cases) {
    ScopedEnv env(kLp.env, c.value);
    EXPECT_EQ(liquid::intake_url(liquid::kLpIntake), c.url) << (c.value ? c.value : "(unset)");
  }
  EXPECT_EQ(liquid::intake_url(liquid::kBondIntake), "https://" + kLiquidHost + "/rest/native-yield/bond-intents");
  EXPECT_EQ(liquid::intake_url(liquid::kWithdrawIntake),
            "https://" + kLiquidHost + "/rest/native-yield/withdraw-requests");
}

TEST(LiquidCommands, an_override_on_another_port_of_the_liquid_host_receives_the_request) {
  Wallet s;
  s.intake.on("POST", "/staging/bonds", {checking_intake(kBond.domain)});
  ScopedEnv env(kBond.env, ("  https://" + kLiquidHost + ":8443/staging/bonds?v=2  ").c_str());
  const Json receipt = s.w.value(kBond.command, req(intent_of(kBond)));
  EXPECT_EQ(receipt["accepted"], true) << receipt;
  ASSERT_EQ(s.intake.requests().size(), 1u);
  EXPECT_EQ(s.intake.requests()[0].target, "/staging/bonds?v=2");
}

// --- replies -------------------------------------------------------------

TEST(LiquidCommands, the_reply_decides_the_receipt_or_the_error) {
  const struct {
    const char* name;
    Step reply;
    std::string answer;  // the receipt's first four members and raw_log, or the error
    bool ok;
  } cases[] = {
      {"another status text",
       Step::json(202,
                  R"({"status":"queued","duplicate":true,"receipt_id":"r1","receipt_root":"x","reason_tag":"later"})"),
       R"(false,true,"r1","x","later")", true},
      {"an empty object", Step::json(200, "{}"), R"(false,false,"","","")", true},
      {"members of other kinds count as absent",
       Step::json(200,
                  R"({"status":["accepted"],"duplicate":"true","receipt_id":5,"receipt_root":null,"reason_tag":{}})"),
       R"(false,false,"","","")", true},
      {"a reply that is not an object", Step::json(200, "[1]"), R"(false,false,"","","")", true},
      {"raw_log is the reason tag, not the status",
       Step::json(200, R"({"status":"accepted","reason_tag":"dup-check"})"), R"(true,false,"","","dup-check")", true},
      {"a conflict with only a message", Step::json(409, R"({"message":"already recorded"})"), "already recorded",
       false},
      {"an error text before the message", Step::json(400, R"({"error":"bad root","message":"m"})"), "bad root", false},
      {"an error that is a number", Step::json(400, R"({"error":5,"message":"m"})"), "m", false},
      {"a server error without a text", Step::json(500, "{}"), "Liquid intake rejected the bond intent", false},
      {"an empty error before the message", Step::json(400, R"({"error":"","message":"m"})"), "m", false},
      {"empty texts only", Step::json(400, R"({"error":"","message":""})"), "Liquid intake rejected the bond intent",
       false},
      {"a redirect is no success", Step::json(302, R"({"status":"accepted"})"),
       "Liquid intake rejected the bond intent", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wallet s;
    s.intake.on("POST", kBond.path, {c.reply});
    const Answer a = s.w.call(kBond.command, req(intent_of(kBond)));
    ASSERT_EQ(a.ok, c.ok) << a.payload;
    if (!c.ok) {
      EXPECT_EQ(a.payload, c.answer);
      continue;
    }
    const auto r = nlohmann::json::parse(a.payload);
    EXPECT_EQ(
        nlohmann::json::array({r["accepted"], r["duplicate"], r["receipt_id"], r["receipt_root"], r["raw_log"]}).dump(),
        "[" + c.answer + "]");
  }
}

TEST(LiquidCommands, each_kind_names_itself_when_the_intake_fails) {
  const struct {
    const Kind* kind;
    const char* rejected;
    const char* bad_response;
    const char* request_failed;
  } kinds[] = {
      {&kBond, "Liquid intake rejected the bond intent",
       "bad Liquid intake response: ", "Liquid intake request failed: "},
      {&kLp, "Liquid intake rejected the LP intent",
       "bad Liquid LP intake response: ", "Liquid LP intake request failed: "},
      {&kWithdraw, "Liquid intake rejected the withdraw request",
       "bad Liquid intake response: ", "Liquid intake request failed: "},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind->command);
    Wallet s;
    s.intake.on("POST", k.kind->path,
                {Step::json(503, "{}"), Step::text(503, "Service Unavailable"), Step::json(200, "{\"status\":"),
                 Step::close(), Step::stall()});
    const Json args = k.kind == &kWithdraw ? withdraw_req("celestia", "celestia1abc") : req(intent_of(*k.kind));
    auto starts_with = [](const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; };
    EXPECT_EQ(s.w.error(k.kind->command, args), k.rejected);
    // A body that is not JSON, whatever the status.
    const std::string not_json = s.w.error(k.kind->command, args);
    EXPECT_TRUE(starts_with(not_json, k.bad_response)) << not_json;
    const std::string cut = s.w.error(k.kind->command, args);
    EXPECT_TRUE(starts_with(cut, k.bad_response)) << cut;
    // No reply at all, then none before the deadline (only the stalled
    // request has its deadline shortened, to two seconds: time for it to
    // reach the mock on a loaded machine).
    const std::string closed = s.w.error(k.kind->command, args);
    EXPECT_TRUE(starts_with(closed, k.request_failed)) << closed;
    s.w.client().cap_deadlines(2000ms);
    const std::string stalled = s.w.error(k.kind->command, args);
    EXPECT_TRUE(starts_with(stalled, k.request_failed)) << stalled;
    EXPECT_GT(stalled.size(), std::string(k.request_failed).size());
    EXPECT_EQ(s.w.client().errors().back(), HttpError::timeout);
    // One attempt each, every one asking for the whole 20 seconds. The
    // stalled request may still be on its way into the mock when the client
    // gives up: wait until the mock has it.
    ASSERT_TRUE(s.intake.wait_for_requests(5));
    EXPECT_EQ(s.intake.requests().size(), 5u);
    EXPECT_EQ(s.w.client().deadlines(), (std::vector<std::optional<std::chrono::milliseconds>>(5, 20'000ms)));
  }
}

}  // namespace
}  // namespace morv::test
