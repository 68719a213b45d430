// Recursive length prefix encoding as Ethereum uses it. A list is built by
// appending the encodings of its items to one buffer and then wrapping that
// buffer with append_list.
#pragma once

#include <cstdint>
#include <vector>

#include "vault/hash.h"

namespace vault::evm::rlp {

using Bytes = std::vector<std::uint8_t>;

// Appends the string item `bytes`: a single byte below 0x80 stands for itself,
// otherwise a length header (0x80 + length up to 55 bytes, else 0xB7 + the
// length of the big-endian length) precedes the bytes.
void append_string(Bytes& out, ByteView bytes);

// Appends `value` as an integer item: the string of its big-endian bytes
// without leading zeros (zero is the empty string, 0x80).
void append_uint(Bytes& out, std::uint64_t value);

// Appends the list whose concatenated item encodings are `items` (header 0xC0 +
// length, or 0xF7 + the length of the length).
void append_list(Bytes& out, ByteView items);

// The big-endian bytes of `value` with leading zeros removed (empty for zero).
Bytes minimal_be(std::uint64_t value);

}  // namespace vault::evm::rlp
