// The protobuf wire format written field by field, for the messages of the
// maker's chains, which this library has no schema for. Proto3 rules: a field
// holding its default is not written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vault::cosmos {

// Appends field `field` as a length-delimited value (key, length varint,
// bytes); nothing when `bytes` is empty.
void encode_proto_string(std::string& out, std::uint32_t field, std::string_view bytes);

// Appends field `field` as a varint (key, value); nothing when `value` is 0.
void encode_proto_varint(std::string& out, std::uint32_t field, std::uint64_t value);

}  // namespace vault::cosmos
