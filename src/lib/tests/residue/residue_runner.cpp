// Runs one command scenario through the real dispatcher under the free
// probe (free_probe.c, preloaded) and reports every freed heap block that
// still held a secret of the scenario: a marker password, phrase, key or
// token in UTF-8, UTF-16 or UTF-32 form, the raw key or seed bytes, or any
// run of twelve BIP-39 words joined by single spaces (how a phrase the
// program made itself is recognised). The runner's own copies of argument
// texts and answers are wiped before they are freed, so every block found is
// the program's. The program's transport runs with the zeroing allocators
// the wallet installs at start-up; the mock services a scenario talks to run
// in a child process, so their copies of a token are not counted.
//
// Usage: residue_runner <scenario> [plain]. With "plain" the transport keeps
// its own allocators (to show that the probe sees what they leave). Prints "freed block ..." lines and a last
// line "blocks N"; exits 0 when every answer was the expected one.
#include <dlfcn.h>
#include <morv/hosts.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/core/wiping_memory.h"
#include "support/mock_eth_node.h"
#include "support/mock_service.h"
#include "vault/accounts.h"
#include "vault/bech32.h"
#include "vault/bip39.h"
#include "vault/encoding.h"
#include "vault/hash.h"
#include "vault_commands_harness.h"

namespace {

using vault_commands_test::Answer;
using vault_commands_test::Instance;
using vault_commands_test::TempRoot;

// --- what is looked for (set up before the hook is installed) --------------

struct Marker {
  char name[48];
  unsigned char bytes[512];
  std::size_t len;
};
Marker g_markers[48];
std::size_t g_marker_count = 0;

void add_bytes(const char* name, const void* p, std::size_t n) {
  if (g_marker_count == std::size(g_markers) || n == 0 || n > sizeof g_markers[0].bytes) std::abort();
  Marker& m = g_markers[g_marker_count++];
  std::snprintf(m.name, sizeof m.name, "%s", name);
  std::memcpy(m.bytes, p, n);
  m.len = n;
}

// Code points of a UTF-8 text the runner wrote itself (always well formed).
std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x3F >> (n - 1));
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// The text in UTF-8, UTF-16LE and UTF-32LE.
void add_text(const std::string& name, std::string_view text) {
  add_bytes(name.c_str(), text.data(), text.size());
  std::vector<unsigned char> u16, u32;
  for (char32_t cp : code_points(text)) {
    auto put16 = [&](unsigned v) {
      u16.push_back(static_cast<unsigned char>(v & 0xFF));
      u16.push_back(static_cast<unsigned char>(v >> 8));
    };
    if (cp >= 0x10000) {
      put16(0xD800 + ((cp - 0x10000) >> 10));
      put16(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put16(cp);
    }
    for (int k = 0; k < 4; ++k) u32.push_back(static_cast<unsigned char>(cp >> (8 * k)));
  }
  add_bytes((name + " (UTF-16)").c_str(), u16.data(), u16.size());
  add_bytes((name + " (UTF-32)").c_str(), u32.data(), u32.size());
}

// --- the hook -------------------------------------------------------------------

constexpr std::size_t kPhraseWords = 12;

// Longest run of list words joined by single spaces, reading the block as
// UTF-8 (stride 1), UTF-16LE (2) or UTF-32LE (4) at every alignment.
std::size_t longest_phrase_run(const unsigned char* p, std::size_t n) {
  std::size_t best = 0;
  for (std::size_t stride : {1u, 2u, 4u}) {
    for (std::size_t off = 0; off < stride; ++off) {
      std::size_t run = 0;
      char word[9];
      std::size_t len = 0;
      bool too_long = false;
      auto end_word = [&](bool continues) {
        const bool good = len > 0 && !too_long && vault::bip39::word_index({word, len}) >= 0;
        run = good ? run + 1 : 0;
        if (run > best) best = run;
        if (!continues) run = 0;
        len = 0;
        too_long = false;
      };
      for (std::size_t i = off; i + stride <= n; i += stride) {
        bool plain = true;
        for (std::size_t k = 1; k < stride; ++k) plain = plain && p[i + k] == 0;
        const unsigned char c = plain ? p[i] : 0xFF;
        if (c >= 'a' && c <= 'z') {
          if (len < 8)
            word[len++] = static_cast<char>(c);
          else
            too_long = true;
        } else if (len > 0) {
          end_word(c == ' ');
        } else {
          run = 0;
        }
      }
      if (len > 0) end_word(false);
    }
  }
  return best;
}

struct Hit {
  std::size_t size;
  std::uint64_t markers;  // bit i: g_markers[i]
  bool phrase;            // a run of kPhraseWords list words
};
Hit g_hits[512];
std::atomic<std::size_t> g_hit_count{0};

void on_free(const void* block, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(block);
  Hit h{size, 0, false};
  for (std::size_t i = 0; i < g_marker_count; ++i)
    if (::memmem(p, size, g_markers[i].bytes, g_markers[i].len) != nullptr) h.markers |= std::uint64_t{1} << i;
  h.phrase = longest_phrase_run(p, size) >= kPhraseWords;
  if (h.markers == 0 && !h.phrase) return;
  const std::size_t at = g_hit_count.fetch_add(1);
  if (at < std::size(g_hits)) g_hits[at] = h;
}

using SetHook = void (*)(void (*)(const void*, std::size_t));
SetHook g_set_hook = nullptr;

void report() {
  const std::size_t n = std::min(g_hit_count.load(), std::size(g_hits));
  for (std::size_t i = 0; i < n; ++i) {
    std::printf("freed block of %zu bytes holds:", g_hits[i].size);
    const char* sep = " ";
    for (std::size_t m = 0; m < g_marker_count; ++m) {
      if ((g_hits[i].markers >> m & 1) == 0) continue;
      std::printf("%s%s", sep, g_markers[m].name);
      sep = ", ";
    }
    if (g_hits[i].phrase) std::printf("%sa run of %zu phrase words", sep, kPhraseWords);
    std::printf("\n");
  }
  std::printf("blocks %zu\n", g_hit_count.load());
}

// --- calls ------------------------------------------------------------------------

int g_unexpected = 0;

void wipe(std::string& s) {
  vault::secure_wipe(s.data(), s.capacity());
  s.clear();
}

// Sends the concatenated `pieces` as the argument text of `name` and checks
// the answer: `ok` and, unless null, `check` on the payload. Both texts are
// wiped before they are freed.
void call(Instance& w, const char* name, std::initializer_list<std::string_view> pieces, bool ok,
          const std::function<bool(std::string_view)>& check = nullptr) {
  std::size_t len = 0;
  for (std::string_view p : pieces) len += p.size();
  std::string args;
  args.reserve(len);
  for (std::string_view p : pieces) args.append(p);
  const auto pending = w.start_raw(name, args);
  Answer a = w.wait(pending);
  if (a.ok != ok || (check && !check(a.payload))) {
    ++g_unexpected;
    // An error text never carries a secret; a result may (a new phrase).
    std::fprintf(stderr, "unexpected answer of %s (%s)\n", name, a.ok ? "ok" : a.payload.c_str());
  }
  wipe(args);
  wipe(a.payload);
  wipe(pending->payload);
}

bool is(std::string_view payload, std::string_view want) { return payload == want; }

// The marker secrets. The phrase is the standard test vector of 16 bytes 0x7f.
const std::string kPhrase = "legal winner thank year wave sausage worth useful legal winner thank yellow";
// The same phrase as a user might paste it: a full-width first letter and
// ideographic spaces (NFKD makes both plain), framed by no-break spaces.
const std::string kWidePhrase =
    "\u00A0\uFF4Cegal\u3000winner\u3000thank\u3000year\u3000wave\u3000sausage\u3000worth\u3000useful"
    "\u3000legal\u3000winner\u3000thank\u3000yellow\u00A0";
const std::string kPassword = "pw-Q7xK2mZ9vL4nR8tB-long";
const std::string kShortPassword = "Hq3#vZ9p";
const std::string kWrongPassword = "wr0ng-Kp8s";
const std::string kKeyHex = "4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318";
const std::string kKeyHexUpper = "4C0883A69102937D6231471B5DBB6204FE5129617082792AE468D01A3F362318";

void add_seed_marker() {
  auto seed = vault::bip39::seed_from_phrase(kPhrase, "");
  if (!seed) std::abort();
  add_bytes("seed", seed->data(), seed->size());
}

void add_key_markers() {
  add_text("key", kKeyHex);
  add_text("key (upper case)", kKeyHexUpper);
  std::uint8_t raw[32];
  if (!vault::encoding::hex_decode_into(kKeyHex, raw)) std::abort();
  add_bytes("raw key", raw, sizeof raw);
}

void import_phrase_vault(Instance& w, const std::string& password) {
  call(w, "vault_import", {R"({"mnemonic":")", kPhrase, R"(","password":")", password, R"("})"}, true,
       [](auto p) { return is(p, "null"); });
}

// A vault sealed under kPassword; the markers of the calls that open it.
void phrase_vault_and_passwords(Instance& w) {
  import_phrase_vault(w, kPassword);
  add_text("password", kPassword);
  add_text("wrong password", kWrongPassword);
  add_seed_marker();
}

// --- services in a child process ---------------------------------------------

using morv::test::MockEthNode;
using morv::test::MockService;
using morv::test::RecordedRequest;
using morv::test::Step;

// What a scenario's services are built from, in the child.
struct Services {
  std::vector<std::unique_ptr<MockService>> plain;
  std::vector<std::unique_ptr<MockEthNode>> eth;
  MockService& service(std::vector<std::string> hosts) {
    return *plain.emplace_back(std::make_unique<MockService>(std::move(hosts)));
  }
  MockEthNode& eth_node(std::vector<std::string> hosts) {
    return *eth.emplace_back(std::make_unique<MockEthNode>(std::move(hosts)));
  }
};

// Forks a child that builds the services with `serve` and answers until the
// parent goes; returns the routes to them. Called before any thread starts.
struct Child {
  pid_t pid = -1;
  int hold = -1;  // closing it ends the child
};

Child start_services(const std::function<void(Services&)>& serve, morv::test::LoopbackClient::Routes& routes) {
  int up[2], down[2];
  if (::pipe(up) != 0 || ::pipe(down) != 0) std::abort();
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    ::close(up[0]);
    ::close(down[1]);
    Services s;
    serve(s);
    std::string text;
    auto add = [&](const MockService& m) {
      for (const auto& h : m.hosts()) text += h + " " + std::to_string(m.port()) + "\n";
    };
    for (const auto& m : s.plain) add(*m);
    for (const auto& n : s.eth) add(n->service());
    text += "end\n";
    if (::write(up[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(1);
    ::close(up[1]);
    char c;
    while (::read(down[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  std::string text;
  char buf[512];
  while (!text.ends_with("end\n")) {
    const ssize_t n = ::read(up[0], buf, sizeof buf);
    if (n <= 0) std::abort();
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(up[0]);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line == "end") break;
    const std::size_t sp = line.find(' ');
    routes.emplace_back(line.substr(0, sp), static_cast<unsigned>(std::stoul(line.substr(sp + 1))));
  }
  return {pid, down[1]};
}

void stop_services(Child& c) {
  if (c.pid < 0) return;
  ::close(c.hold);
  int status = 0;
  ::waitpid(c.pid, &status, 0);
}

// Each scenario: services (in the child; none when null), set-up (not
// watched), then `watched` runs with the hook in place until the instance is
// gone.
struct Scenario {
  const char* name;
  std::function<void(Instance&)> setup;
  std::function<void(Instance&)> watched;
  std::function<void(Services&)> serve = nullptr;
};

// --- the network scenarios -----------------------------------------------------

using Json = nlohmann::ordered_json;
namespace enc = vault::encoding;

// The session token the session service hands out, and the relay token.
const std::string kSessionToken = "sess-Zq81vXk2Lm93PwR7tYc4";
const std::string kNodeHost(morv::hosts::core_host);
const std::string kRpcHost(morv::hosts::zidad_host);
const std::string kSessionHost(morv::hosts::eth_rpc_host);
const std::string kLiquidHost(morv::hosts::liquid_host);
const std::string kRest = "https://" + kNodeHost;
const std::string kRpc = "https://" + kRpcHost + ":26657";

std::string made_up_address(std::string_view prefix, std::uint8_t fill) {
  return *vault::bech32::encode(prefix, std::vector<std::uint8_t>(20, fill));
}

Step session_reply() { return Step::json(200, R"({"token":")" + kSessionToken + R"(","expires_unix":"+4000000000"})"); }

bool has_token(const RecordedRequest& r) { return r.header("X-API-Key") == kSessionToken; }

// The transaction hash of Base64 transaction bytes, as the chain writes it.
std::string tx_hash_of_b64(const std::string& b64) {
  const auto raw = enc::base64_decode(b64);
  if (!raw) return "";
  std::string hex = enc::hex_encode(vault::sha256(*raw));
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// A chain node on REST and RPC that accepts every broadcast carrying the
// session token (and refuses one without it), finds every polled hash in a
// block, and answers simulations.
Step chain_node() {
  return Step::from([](const RecordedRequest& r) {
    const std::string path(morv::test::target_path(r.target));
    if (r.method == "POST" && path.ends_with("/simulate"))
      return Step::json(200, R"({"gas_info":{"gas_wanted":"0","gas_used":"81234"},"result":{}})");
    if (r.method == "POST" && path.ends_with("/txs")) {
      if (!has_token(r)) return Step::json(401, R"({"error":"no session"})");
      const auto body = nlohmann::json::parse(r.body);
      const std::string hash = tx_hash_of_b64(body.at("tx_bytes").get<std::string>());
      return Step::json(200, Json{{"tx_response", {{"txhash", hash}, {"code", 0}, {"raw_log", ""}}}}.dump());
    }
    if (r.method == "GET" && path.find("/txs/") != std::string::npos) {
      const std::string hash = path.substr(path.rfind('/') + 1);
      return Step::json(200, Json{{"tx_response", {{"txhash", hash}, {"code", 0}, {"raw_log", "in block"}}}}.dump());
    }
    if (r.method == "POST" && path == "/") {
      if (!has_token(r)) return Step::json(401, R"({"error":"no session"})");
      const auto body = nlohmann::json::parse(r.body);
      const std::string hash = tx_hash_of_b64(body.at("params").at("tx").get<std::string>());
      return Step::json(
          200, Json{{"jsonrpc", "2.0"}, {"id", body.at("id")}, {"result", {{"code", 0}, {"hash", hash}, {"log", ""}}}}
                   .dump());
    }
    if (r.method == "GET" && path == "/tx") {
      const std::string q = r.target.substr(r.target.find("hash=") + 5);
      const std::string hash = q.starts_with("0x") ? q.substr(2) : q;
      return Step::json(
          200,
          Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", {{"hash", hash}, {"tx_result", {{"code", 0}, {"log", ""}}}}}}
              .dump());
    }
    return Step::json(404, "{}");
  });
}

void serve_chain(Services& s) {
  s.service({kSessionHost}).on("POST", "/session-token", {session_reply()});
  s.service({kNodeHost, kRpcHost}).otherwise(chain_node());
}

// The Ethereum primary node (also the session service's host): the sending
// account funded, every raw transaction accepted only with the token.
constexpr std::string_view kPhraseEthLower = "0x9858effd232b4033e47d90003d41ec34ecaeda94";
void serve_eth(Services& s) {
  MockEthNode& primary = s.eth_node({kSessionHost});
  primary.set_chain_id(1);
  primary.set_account(std::string(kPhraseEthLower), {morv::test::u128{1'000'000'000'000'000'000ull}, 4, "0x"});
  primary.set_base_fee_json("\"0x3b9aca00\"");
  primary.set_tip(morv::test::u128{1'000'000'000});
  primary.service().on("POST", "/session-token", {session_reply()});
  primary.script(
      "eth_sendRawTransaction",
      std::vector<Step>(
          8, Step::from([](const RecordedRequest& r) {
            const auto body = nlohmann::json::parse(r.body);
            if (!has_token(r))
              return Step::json(200, Json{{"jsonrpc", "2.0"},
                                          {"id", body.at("id")},
                                          {"error", {{"code", -32000}, {"message", "no session"}}}}
                                         .dump());
            const auto tx = morv::test::decode_eth_tx(body.at("params").at(0).get<std::string>());
            return Step::json(200, Json{{"jsonrpc", "2.0"}, {"id", body.at("id")}, {"result", tx.hash}}.dump());
          })));
  s.service({kNodeHost}).otherwise(Step::json(404, "{}"));
}

// The wallet of the abandon phrase, held (its seed a marker), with the
// session service's token a marker.
const std::string kAbandon =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
void hold_abandon(Instance& w) {
  w.unlock_phrase(kAbandon);
  auto seed = vault::bip39::seed_from_phrase(kAbandon, "");
  if (!seed) std::abort();
  add_bytes("seed", seed->data(), seed->size());
  add_text("session token", kSessionToken);
}

void store_safe(Instance& w, std::optional<std::string> cosmos, std::optional<std::string> eth) {
  const auto vault_path = w.state().vault_path();
  std::filesystem::create_directories(vault_path.parent_path());
  const vault::AccountMeta main{0, "main", std::string(40, '0'), std::string(kPhraseEthLower), false};
  if (!vault::store::write_accounts(vault_path, 0, {main})) std::abort();
  if (!vault::store::write_safe(vault_path, vault::SafeAddress{std::move(cosmos), std::move(eth)})) std::abort();
}

Json sign_req(const std::string& rest, const std::string& rpc = "") {
  Json r = {
      {"prefix", "morv"},
      {"rest", rest},
      {"chain_id", "morv-1"},
      {"account_number", "7"},
      {"sequence", "3"},
      {"fee_denom", "umorv"},
      {"fee_amount", "500"},
      {"gas_limit", "200000"},
      {"memo", "m"},
      {"intent", {{"kind", "send"}, {"to", made_up_address("morv", 0x22)}, {"denom", "umorv"}, {"amount", "1000"}}}};
  if (!rpc.empty()) r["rpc"] = rpc;
  return r;
}

Json sweep_leg(const std::string& rest) {
  return {{"prefix", "morv"},    {"rest", rest},         {"chain_id", "morv-1"}, {"account_number", "7"},
          {"sequence", "3"},     {"denom", "umorv"},     {"amount", "1000"},     {"fee_denom", "umorv"},
          {"fee_amount", "300"}, {"gas_limit", "200000"}};
}

void call_json(Instance& w, const char* name, const Json& args, const std::function<bool(std::string_view)>& check) {
  const std::string text = args.dump();
  call(w, name, {text}, true, check);
}

bool contains(std::string_view payload, std::string_view part) { return payload.find(part) != std::string_view::npos; }

const Json& liquid_fixtures() {
  static const Json j = [] {
    std::FILE* f = std::fopen(MORV_TEST_FIXTURES "/liquid/intents.json", "rb");
    if (f == nullptr) std::abort();
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return Json::parse(text);
  }();
  return j;
}

// The provider's relay token, kept in the Secret Service (run the runner on
// a session bus with a keyring daemon).
const std::string kRelayToken = "relay-7f3a9c-token-for-the-residue-scenario";

std::vector<Scenario> network_scenarios() {
  const auto ok_broadcast = [](std::string_view p) {
    return contains(p, R"("code":0)") && contains(p, R"("pending":false)");
  };
  return {
      {"sign_and_broadcast", &hold_abandon,
       [=](Instance& w) {
         // The first logs in, the second uses the cached token, the third
         // goes the RPC way.
         call_json(w, "sign_and_broadcast", {{"req", sign_req(kRest)}}, ok_broadcast);
         call_json(w, "sign_and_broadcast", {{"req", sign_req(kRest)}}, ok_broadcast);
         call_json(w, "sign_and_broadcast", {{"req", sign_req("", kRpc)}}, ok_broadcast);
         call(w, "vault_lock", {"{}"}, true);
       },
       &serve_chain},
      {"simulate", &hold_abandon,
       [](Instance& w) {
         Json req = sign_req(kRest);
         req.erase("fee_amount");
         req.erase("gas_limit");
         req.erase("memo");
         call_json(w, "simulate", {{"req", req}}, [](auto p) { return is(p, R"({"gas_used":"81234"})"); });
       },
       &serve_chain},
      {"emergency_sweep",
       [](Instance& w) {
         hold_abandon(w);
         store_safe(w, made_up_address("cosmos", 0x5a), std::nullopt);
       },
       [](Instance& w) {
         call_json(w, "emergency_sweep", {{"legs", Json::array({sweep_leg(kRest), sweep_leg(kRest)})}},
                   [](auto p) { return contains(p, R"("ok":true)") && !contains(p, R"("ok":false)"); });
       },
       &serve_chain},
      {"eth_sign_and_send", &hold_abandon,
       [](Instance& w) {
         const Json req = {{"chain_id", "1"},
                           {"nonce", "4"},
                           {"max_priority_fee_per_gas", "1000000000"},
                           {"max_fee_per_gas", "30000000000"},
                           {"gas_limit", "21000"},
                           {"to", "0x52908400098527886E0F7030069857D2E4169EE7"},
                           {"value", "12345"},
                           {"data", "0x"}};
         call_json(w, "eth_sign_and_send", {{"req", req}}, [](auto p) { return p.starts_with(R"({"hash":"0x)"); });
       },
       &serve_eth},
      {"emergency_sweep_eth",
       [](Instance& w) {
         hold_abandon(w);
         store_safe(w, std::nullopt, "0x52908400098527886E0F7030069857D2E4169EE7");
       },
       [](Instance& w) {
         call_json(w, "emergency_sweep_eth", Json::object(),
                   [](auto p) { return contains(p, R"("hash":"0x)") && contains(p, R"("error":null)"); });
       },
       &serve_eth},
      {"liquid submissions",
       [](Instance& w) {
         hold_abandon(w);
         liquid_fixtures();
       },
       [](Instance& w) {
         const auto accepted = [](auto p) { return contains(p, R"("accepted":true)"); };
         call_json(w, "liquid_submit_bond_intent", {{"req", {{"intent", liquid_fixtures()["bond"]}}}}, accepted);
         call_json(w, "liquid_submit_lp_intent", {{"req", {{"intent", liquid_fixtures()["lp"]}}}}, accepted);
         call_json(
             w, "liquid_submit_withdraw_request",
             {{"req", {{"host_id", "celestia"}, {"host_account", "celestia1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnq4h5e"}}}},
             accepted);
       },
       [](Services& s) {
         const Step receipt = Step::json(200, R"({"status":"accepted","duplicate":false,"receipt_id":"rcpt-7",)"
                                              R"("receipt_root":"f00d","reason_tag":"recorded"})");
         MockService& intake = s.service({kLiquidHost});
         for (const char* path :
              {"/rest/native-yield/bond-intents", "/rest/venue/lp-intents", "/rest/native-yield/withdraw-requests"})
           intake.on("POST", path, {receipt});
       }},
      {"credential_set and credential_get", [](Instance&) { add_text("relay token", kRelayToken); },
       [](Instance& w) {
         call(w, "credential_set", {R"({"key":"provider.relayToken","value":")", kRelayToken, R"("})"}, true,
              [](auto p) { return is(p, "null"); });
         call(w, "credential_get", {R"({"key":"provider.relayToken"})"}, true, [](auto p) {
           return p.size() == kRelayToken.size() + 2 && p.substr(1, kRelayToken.size()) == kRelayToken;
         });
         call(w, "credential_set", {R"({"key":"provider.relayToken","value":""})"}, true,
              [](auto p) { return is(p, "null"); });
       }},
  };
}

std::vector<Scenario> scenarios() {
  std::vector<Scenario> out = network_scenarios();
  std::vector<Scenario> vault_ones = {
      {"vault_unlock", &phrase_vault_and_passwords,
       [](Instance& w) {
         call(w, "vault_unlock", {R"({"password":")", kWrongPassword, R"("})"}, false,
              [](auto p) { return is(p, "wrong password"); });
         call(w, "vault_unlock", {R"({"password":")", kPassword, R"("})"}, true, [](auto p) { return is(p, "null"); });
         call(w, "vault_lock", {"{}"}, true);
       }},
      {"vault_import",
       [](Instance&) {
         add_text("phrase", kPhrase);
         add_text("password", kPassword);
         add_seed_marker();
       },
       [](Instance& w) { import_phrase_vault(w, kPassword); }},
      {"vault_import (non-ASCII phrase)",
       [](Instance&) {
         add_text("phrase as typed", kWidePhrase);
         add_text("phrase", kPhrase);
         add_text("password", kShortPassword);
         add_seed_marker();
       },
       [](Instance& w) {
         call(w, "vault_import", {R"({"mnemonic":")", kWidePhrase, R"(","password":")", kShortPassword, R"("})"}, true,
              [](auto p) { return is(p, "null"); });
       }},
      {"vault_import_key",
       [](Instance&) {
         add_key_markers();
         add_text("password", kShortPassword);
       },
       [](Instance& w) {
         // A refused key first (uppercase, one byte too many), then the key.
         call(w, "vault_import_key",
              {R"({"privateKey":"0X)", kKeyHexUpper, R"(00","password":")", kShortPassword, R"("})"}, false,
              [](auto p) { return is(p, "invalid recovery phrase"); });
         call(w, "vault_import_key", {R"({"privateKey":" )", kKeyHex, R"( ","password":")", kShortPassword, R"("})"},
              true, [](auto p) { return is(p, "null"); });
       }},
      {"set_safe_address", &phrase_vault_and_passwords,
       [](Instance& w) {
         const std::string eth = "0x" + std::string(40, '1');
         call(w, "set_safe_address", {R"({"req":{"password":")", kWrongPassword, R"(","eth":")", eth, R"("}})"}, false,
              [](auto p) { return is(p, "wrong password"); });
         call(w, "set_safe_address", {R"({"req":{"password":")", kPassword, R"(","eth":")", eth, R"("}})"}, true,
              [](auto p) { return is(p, "null"); });
       }},
      {"set_safe_address (record sent as a string)", [](Instance&) { add_text("password", kPassword); },
       [](Instance& w) {
         call(w, "set_safe_address", {R"({"req":"{\"password\":\")", kPassword, R"(\"}"})"}, false, [](auto p) {
           return p.find(kPassword) == std::string_view::npos && p.starts_with("invalid args `req`");
         });
       }},
      {"vault_change_password",
       [](Instance& w) {
         import_phrase_vault(w, kPassword);
         add_text("old password", kPassword);
         add_text("new password", kShortPassword);
         add_seed_marker();
       },
       [](Instance& w) {
         call(w, "vault_change_password",
              {R"({"req":{"old_password":")", kPassword, R"(","new_password":")", kShortPassword, R"("}})"}, true,
              [](auto p) { return is(p, "null"); });
         call(w, "vault_change_password", {R"({"req":[")", kShortPassword, R"(",")", kPassword, R"("]})"}, true,
              [](auto p) { return is(p, "null"); });
       }},
      {"vault_generate", [](Instance&) {},
       [](Instance& w) {
         for (const char* words : {"12", "24"}) {
           call(w, "vault_generate", {R"({"words":)", words, "}"}, true, [&](std::string_view p) {
             if (p.size() < 2 || p.front() != '"' || p.back() != '"') return false;
             const std::string_view phrase = p.substr(1, p.size() - 2);
             const auto spaces = static_cast<std::size_t>(std::count(phrase.begin(), phrase.end(), ' '));
             return vault::bip39::parse_phrase(phrase).has_value() && spaces + 1 == std::stoul(words);
           });
         }
       }},
  };
  for (auto& s : vault_ones) out.push_back(std::move(s));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool plain = argc == 3 && std::string_view(argv[2]) == "plain";
  if (argc != 2 && !plain) {
    std::fprintf(stderr, "usage: %s <scenario> [plain]\n", argv[0]);
    return 2;
  }
  g_set_hook = reinterpret_cast<SetHook>(::dlsym(RTLD_DEFAULT, "free_probe_set_hook"));
  if (g_set_hook == nullptr) {
    std::fprintf(stderr, "the free probe is not loaded (LD_PRELOAD)\n");
    return 2;
  }
  // As the wallet does at start-up, before either library is used.
  if (!plain && !morv::install_wiping_allocators()) {
    std::fprintf(stderr, "the zeroing allocators were not taken\n");
    return 2;
  }
  morv::test::shared_ca();
  for (const Scenario& s : scenarios()) {
    if (s.name != std::string_view(argv[1])) continue;
    {
      morv::test::LoopbackClient::Routes routes;
      Child child;
      if (s.serve) child = start_services(s.serve, routes);
      TempRoot root;
      std::optional<Instance> w(std::in_place, root.data(), Instance::Routes{routes});
      s.setup(*w);
      g_set_hook(&on_free);
      s.watched(*w);
      w.reset();
      g_set_hook(nullptr);
      stop_services(child);
    }
    report();
    return g_unexpected == 0 ? 0 : 3;
  }
  std::fprintf(stderr, "no scenario %s\n", argv[1]);
  return 2;
}
