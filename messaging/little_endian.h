// The 4-byte little-endian integers of the wire: the length prefix of every frame, as the TCP
// layer writes and reads it and as the server decodes it. Free functions over caller-owned
// bytes; no state, safe on any thread.
#pragma once

#include <cstdint>

namespace creel {

// Writes `value` to p[0..3], least significant byte first.
constexpr void StoreLe32(std::uint8_t* p, std::uint32_t value) noexcept {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

// Reads p[0..3], least significant byte first.
[[nodiscard]] constexpr std::uint32_t LoadLe32(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace creel
