/*
 * Plays an Ethereum JSON-RPC node for tests, answering from accounts, fees and a gas estimate held
 * in memory. Requests pass through answer(), which may hold one back, then takes the blanket
 * answer, a scripted step or the current state, in that order. A raw transaction is decoded
 * strictly from its RLP bytes, its sender is recovered from the signature, and a well-formed one
 * raises that sender's nonce for later queries. The state is guarded by mutex_, while changed_
 * carries the hold and release signals between the test and the waiting handler.
 */
#include "support/mock_eth_node.h"

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "vault/keccak.h"

namespace morv::test {
namespace {

namespace enc = vault::encoding;
using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// A method listed here also needs a branch in from_state(), or it is answered with error -32601
// unless scripted.
const char* const kMethods[] = {"eth_chainId",     "eth_getTransactionCount",  "eth_getBalance",
                                "eth_getCode",     "eth_maxPriorityFeePerGas", "eth_getBlockByNumber",
                                "eth_estimateGas", "eth_sendRawTransaction"};

// ------------------------------------------------------------------ RLP ----

struct Rlp {
  bool list = false;
  Bytes bytes;                     // a string's payload
  std::vector<Rlp> items;          // a list's items
  // decode_eth_tx() uses these offsets to cut the signed bytes out of the input instead of
  // encoding them again.
  std::size_t begin = 0, end = 0;  // the item's whole encoding in the input
};

// Big-endian. The length prefix is at most 8 bytes (0xBF - 0xB7 or 0xFF - 0xF7), so the value fits
// a 64-bit size_t.
std::size_t be_length(const std::uint8_t* p, std::size_t n) {
  std::size_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// Reads one canonical item at `at`; "" on success, else the problem.
std::string read_item(const Bytes& in, std::size_t& at, Rlp& out, int depth = 0) {
  // Bounds the recursion that nested list headers in the input could otherwise drive as deep as
  // they like.
  if (depth > 8) return "nested too deep";
  if (at >= in.size()) return "truncated";
  out.begin = at;
  const std::uint8_t b = in[at++];
  std::size_t len = 0;
  bool list = false;
  if (b < 0x80) {
    out.bytes = {b};
    out.end = at;
    return "";
  }
  // Short form, with the length in the header byte itself: 0x83 starts a 3-byte string, 0xC2 a
  // list with 2 bytes of payload.
  if (b <= 0xB7 || (b >= 0xC0 && b <= 0xF7)) {
    list = b >= 0xC0;
    len = b - (list ? 0xC0 : 0x80);
  } else {
    list = b >= 0xF8;
    // Long form, where the header gives the size of the length: 0xB8 is followed by one length
    // byte, 0xF9 by two.
    const std::size_t len_len = b - (list ? 0xF7 : 0xB7);
    if (in.size() - at < len_len) return "truncated length";
    if (in[at] == 0) return "length with a leading zero";
    len = be_length(&in[at], len_len);
    at += len_len;
    if (len <= 55) return "long form for a short payload";
  }
  // Subtracting cannot wrap because `at` never exceeds the size here, whereas at + len could
  // overflow for a huge declared length and pass.
  if (in.size() - at < len) return "truncated payload";
  out.list = list;
  if (!list) {
    out.bytes.assign(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + len));
    // The value 5 must be written 05, so 81 05 is refused while 81 80 is fine.
    if (len == 1 && out.bytes[0] < 0x80) return "single byte below 0x80 given a header";
    at += len;
  } else {
    // Items are read against the whole input, not the list's end, so each one is checked
    // afterwards for crossing `stop`.
    const std::size_t stop = at + len;
    while (at < stop) {
      Rlp item;
      if (std::string p = read_item(in, at, item, depth + 1); !p.empty()) return p;
      if (at > stop) return "item runs past its list";
      out.items.push_back(std::move(item));
    }
  }
  out.end = at;
  return "";
}

// An RLP integer of at most `max_bytes` bytes, minimal (no leading zero).
std::optional<u128> rlp_uint(const Rlp& item, std::size_t max_bytes) {
  // Zero is the empty string in RLP, so no bytes gives 0 and a lone 00 byte is refused.
  // `max_bytes` must not exceed 16, the width of u128.
  if (item.list || item.bytes.size() > max_bytes) return std::nullopt;
  if (!item.bytes.empty() && item.bytes[0] == 0) return std::nullopt;
  u128 v = 0;
  for (std::uint8_t b : item.bytes) v = v << 8 | b;
  return v;
}

// r or s: 1 to 32 bytes without a leading zero.
bool signature_scalar(const Rlp& item) {
  // The 32-byte bound also keeps the right-aligned copies in decode_eth_tx() inside their halves
  // of the buffer.
  return !item.list && !item.bytes.empty() && item.bytes.size() <= 32 && item.bytes[0] != 0;
}

// A length of 300 (0x012C) takes two bytes, giving the header F9 01 2C.
void append_list_header(Bytes& out, std::size_t len) {
  if (len <= 55) {
    out.push_back(static_cast<std::uint8_t>(0xC0 + len));
    return;
  }
  Bytes be;
  for (std::size_t v = len; v != 0; v >>= 8) be.insert(be.begin(), static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(0xF7 + be.size()));
  out.insert(out.end(), be.begin(), be.end());
}

std::string hex0x(std::span<const std::uint8_t> b) { return "0x" + enc::hex_encode(b); }

// Parsing is told not to throw; a malformed body yields a discarded value, which is not an object
// and so ends as an empty list.
Json params_of(const RecordedRequest& r) {
  auto body = Json::parse(r.body, nullptr, false);
  if (!body.is_object() || !body.contains("params") || !body["params"].is_array()) return Json::array();
  return body["params"];
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

Step result_text(const std::string& text) { return Step::rpc_result(Json(text).dump()); }

}  // namespace

// Stops at the first problem, leaving the fields read so far in place. `sender` is set last, so it
// is present only when `problem` is empty.
SentEthTx decode_eth_tx(const std::string& raw) {
  SentEthTx tx;
  tx.raw = raw;
  auto bytes = raw.starts_with("0x") ? enc::hex_decode(std::string_view(raw).substr(2)) : std::nullopt;
  if (!bytes) {
    tx.problem = "not 0x-prefixed hex";
    return tx;
  }
  tx.hash = hex0x(vault::keccak256(*bytes));
  if (bytes->empty() || (*bytes)[0] != 0x02) {
    tx.problem = "not a type-2 transaction";
    return tx;
  }
  Rlp list;
  // Skips the type byte while still indexing the whole buffer, so item offsets can be used on
  // `bytes` directly.
  std::size_t at = 1;
  if (std::string p = read_item(*bytes, at, list); !p.empty()) {
    tx.problem = p;
    return tx;
  }
  if (at != bytes->size()) {
    tx.problem = "bytes after the envelope";
    return tx;
  }
  if (!list.list || list.items.size() != 12) {
    tx.problem = "not a list of 12 items";
    return tx;
  }
  const auto& it = list.items;
  std::uint64_t* u64_fields[] = {&tx.chain_id, &tx.nonce, &tx.max_priority_fee_per_gas, &tx.max_fee_per_gas,
                                 &tx.gas_limit};
  // The 8-byte limit is what makes the narrowing cast below lossless.
  for (std::size_t i = 0; i < 5; ++i) {
    auto v = rlp_uint(it[i], 8);
    if (!v) {
      tx.problem = "field " + std::to_string(i) + " is not a minimal 64-bit integer";
      return tx;
    }
    *u64_fields[i] = static_cast<std::uint64_t>(*v);
  }
  if (it[5].list || (!it[5].bytes.empty() && it[5].bytes.size() != 20)) {
    tx.problem = "recipient is neither empty nor 20 bytes";
    return tx;
  }
  if (!it[5].bytes.empty()) tx.to = hex0x(it[5].bytes);
  auto value = rlp_uint(it[6], 16);
  if (!value || it[7].list) {
    tx.problem = "bad value or data";
    return tx;
  }
  tx.value = *value;
  tx.data = it[7].bytes;
  tx.empty_access_list = it[8].list && it[8].items.empty();
  auto parity = rlp_uint(it[9], 1);
  if (!parity || *parity > 1 || !signature_scalar(it[10]) || !signature_scalar(it[11])) {
    tx.problem = "bad signature fields";
    return tx;
  }

  // The signed payload: 0x02 || RLP list of the first nine items.
  Bytes payload{0x02};
  // A new header is needed because the original one also counts the parity, r and s. The nine
  // items lie back to back, so one range covers them with their own headers.
  append_list_header(payload, it[8].end - it[0].begin);
  payload.insert(payload.end(), bytes->begin() + static_cast<std::ptrdiff_t>(it[0].begin),
                 bytes->begin() + static_cast<std::ptrdiff_t>(it[8].end));
  const vault::Digest32 sighash = vault::keccak256(payload);

  // RLP drops leading zeros, so r and s are right-aligned in 32 bytes each: a 31-byte r starts at
  // offset 1 and leaves byte 0 zero.
  std::uint8_t compact[64] = {};
  std::memcpy(compact + 32 - it[10].bytes.size(), it[10].bytes.data(), it[10].bytes.size());
  std::memcpy(compact + 64 - it[11].bytes.size(), it[11].bytes.data(), it[11].bytes.size());
  const secp256k1_context* ctx = secp256k1_context_static;
  secp256k1_ecdsa_recoverable_signature sig;
  secp256k1_pubkey pub;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, compact, static_cast<int>(*parity)) != 1 ||
      secp256k1_ecdsa_recover(ctx, &pub, &sig, sighash.data()) != 1) {
    tx.problem = "no public key recovers from the signature";
    return tx;
  }
  secp256k1_ecdsa_signature plain;
  secp256k1_ecdsa_recoverable_signature_convert(ctx, &plain, &sig);
  // Normalize returns 0 when S was already low. Recovery accepts a high S too, so this is reported
  // as a flag and not as a problem.
  tx.low_s = secp256k1_ecdsa_signature_normalize(ctx, nullptr, &plain) == 0;
  std::uint8_t uncompressed[65];
  std::size_t len = sizeof uncompressed;
  secp256k1_ec_pubkey_serialize(ctx, uncompressed, &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  // The address is the last 20 bytes of the hash of the 64-byte point, without the leading 0x04
  // format byte.
  const vault::Digest32 h = vault::keccak256({uncompressed + 1, 64});
  tx.sender = hex0x(std::span<const std::uint8_t>(h.data() + 12, 20));
  return tx;
}

// The handlers capture `this`, so the node must stay at one address while the service can call
// them.
MockEthNode::MockEthNode(std::vector<std::string> hosts) : service_(std::move(hosts)) {
  for (const char* m : kMethods) {
    const std::string method = m;
    service_.on_rpc(method, {Step::from([this, method](const RecordedRequest& r) { return answer(method, r); })});
  }
  service_.otherwise(Step::from([this](const RecordedRequest& r) {
    auto body = Json::parse(r.body, nullptr, false);
    std::string method = body.is_object() && body.contains("method") && body["method"].is_string()
                             ? body["method"].get<std::string>()
                             : std::string();
    return answer(method, r);
  }));
}

// Wakes a handler still waiting in answer(), which would otherwise stay blocked during teardown.
MockEthNode::~MockEthNode() { release(); }

void MockEthNode::set_chain_id(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  chain_id_ = id;
}

void MockEthNode::set_account(const std::string& address, MockEthAccount account) {
  std::lock_guard lock(mutex_);
  accounts_[lower(address)] = std::move(account);
}

// The text goes into the block unchanged, so a hex string needs its own quotes; null leaves the
// field out.
void MockEthNode::set_base_fee_json(std::optional<std::string> json) {
  std::lock_guard lock(mutex_);
  base_fee_json_ = std::move(json);
}

void MockEthNode::set_tip(std::optional<u128> tip) {
  std::lock_guard lock(mutex_);
  tip_ = tip;
}

void MockEthNode::set_gas_estimate(u128 gas) {
  std::lock_guard lock(mutex_);
  gas_estimate_ = gas;
}

void MockEthNode::script(const std::string& method, std::vector<Step> steps) {
  std::lock_guard lock(mutex_);
  for (auto& s : steps) scripted_[method].push_back(std::move(s));
}

void MockEthNode::answer_all(std::optional<Step> step) {
  std::lock_guard lock(mutex_);
  answer_all_ = std::move(step);
}

// Call this before the request is made, then wait_until_held(), then release(). Clearing
// `released_` keeps an earlier release from letting the new request straight through.
void MockEthNode::hold_next(const std::string& method) {
  std::lock_guard lock(mutex_);
  hold_method_ = method;
  holding_ = false;
  released_ = false;
}

void MockEthNode::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

// `holding_` stays true after a release until the next hold_next(), so this tells that a request
// was caught, not that it is still waiting.
bool MockEthNode::wait_until_held(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return holding_; });
}

std::vector<SentEthTx> MockEthNode::sent() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

std::vector<std::string> MockEthNode::methods() const {
  std::vector<std::string> out;
  for (const auto& r : service_.requests()) {
    auto body = Json::parse(r.body, nullptr, false);
    out.push_back(body.is_object() && body.contains("method") && body["method"].is_string()
                      ? body["method"].get<std::string>()
                      : std::string());
  }
  return out;
}

Step MockEthNode::answer(const std::string& method, const RecordedRequest& r) {
  Step s;
  {
    std::unique_lock lock(mutex_);
    if (hold_method_ && *hold_method_ == method) {
      // Cleared first so that only this request is held; later ones for the same method pass. The
      // wait gives up the mutex, so state changed meanwhile shows in the held answer.
      hold_method_.reset();
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    if (answer_all_) {
      // Copied, since it serves every request until cleared, and scripted steps stay queued
      // meanwhile; those are moved out and used once.
      s = *answer_all_;
    } else if (auto it = scripted_.find(method); it != scripted_.end() && !it->second.empty()) {
      s = std::move(it->second.front());
      it->second.pop_front();
    } else {
      s = from_state(method, r);
    }
  }
  // The service asks a computed step once; this one may itself be computed.
  while (s.make) {
    // Runs without mutex_, so a computed step may call the node's own setters without deadlock.
    auto make = std::move(s.make);
    s = make(r);
  }
  return s;
}

// Runs with mutex_ held.
Step MockEthNode::from_state(const std::string& method, const RecordedRequest& r) {
  const Json params = params_of(r);
  auto account = [&]() -> MockEthAccount {
    if (params.empty() || !params[0].is_string()) return {};
    auto it = accounts_.find(lower(params[0].get<std::string>()));
    return it == accounts_.end() ? MockEthAccount{} : it->second;
  };
  if (method == "eth_chainId") return result_text(enc::hex_quantity(chain_id_));
  if (method == "eth_getTransactionCount") return result_text(enc::hex_quantity(account().nonce));
  if (method == "eth_getBalance") return result_text(enc::hex_quantity(account().balance));
  if (method == "eth_getCode") return result_text(account().code);
  if (method == "eth_maxPriorityFeePerGas") {
    if (!tip_) return Step::rpc_error(-32601, "the method eth_maxPriorityFeePerGas does not exist/is not available");
    return result_text(enc::hex_quantity(*tip_));
  }
  if (method == "eth_getBlockByNumber") {
    std::string block = R"({"number":"0x1234","hash":"0x)" + std::string(64, 'a') + '"';
    if (base_fee_json_) block += R"(,"baseFeePerGas":)" + *base_fee_json_;
    return Step::rpc_result(block + "}");
  }
  if (method == "eth_estimateGas") return result_text(enc::hex_quantity(gas_estimate_));
  if (method == "eth_sendRawTransaction") {
    SentEthTx tx = decode_eth_tx(params.empty() || !params[0].is_string() ? "" : params[0].get<std::string>());
    // Recorded before the check, so a test can also inspect a refused transaction and its
    // `problem`.
    sent_.push_back(tx);
    if (!tx.problem.empty()) return Step::rpc_error(-32602, "invalid transaction: " + tx.problem);
    // Only the nonce changes: balances stay as set, and the same bytes sent twice raise it twice.
    // An unknown sender gets a fresh account here.
    accounts_[tx.sender].nonce += 1;
    return result_text(tx.hash);
  }
  return Step::rpc_error(-32601, "the method " + method + " does not exist/is not available");
}

}  // namespace morv::test
