// BIP-39 English phrases and seeds.
#include "vault/bip39.h"

#include <sys/random.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "vault/encoding.h"

namespace vault::bip39 {
namespace {

constexpr std::uint32_t kSeedRounds = 2048;

bool valid_word_count(std::size_t n) { return n >= 12 && n <= 24 && n % 3 == 0; }

// Bit `i` (from the most significant end) of `bytes`.
inline int bit_at(const std::uint8_t* bytes, std::size_t i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

bool fill_random(std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

int word_index(std::string_view word) noexcept {
  const auto& words = english_words();
  auto it = std::lower_bound(words.begin(), words.end(), word);
  if (it == words.end() || *it != word) return -1;
  return static_cast<int>(it - words.begin());
}

std::optional<SecretBytes> phrase_from_entropy(ByteView entropy) {
  const std::size_t n = entropy.size();
  if (n < 16 || n > 32 || n % 4 != 0) return std::nullopt;
  // entropy || first n/4 bits of its SHA-256
  SecretBytes bits(n + 1);
  std::memcpy(bits.data(), entropy.data(), n);
  SecretArray<32> check;
  sha256_into(entropy, {}, check.data());
  bits[n] = check.bytes[0];
  const std::size_t words = (n * 8 + n / 4) / 11;
  SecretBytes phrase;
  const auto& list = english_words();
  for (std::size_t w = 0; w < words; ++w) {
    std::size_t idx = 0;
    for (std::size_t b = 0; b < 11; ++b) idx = (idx << 1) | bit_at(bits.data(), w * 11 + b);
    if (w > 0) phrase.append(" ");
    phrase.append(list[idx]);
    idx = 0;
  }
  return phrase;
}

std::optional<SecretBytes> generate_phrase(std::size_t word_count) {
  if (!valid_word_count(word_count)) return std::nullopt;
  SecretBytes entropy(word_count * 4 / 3);
  if (!fill_random(entropy.data(), entropy.size())) return std::nullopt;
  return phrase_from_entropy({entropy.data(), entropy.size()});
}

namespace {

using Utf16 = std::vector<UChar, ZeroingAllocator<UChar>>;

// NFKD makes a text at most this many times longer in UTF-16 units (a
// bound that Unicode keeps stable). With that much room ICU writes the
// result straight into the given buffer and never into a copy of its own.
constexpr std::size_t kNfkdGrowth = 18;
// Texts are normalised in pieces of about this many units, cut where the
// normaliser reports a boundary, so the room stays small for long texts.
constexpr std::int32_t kPiece = 256;

// NFKD of text that is not all ASCII: UTF-8 to UTF-16, normalised piece by
// piece, back to UTF-8, every step in a buffer of this program's that is
// wiped when released.
std::optional<SecretBytes> nfkd_unicode(std::string_view text) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* form = unorm2_getNFKDInstance(&err);
  if (U_FAILURE(err) || text.size() > INT32_MAX / kNfkdGrowth) return std::nullopt;
  // UTF-16 never needs more units than UTF-8 has bytes.
  Utf16 wide(text.size());
  std::int32_t wide_len = 0;
  u_strFromUTF8(wide.data(), static_cast<std::int32_t>(wide.size()), &wide_len, text.data(),
                static_cast<std::int32_t>(text.size()), &err);
  if (U_FAILURE(err)) return std::nullopt;  // not UTF-8

  SecretBytes out;
  Utf16 room;
  SecretBytes piece8;
  auto put = [&](std::int32_t from, std::int32_t to) {
    const std::size_t need = static_cast<std::size_t>(to - from) * kNfkdGrowth;
    if (room.size() < need) Utf16(need).swap(room);
    UErrorCode e = U_ZERO_ERROR;
    const std::int32_t n =
        unorm2_normalize(form, wide.data() + from, to - from, room.data(), static_cast<std::int32_t>(room.size()), &e);
    if (U_FAILURE(e)) return false;
    // UTF-8 takes at most three bytes per UTF-16 unit.
    piece8.resize(static_cast<std::size_t>(n) * 3);
    std::int32_t n8 = 0;
    u_strToUTF8(reinterpret_cast<char*>(piece8.data()), static_cast<std::int32_t>(piece8.size()), &n8, room.data(), n,
                &e);
    if (U_FAILURE(e)) return false;
    out.append(piece8.data(), static_cast<std::size_t>(n8));
    return true;
  };
  std::int32_t start = 0;
  for (std::int32_t i = 0; i < wide_len;) {
    const std::int32_t at = i;
    UChar32 c;
    U16_NEXT(wide.data(), i, wide_len, c);
    if (at - start >= kPiece && unorm2_hasBoundaryBefore(form, c)) {
      if (!put(start, at)) return std::nullopt;
      start = at;
    }
  }
  if (!put(start, wide_len)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<SecretBytes> nfkd(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // ASCII is its own NFKD form.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return SecretBytes::from_text(text);
  return nfkd_unicode(text);
}

std::optional<SecretBytes> parse_phrase(std::string_view text) {
  std::optional<SecretBytes> norm = nfkd(encoding::trim_unicode_space(text));
  if (!norm) return std::nullopt;
  std::string_view rest = norm->view();
  SecretBytes canonical;
  std::size_t count = 0;
  while (!rest.empty()) {
    while (std::size_t sp = encoding::unicode_space_length(rest)) rest.remove_prefix(sp);
    if (rest.empty()) break;
    std::size_t end = 0;
    while (end < rest.size() && encoding::unicode_space_length(rest.substr(end)) == 0) ++end;
    std::string_view word = rest.substr(0, end);
    if (word_index(word) < 0) return std::nullopt;
    if (count > 0) canonical.append(" ");
    canonical.append(word);
    ++count;
    rest.remove_prefix(end);
  }
  if (!valid_word_count(count)) return std::nullopt;
  if (!entropy_from_phrase(canonical.view())) return std::nullopt;
  return canonical;
}

std::optional<SecretBytes> entropy_from_phrase(std::string_view phrase) {
  // Collect the 11-bit indices into a bit buffer.
  SecretBytes bits(33);
  std::size_t nbits = 0;
  std::size_t start = 0;
  while (start <= phrase.size()) {
    std::size_t end = phrase.find(' ', start);
    if (end == std::string_view::npos) end = phrase.size();
    int idx = word_index(phrase.substr(start, end - start));
    if (idx < 0 || nbits + 11 > bits.size() * 8) return std::nullopt;
    for (int b = 10; b >= 0; --b, ++nbits) {
      if ((idx >> b) & 1) bits[nbits / 8] |= static_cast<std::uint8_t>(0x80 >> (nbits % 8));
    }
    idx = 0;
    start = end + 1;
  }
  const std::size_t words = nbits / 11;
  if (!valid_word_count(words)) return std::nullopt;
  const std::size_t ent_bytes = words * 4 / 3;
  const std::size_t cs_bits = words / 3;
  SecretBytes entropy(bits.data(), ent_bytes);
  SecretArray<32> check;
  sha256_into({entropy.data(), entropy.size()}, {}, check.data());
  for (std::size_t i = 0; i < cs_bits; ++i) {
    if (bit_at(check.data(), i) != bit_at(bits.data(), ent_bytes * 8 + i)) return std::nullopt;
  }
  return entropy;
}

std::optional<SecretArray<64>> seed_from_phrase(std::string_view phrase, std::string_view passphrase) {
  std::optional<SecretBytes> p = nfkd(phrase);
  std::optional<SecretBytes> pass = nfkd(passphrase);
  if (!p || !pass) return std::nullopt;
  SecretBytes salt = SecretBytes::from_text("mnemonic");
  salt.append(pass->data(), pass->size());
  SecretArray<64> seed;
  if (!pbkdf2_hmac_sha512({p->data(), p->size()}, {salt.data(), salt.size()}, kSeedRounds, seed.data(), seed.size())) {
    return std::nullopt;
  }
  return seed;
}

}  // namespace vault::bip39
