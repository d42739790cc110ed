// TcpError: a failure of the TCP client layer, with a kind to branch on. Its message is the text
// the link shows in the on-screen log (one of `texts` below, or the socket's own message); it
// carries the place where it was raised as its trace.
// Threads: an immutable value, safe to read from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/traced_error.h"

namespace creel::tcp {

// The texts of the layer's failures and refusals, as the on-screen log shows them.
namespace texts {
inline constexpr const char* kTimedOut = "The operation has timed out.";
inline constexpr const char* kConnectFailed = kTimedOut;  // any failed connect, refusals too
inline constexpr const char* kSendTimedOut = kTimedOut;
inline constexpr const char* kNotConnected = "客户端没有连接。";
inline constexpr const char* kNoFraming = "数据处理适配器为空，可能客户端已掉线。";
inline constexpr const char* kSendTooLong =
    "发送数据大于设定值，相同解析器可能无法收到有效数据，已终止发送";
inline constexpr const char* kSendIncomplete = "发送数据不完全";
inline constexpr const char* kReceiveNegative = "接收数据长度错误，已放弃接收";
inline constexpr const char* kReceiveTooLong = "接收数据长度大于设定值，已放弃接收";
}  // namespace texts

enum class TcpErrorKind : std::uint8_t {
  NoFraming,       // a send before any connection attempt (texts::kNoFraming)
  NotConnected,    // a send, or a socket query, without a connection (texts::kNotConnected)
  TimedOut,        // a connect that was refused, failed or ran out of time; a send that ran out
                   // of time (texts::kTimedOut)
  Oversize,        // a payload above the framing layer's limit (texts::kSendTooLong)
  SendIncomplete,  // the socket took no bytes of a frame (texts::kSendIncomplete)
  Closed,          // a connect of a client that has been closed: it never connects again
  BadEndpoint,     // an endpoint text that is not a usable IPv4 address (or host name) and port
  NameNotFound,    // a host name with no IPv4 address
  Socket,          // the socket's own failure; the message is the system's text
};

class TcpError : public TracedError {
 public:
  TcpError(TcpErrorKind kind, const std::string& message, const char* where)
      : TracedError(message, std::string("   at ") + where), kind_(kind) {}
  // The kind told by the text: one of the layer's texts gives its kind, any other text Socket.
  TcpError(const std::string& message, const char* where)
      : TcpError(KindOfText(message), message, where) {}

  [[nodiscard]] TcpErrorKind Kind() const noexcept { return kind_; }

  [[nodiscard]] static TcpErrorKind KindOfText(std::string_view text) noexcept {
    if (text == texts::kNoFraming) return TcpErrorKind::NoFraming;
    if (text == texts::kNotConnected) return TcpErrorKind::NotConnected;
    if (text == texts::kTimedOut) return TcpErrorKind::TimedOut;
    if (text == texts::kSendTooLong) return TcpErrorKind::Oversize;
    if (text == texts::kSendIncomplete) return TcpErrorKind::SendIncomplete;
    return TcpErrorKind::Socket;
  }

 private:
  TcpErrorKind kind_;
};

}  // namespace creel::tcp
