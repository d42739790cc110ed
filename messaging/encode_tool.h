// EncodeTool: the payload codec of the feedback link, a static class without state.
//
// A payload is OpCode (4 bytes), SubCode (4 bytes), both little-endian two's complement, then,
// only when the value is not empty, the value stream: a binary object-graph stream with the value
// as its root and nothing after it (it runs to the end of the payload). The stream of a text is
//   header record (17 bytes): 00, root id 1, header id -1, major version 1, minor version 0
//   string record:            06, object id 1, length in UTF-8 bytes (7 bits per byte, least
//                             significant group first, high bit on every byte but the last,
//                             1 to 5 bytes), the UTF-8 bytes (ill-formed parts become U+FFFD)
//   end record:               0B
// so "abc" gives 24 + 3 bytes. Booleans, 32/64-bit integers and doubles travel as the boxed
// system primitive (a class record of System.Boolean, System.Int32, System.Int64 or
// System.Double with its one member m_value).
//
// DecodeObj reads every stream EncodeObj writes and treats its input as untrusted: truncated
// data, a length prefix longer than 5 bytes or reaching past the end, unknown or unsupported
// records, a wrong header, bytes after the end record: each is a DecodeError naming the problem
// and its byte offset. It never allocates more than the input holds (a text with ill-formed
// UTF-8 grows by at most 2 bytes per replaced byte).
//
// Failures: EncodeObj of an empty value throws std::invalid_argument; decoding failures throw
// DecodeError (a std::runtime_error). Nothing here logs.
// Threads: every operation may run on any thread at once; each call works on its own buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "messaging/socket_msg.h"
#include "messaging/value.h"

namespace creel {

class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EncodeTool {
 public:
  EncodeTool() = delete;

  [[nodiscard]] static std::vector<std::uint8_t> EncodeMsg(const SocketMsg& msg);
  [[nodiscard]] static std::vector<std::uint8_t> EncodeObj(const Value& value);
  [[nodiscard]] static SocketMsg DecodeMsg(std::span<const std::uint8_t> data);
  [[nodiscard]] static Value DecodeObj(std::span<const std::uint8_t> valueBytes);
};

}  // namespace creel
