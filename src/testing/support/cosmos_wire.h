// Reading what a Cosmos node received, for command tests: a plain protobuf
// wire reader (written from the wire format, not from the signer), the
// transaction envelope and bank sends decoded with it, and an ECDSA check
// through libsecp256k1 itself.
#pragma once

#include <openssl/sha.h>
#include <secp256k1.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morv::test {

// The fields of one protobuf message, by number, in the order they came.
// Length-delimited values are kept as bytes, varints as numbers; any other
// wire type, a truncated field or an overlong varint throws.
class ProtoMessage {
 public:
  explicit ProtoMessage(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const std::uint64_t key = varint(bytes, i);
      const auto number = static_cast<std::uint32_t>(key >> 3);
      switch (key & 7) {
        case 0:
          numbers_[number].push_back(varint(bytes, i));
          break;
        case 2: {
          const std::uint64_t len = varint(bytes, i);
          if (len > bytes.size() - i) throw std::runtime_error("truncated field");
          strings_[number].emplace_back(bytes.substr(i, len));
          i += len;
          break;
        }
        default:
          throw std::runtime_error("unexpected wire type");
      }
      order_.push_back(number);
    }
  }

  // The one length-delimited field `n` ("" when absent; throws when repeated).
  std::string bytes(std::uint32_t n) const {
    auto it = strings_.find(n);
    if (it == strings_.end()) return {};
    if (it->second.size() != 1) throw std::runtime_error("field repeated");
    return it->second[0];
  }
  std::vector<std::string> all(std::uint32_t n) const {
    auto it = strings_.find(n);
    return it == strings_.end() ? std::vector<std::string>{} : it->second;
  }
  // The one varint field `n` (0 when absent).
  std::uint64_t number(std::uint32_t n) const {
    auto it = numbers_.find(n);
    if (it == numbers_.end()) return 0;
    if (it->second.size() != 1) throw std::runtime_error("field repeated");
    return it->second[0];
  }
  bool has(std::uint32_t n) const { return strings_.count(n) || numbers_.count(n); }
  ProtoMessage message(std::uint32_t n) const { return ProtoMessage(bytes(n)); }
  // Field numbers in wire order.
  const std::vector<std::uint32_t>& order() const { return order_; }

 private:
  static std::uint64_t varint(std::string_view b, std::size_t& i) {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (i >= b.size()) throw std::runtime_error("truncated varint");
      const auto c = static_cast<std::uint8_t>(b[i++]);
      v |= std::uint64_t(c & 0x7f) << shift;
      if (!(c & 0x80)) return v;
    }
    throw std::runtime_error("overlong varint");
  }
  std::map<std::uint32_t, std::vector<std::string>> strings_;
  std::map<std::uint32_t, std::vector<std::uint64_t>> numbers_;
  std::vector<std::uint32_t> order_;
};

// A coin: denomination and amount text.
struct Coin {
  std::string denom, amount;
  bool operator==(const Coin&) const = default;
};
inline Coin coin_of(const ProtoMessage& m) { return {m.bytes(1), m.bytes(2)}; }

// A transaction as a node receives it, decoded field by field.
struct DecodedTx {
  struct Any {
    std::string type_url;
    std::string value;
  };
  std::string body_bytes, auth_bytes, signature;
  std::vector<Any> messages;
  std::string memo;
  std::string pubkey;  // 33 bytes, from the signer info
  std::uint64_t sign_mode = 0;
  std::uint64_t sequence = 0;
  std::vector<Coin> fee;
  std::uint64_t gas_limit = 0;
  std::string granter;

  explicit DecodedTx(std::string_view raw) {
    const ProtoMessage tx(raw);
    body_bytes = tx.bytes(1);
    auth_bytes = tx.bytes(2);
    signature = tx.bytes(3);
    const ProtoMessage body(body_bytes);
    for (const auto& a : body.all(1)) {
      const ProtoMessage any(a);
      messages.push_back({any.bytes(1), any.bytes(2)});
    }
    memo = body.bytes(2);
    const ProtoMessage auth(auth_bytes);
    const ProtoMessage signer = auth.message(1);
    const ProtoMessage key_any = signer.message(1);
    if (key_any.bytes(1) != "/cosmos.crypto.secp256k1.PubKey") throw std::runtime_error("not a secp256k1 key");
    pubkey = ProtoMessage(key_any.bytes(2)).bytes(1);
    sign_mode = signer.message(2).message(1).number(1);
    sequence = signer.number(3);
    const ProtoMessage fee_msg = auth.message(2);
    for (const auto& c : fee_msg.all(1)) fee.push_back(coin_of(ProtoMessage(c)));
    gas_limit = fee_msg.number(2);
    granter = fee_msg.bytes(4);
  }

  // The SignDoc these bytes were signed over, for `chain_id` and `account_number`.
  std::string sign_doc(std::string_view chain_id, std::uint64_t account_number) const {
    std::string out;
    auto put_varint = [&](std::uint64_t v) {
      while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
      }
      out.push_back(static_cast<char>(v));
    };
    auto put_bytes = [&](std::uint32_t n, std::string_view b) {
      if (b.empty()) return;
      put_varint(n << 3 | 2);
      put_varint(b.size());
      out.append(b);
    };
    put_bytes(1, body_bytes);
    put_bytes(2, auth_bytes);
    put_bytes(3, chain_id);
    if (account_number != 0) {
      put_varint(4 << 3);
      put_varint(account_number);
    }
    return out;
  }
};

// A bank MsgSend's fields.
struct DecodedSend {
  std::string from, to;
  std::vector<Coin> amount;
  explicit DecodedSend(std::string_view value) {
    const ProtoMessage m(value);
    from = m.bytes(1);
    to = m.bytes(2);
    for (const auto& c : m.all(3)) amount.push_back(coin_of(ProtoMessage(c)));
  }
};

// True when the 64-byte `sig` (r || s) is a low-S ECDSA signature of
// SHA-256(`message`) under the 33-byte compressed `pubkey`.
inline bool secp256k1_verifies(std::string_view pubkey, std::string_view message, std::string_view sig) {
  if (pubkey.size() != 33 || sig.size() != 64) return false;
  static secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
  secp256k1_pubkey key;
  if (!secp256k1_ec_pubkey_parse(ctx, &key, reinterpret_cast<const unsigned char*>(pubkey.data()), 33)) return false;
  secp256k1_ecdsa_signature s;
  if (!secp256k1_ecdsa_signature_parse_compact(ctx, &s, reinterpret_cast<const unsigned char*>(sig.data())))
    return false;
  unsigned char digest[32];
  SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
  // secp256k1_ecdsa_verify refuses a high S by itself.
  return secp256k1_ecdsa_verify(ctx, &s, digest, &key) == 1;
}

}  // namespace morv::test
