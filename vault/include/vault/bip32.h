// BIP-32 private derivation on secp256k1 (hardened and normal children).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vault/hash.h"
#include "vault/secret.h"

struct secp256k1_context_struct;

namespace vault {
namespace detail {
// The library's shared secp256k1 context (signing and verification), made
// and randomised once; safe for concurrent use by the const API.
const secp256k1_context_struct* secp256k1_ctx();
}  // namespace detail

namespace bip32 {

inline constexpr std::uint32_t kHardened = 0x80000000U;

// An extended private key: the scalar and the chain code, both wiped on release.
struct ExtendedKey {
  SecretArray<32> key;
  SecretArray<32> chain_code;
};

// Master key of a seed (HMAC-SHA-512 keyed with "Bitcoin seed"). None when the
// seed is not 16, 32 or 64 bytes long, or the left half is not a valid scalar.
std::optional<ExtendedKey> master_from_seed(ByteView seed);

// Child `index` of `parent` (hardened when index >= 2^31). None when the step
// yields an invalid key (the standard's "proceed with the next index" case).
std::optional<ExtendedKey> derive_child(const ExtendedKey& parent, std::uint32_t index);

// The indices of a path text such as "m/44'/118'/0'/0/0" ("'" or "h" marks a
// hardened step). None for malformed text or an index of 2^31 or more.
std::optional<std::vector<std::uint32_t>> parse_path(std::string_view path);

// Extended key of `seed` along the path text; none on any failure.
std::optional<ExtendedKey> derive_path(ByteView seed, std::string_view path);

}  // namespace bip32
}  // namespace vault
