// Bech32 (checksum constant 1, not bech32m) for account ids and addresses.
//
// Rules of this wallet, narrower or wider than the general format:
//  - a prefix is one or more of the characters a to z and 0 to 9; an
//    upper-case prefix is refused when encoding, not lowered;
//  - the payload is 1 to 255 bytes, so there is no 90-character length limit;
//  - decoding trims surrounding Unicode white space and takes the letter case
//    of the data from the first character of the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/hash.h"

namespace vault::bech32 {

struct Decoded {
  std::string prefix;              // lower case
  std::vector<std::uint8_t> data;  // 1 to 255 bytes
};

// True when `prefix` is non-empty and only a to z and 0 to 9.
bool valid_prefix(std::string_view prefix) noexcept;

// Lower-case bech32 text of `data` under `prefix`; none when the prefix is not
// valid or the data is empty or longer than 255 bytes.
std::optional<std::string> encode(std::string_view prefix, ByteView data);

// Prefix and payload of `text`; none on a bad checksum, a character outside
// the alphabet, mixed letter case in the data, no separator, a data part
// shorter than the checksum, bad padding, or a prefix or payload that encode()
// would refuse.
std::optional<Decoded> decode(std::string_view text);

}  // namespace vault::bech32
