// TcpError: a failure of the TCP client layer (a refused or timed-out connect, a send that cannot
// go out, a bad configuration). Its message is the text the link shows in the on-screen log; it
// carries the place where it was raised as its trace.
// Threads: an immutable value, safe to read from any thread.
#pragma once

#include <string>

#include "diagnostics/traced_error.h"

namespace creel::tcp {

class TcpError : public TracedError {
 public:
  TcpError(const std::string& message, const char* where)
      : TracedError(message, std::string("   at ") + where) {}
};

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

}  // namespace creel::tcp
