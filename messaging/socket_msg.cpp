/*
 * Fills a message in one step, moving the value in.
 */
#include "messaging/socket_msg.h"

#include <utility>

namespace creel {

SocketMsg::SocketMsg(std::int32_t opCode, std::int32_t subCode, creel::Value value)
    : OpCode(opCode), SubCode(subCode), Value(std::move(value)) {}

}  // namespace creel
