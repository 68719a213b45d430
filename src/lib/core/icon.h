#pragma once

#include <cstddef>
#include <cstdint>

namespace morv {
// The 32 by 32 window icon as raw RGBA pixels (generated from icons/32x32.rgba).
inline constexpr int kWindowIconSize = 32;
extern const std::uint8_t kWindowIconRgba[];
extern const std::size_t kWindowIconRgbaSize;
}  // namespace morv
