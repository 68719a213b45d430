// Recursive length prefix encoding.
#include "evm/rlp.h"

namespace vault::evm::rlp {
namespace {

// Short form for payloads up to 55 bytes, long form (length of the length,
// then the length) beyond.
void append_header(Bytes& out, std::uint8_t offset, std::size_t length) {
  if (length <= 55) {
    out.push_back(static_cast<std::uint8_t>(offset + length));
    return;
  }
  Bytes len = minimal_be(length);
  out.push_back(static_cast<std::uint8_t>(offset + 55 + len.size()));
  out.insert(out.end(), len.begin(), len.end());
}

}  // namespace

Bytes minimal_be(std::uint64_t value) {
  Bytes out;
  for (int shift = 56; shift >= 0; shift -= 8) {
    auto b = static_cast<std::uint8_t>(value >> shift);
    if (b != 0 || !out.empty()) out.push_back(b);
  }
  return out;
}

void append_string(Bytes& out, ByteView bytes) {
  if (bytes.size() == 1 && bytes[0] < 0x80) {
    out.push_back(bytes[0]);
    return;
  }
  append_header(out, 0x80, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void append_uint(Bytes& out, std::uint64_t value) { append_string(out, minimal_be(value)); }

void append_list(Bytes& out, ByteView items) {
  append_header(out, 0xC0, items.size());
  out.insert(out.end(), items.begin(), items.end());
}

}  // namespace vault::evm::rlp
