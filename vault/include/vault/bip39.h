// BIP-39 English mnemonics: phrases from entropy, phrase parsing with the
// checksum, and the seed (PBKDF2-HMAC-SHA-512, 2048 rounds, NFKD texts).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vault/hash.h"
#include "vault/secret.h"

namespace vault::bip39 {

// The 2048 words of the English list, in list order (which is sorted).
const std::array<std::string_view, 2048>& english_words() noexcept;

// Index of `word` in the English list, or -1. Exact match, no case folding.
int word_index(std::string_view word) noexcept;

// Phrase of `entropy` (16, 20, 24, 28 or 32 bytes): lower-case words joined by
// single spaces. None for any other entropy length.
std::optional<SecretBytes> phrase_from_entropy(ByteView entropy);

// A new phrase of `word_count` words (12, 15, 18, 21 or 24) from the
// operating system's random generator. None for another count or when the
// generator fails.
std::optional<SecretBytes> generate_phrase(std::size_t word_count);

// The canonical form of `text` when it is a valid English phrase: trimmed of
// Unicode white space, NFKD-normalised, split at runs of white space into 12,
// 15, 18, 21 or 24 words of the list with a matching checksum, and joined by
// single spaces. None otherwise.
std::optional<SecretBytes> parse_phrase(std::string_view text);

// The entropy of a canonical phrase (as parse_phrase returns it), or none.
std::optional<SecretBytes> entropy_from_phrase(std::string_view phrase);

// The 64-byte seed of `phrase` under `passphrase`, both NFKD-normalised as the
// standard prescribes. The phrase is used as given (pass parse_phrase's
// result). None when a text is not valid UTF-8 or holds a NUL.
std::optional<SecretArray<64>> seed_from_phrase(std::string_view phrase, std::string_view passphrase);

// `text` in Unicode NFKD form, or none when it is not valid UTF-8 or holds a
// NUL. ASCII text is returned as it is; every buffer the normalising used
// is wiped before it is freed.
std::optional<SecretBytes> nfkd(std::string_view text);

}  // namespace vault::bip39
