// BIP-32 on libsecp256k1. Every intermediate HMAC output and scalar lives in a
// SecretArray, so it is wiped when it goes out of scope.
#include "vault/bip32.h"

#include <secp256k1.h>
#include <sys/random.h>

#include <cstdlib>
#include <cstring>

namespace vault {
namespace detail {

// The context is built on the first call and shared by all later ones. Initialisation of a local
// static runs once even when threads race, and the context is never destroyed.
const secp256k1_context_struct* secp256k1_ctx() {
  static secp256k1_context* ctx = [] {
    secp256k1_context* c = secp256k1_context_create(SECP256K1_CONTEXT_SIGN | SECP256K1_CONTEXT_VERIFY);
    if (c == nullptr) std::abort();
    // Blinding against side channels; without random bytes the context still works.
    SecretArray<32> blind;
    // A short or failed read skips the blinding, so a partly filled buffer is never used.
    if (getrandom(blind.data(), blind.size(), 0) == static_cast<ssize_t>(blind.size())) {
      int blinded = secp256k1_context_randomize(c, blind.data());
      (void)blinded;
    }
    return c;
  }();
  return ctx;
}

}  // namespace detail

namespace bip32 {
namespace {

// The left half becomes the key and the right half the chain code. The key is not checked here;
// master_from_seed does that afterwards.
ExtendedKey split(const SecretArray<64>& i) {
  ExtendedKey k;
  std::memcpy(k.key.data(), i.bytes, 32);
  std::memcpy(k.chain_code.data(), i.bytes + 32, 32);
  return k;
}

}  // namespace

std::optional<ExtendedKey> master_from_seed(ByteView seed) {
  if (seed.size() != 16 && seed.size() != 32 && seed.size() != 64) return std::nullopt;
  SecretArray<64> i;
  hmac_sha512(bytes_of("Bitcoin seed"), seed, i.data());
  ExtendedKey k = split(i);
  // Refuses a key that is zero or not below the curve order.
  if (secp256k1_ec_seckey_verify(detail::secp256k1_ctx(), k.key.data()) != 1) return std::nullopt;
  return k;
}

// The HMAC input is 33 bytes of key material and a 4-byte index. A hardened child hashes a zero
// byte and the private key, a normal one the compressed public key, so only normal children can
// also be derived from public data.
std::optional<ExtendedKey> derive_child(const ExtendedKey& parent, std::uint32_t index) {
  const secp256k1_context* ctx = detail::secp256k1_ctx();
  SecretArray<37> data;
  if (index & kHardened) {
    data.bytes[0] = 0;
    std::memcpy(data.bytes + 1, parent.key.data(), 32);
  } else {
    secp256k1_pubkey pub;
    if (secp256k1_ec_pubkey_create(ctx, &pub, parent.key.data()) != 1) return std::nullopt;
    // On input this is the room available, and the serialiser overwrites it with the length
    // written.
    std::size_t len = 33;
    secp256k1_ec_pubkey_serialize(ctx, data.bytes, &len, &pub, SECP256K1_EC_COMPRESSED);
  }
  // The index goes in big-endian: 0x80000001 becomes 80 00 00 01.
  data.bytes[33] = static_cast<std::uint8_t>(index >> 24);
  data.bytes[34] = static_cast<std::uint8_t>(index >> 16);
  data.bytes[35] = static_cast<std::uint8_t>(index >> 8);
  data.bytes[36] = static_cast<std::uint8_t>(index);
  SecretArray<64> i;
  hmac_sha512({parent.chain_code.data(), 32}, {data.data(), data.size()}, i.data());
  ExtendedKey child;
  // The child key starts as a copy of the parent's, and the tweak below adds the left half of the
  // HMAC to it modulo the curve order.
  std::memcpy(child.key.data(), parent.key.data(), 32);
  std::memcpy(child.chain_code.data(), i.bytes + 32, 32);
  // Fails when IL >= n or the sum is zero.
  if (secp256k1_ec_seckey_tweak_add(ctx, child.key.data(), i.bytes) != 1) return std::nullopt;
  return child;
}

// "m/44'/0h/1" gives 44 and 0 with the hardened bit set, then a plain 1. "m" alone gives an empty
// list, while "m/" is refused for its missing number.
std::optional<std::vector<std::uint32_t>> parse_path(std::string_view path) {
  if (path.empty() || path[0] != 'm') return std::nullopt;
  path.remove_prefix(1);
  std::vector<std::uint32_t> out;
  while (!path.empty()) {
    if (path[0] != '/') return std::nullopt;
    path.remove_prefix(1);
    std::size_t n = 0;
    std::uint64_t value = 0;
    while (n < path.size() && path[n] >= '0' && path[n] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(path[n] - '0');
      // Testing after each digit keeps the value small enough that the next multiplication cannot
      // overflow, however long the number is.
      if (value >= kHardened) return std::nullopt;
      ++n;
    }
    // "0" is accepted but "00" and "01" are not, so each index has one decimal spelling.
    if (n == 0 || (n > 1 && path[0] == '0')) return std::nullopt;
    path.remove_prefix(n);
    bool hardened = !path.empty() && (path[0] == '\'' || path[0] == 'h');
    if (hardened) path.remove_prefix(1);
    out.push_back(static_cast<std::uint32_t>(value) | (hardened ? kHardened : 0));
  }
  return out;
}

std::optional<ExtendedKey> derive_path(ByteView seed, std::string_view path) {
  std::optional<std::vector<std::uint32_t>> steps = parse_path(path);
  if (!steps) return std::nullopt;
  std::optional<ExtendedKey> k = master_from_seed(seed);
  for (std::uint32_t step : *steps) {
    // Catches a failed master key as well as a failed earlier step. With no steps, or after a
    // failure at the last one, the empty result is returned below.
    if (!k) return std::nullopt;
    k = derive_child(*k, step);
  }
  return k;
}

}  // namespace bip32
}  // namespace vault
