// Protobuf keys and varints by hand.
#include "sign/hand_encoder.h"

namespace vault::cosmos {
namespace {

constexpr std::uint32_t kWireVarint = 0;
constexpr std::uint32_t kWireLengthDelimited = 2;

// Seven bits a byte, low group first, the high bit set on all but the last.
void append_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

}  // namespace

void encode_proto_string(std::string& out, std::uint32_t field, std::string_view bytes) {
  if (bytes.empty()) return;
  append_varint(out, (std::uint64_t{field} << 3) | kWireLengthDelimited);
  append_varint(out, bytes.size());
  out.append(bytes);
}

void encode_proto_varint(std::string& out, std::uint32_t field, std::uint64_t value) {
  if (value == 0) return;
  append_varint(out, (std::uint64_t{field} << 3) | kWireVarint);
  append_varint(out, value);
}

}  // namespace vault::cosmos
