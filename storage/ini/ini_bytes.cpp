#include "storage/ini/ini_bytes.h"

namespace creel::ini_detail {

std::optional<std::string> EncodeByteArray(const std::optional<std::vector<std::uint8_t>>& value) {
  if (!value) return std::nullopt;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(value->size() * 2);
  for (const std::uint8_t b : *value) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> DecodeByteArray(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::string_view text = *value;
  // Length in UTF-16 code units: the last unpaired character is dropped whatever its size.
  std::size_t units = 0;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
  }
  auto hex = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> out;
  const std::size_t count = units / 2;
  out.reserve(count);
  // The first 2 * count units must be ASCII hex digits, which are one byte each.
  for (std::size_t i = 0; i < count; ++i) {
    const int hi = 2 * i < text.size() ? hex(text[2 * i]) : -1;
    const int lo = 2 * i + 1 < text.size() ? hex(text[2 * i + 1]) : -1;
    if (hi < 0 || lo < 0)
      throw NotHexadecimal("byte array text has a pair that is not hexadecimal");
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

}  // namespace creel::ini_detail
