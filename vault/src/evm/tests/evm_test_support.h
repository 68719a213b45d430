// Helpers of the EIP-1559 signer tests: hex, a small RLP reader for signed
// envelopes, sender recovery, and the search for a short signature.
#pragma once

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evm/eip1559.h"
#include "vault/bip32.h"
#include "vault/evm.h"

namespace vault::evm::testing {

inline rlp::Bytes from_hex(std::string_view hex) {
  if (hex.substr(0, 2) == "0x") hex.remove_prefix(2);
  rlp::Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  }
  return out;
}

// One item of a decoded list: a string's bytes or a list's payload, and the
// item's whole encoding.
struct RlpItem {
  bool is_list = false;
  rlp::Bytes payload;
  rlp::Bytes encoding;
};

// The items of the single list filling `in` exactly; none when `in` is not
// one well-formed list or an item header is malformed.
inline std::optional<std::vector<RlpItem>> decode_list(ByteView in) {
  // Reads one header at `at`: sets kind, payload start and length.
  auto header = [&](std::size_t at, bool& list, std::size_t& start, std::size_t& len) -> bool {
    if (at >= in.size()) return false;
    std::uint8_t b = in[at];
    if (b < 0x80) {
      list = false, start = at, len = 1;
      return true;
    }
    list = b >= 0xC0;
    std::uint8_t base = list ? 0xC0 : 0x80;
    std::size_t n = b - base;
    if (n <= 55) {
      start = at + 1, len = n;
    } else {
      std::size_t ll = n - 55;
      if (at + 1 + ll > in.size()) return false;
      len = 0;
      for (std::size_t i = 0; i < ll; ++i) len = (len << 8) | in[at + 1 + i];
      start = at + 1 + ll;
    }
    return start + len <= in.size();
  };
  bool list = false;
  std::size_t start = 0, len = 0;
  if (!header(0, list, start, len) || !list || start + len != in.size()) return std::nullopt;
  std::vector<RlpItem> items;
  for (std::size_t at = start; at < start + len;) {
    RlpItem item;
    std::size_t s = 0, l = 0;
    if (!header(at, item.is_list, s, l)) return std::nullopt;
    auto from = [&](std::size_t i) { return in.begin() + static_cast<std::ptrdiff_t>(i); };
    item.payload.assign(from(s), from(s + l));
    item.encoding.assign(from(at), from(s + l));
    items.push_back(std::move(item));
    at = s + l;
  }
  return items;
}

// The EIP-55 address whose key made (r, s, parity) over `digest`; none when
// nothing can be recovered. r and s are big-endian, at most 32 bytes each.
inline std::optional<std::string> recover_address(const Digest32& digest, ByteView r, ByteView s, int parity) {
  if (r.size() > 32 || s.size() > 32) return std::nullopt;
  std::uint8_t rs[64] = {};
  std::memcpy(rs + 32 - r.size(), r.data(), r.size());
  std::memcpy(rs + 64 - s.size(), s.data(), s.size());
  const secp256k1_context* ctx = detail::secp256k1_ctx();
  secp256k1_ecdsa_recoverable_signature sig;
  secp256k1_pubkey pub;
  if (secp256k1_ecdsa_recoverable_signature_parse_compact(ctx, &sig, rs, parity) != 1 ||
      secp256k1_ecdsa_recover(ctx, &pub, &sig, digest.data()) != 1) {
    return std::nullopt;
  }
  UncompressedPublicKey key{};
  std::size_t len = key.size();
  secp256k1_ec_pubkey_serialize(ctx, key.data(), &len, &pub, SECP256K1_EC_UNCOMPRESSED);
  return to_checksum_address(eth_address_bytes(key));
}

// The first nonce from tx.nonce on whose signature by `key` has an r or an s
// starting with a zero byte (about one in 128 does).
inline std::uint64_t nonce_with_short_signature(const SigningKey& key, Eip1559Tx tx) {
  for (;; ++tx.nonce) {
    std::optional<EcdsaSignature> sig = key.sign_digest(eip1559_sighash(tx));
    if (sig && (sig->compact[0] == 0 || sig->compact[32] == 0)) return tx.nonce;
  }
}

}  // namespace vault::evm::testing
