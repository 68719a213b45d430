// The bytes of channel.js, compiled in at build time.
#pragma once

#include <cstddef>

namespace shell {

extern const unsigned char kChannelScript[];
extern const std::size_t kChannelScriptSize;

}  // namespace shell
