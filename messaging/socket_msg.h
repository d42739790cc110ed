// SocketMsg: one message to or from the feedback server: two integer codes and an optional value.
// OpCode 1 with SubCode 1 is the user's feedback text (the text as Value).
// Ownership: a plain record; it owns its value. The codec (EncodeTool) keeps no reference to it.
// Threads: no locking; one thread builds a message and hands it on.
#pragma once

#include <cstdint>

#include "messaging/value.h"

namespace creel {

struct SocketMsg {
  std::int32_t OpCode = 0;
  std::int32_t SubCode = 0;
  creel::Value Value;

  SocketMsg() = default;
  SocketMsg(std::int32_t opCode, std::int32_t subCode, creel::Value value);

  friend bool operator==(const SocketMsg& a, const SocketMsg& b) noexcept = default;
};

}  // namespace creel
