// Sha256: the SHA-256 digest (FIPS 180-4) of a byte stream, fed in pieces of any size. Used to
// tell a backup copy that is whole from one that was damaged after it was written.
// Ownership: a value type; it owns its 104-byte state.
// Threads: one object per thread; the free function from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace creel::logbook {

class Sha256 {
 public:
  using Digest = std::array<std::uint8_t, 32>;

  Sha256() noexcept;
  // Adds the bytes to the message.
  void Update(std::string_view bytes) noexcept;
  // The digest of everything added; the object is then spent (call Reset to use it again).
  [[nodiscard]] Digest Finish() noexcept;
  void Reset() noexcept;

  // The digest as 64 lower-case hexadecimal digits.
  [[nodiscard]] static std::string Hex(const Digest& digest);

  // Where the processor has SHA instructions (x86-64 with SHA-NI) they do the compression;
  // elsewhere, or after UsePortableCodeForTesting(true), the portable code does.
  [[nodiscard]] static bool UsesProcessorInstructions() noexcept;
  static void UsePortableCodeForTesting(bool portable) noexcept;

 private:
  void Blocks(const std::uint8_t* data, std::size_t blocks) noexcept;

  std::array<std::uint32_t, 8> state_{};
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes added
};

// The digest of `bytes` as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string Sha256Hex(std::string_view bytes);

}  // namespace creel::logbook
