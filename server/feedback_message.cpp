/*
 * Sorts a payload through three checks in turn: decoding, codes, value kind. The first that fails
 * returns with its kind and problem text, so the text is read only from a message that passed all
 * three.
 */
#include "server/feedback_message.h"

#include <exception>
#include <utility>

#include "messaging/encode_tool.h"

namespace creel::server {

FeedbackMessage ReadFeedbackMessage(std::span<const std::uint8_t> payload) {
  FeedbackMessage result;
  SocketMsg msg;
  try {
    msg = EncodeTool::DecodeMsg(payload);
  } catch (const std::exception& e) {
    result.kind = FeedbackMessage::Kind::Undecodable;
    result.problem = e.what();
    return result;
  }
  if (msg.OpCode != 1 || msg.SubCode != 1) {
    result.kind = FeedbackMessage::Kind::Unknown;
    // OpCode 1 with SubCode 2, for example, gives "unknown codes 1/2".
    result.problem =
        "unknown codes " + std::to_string(msg.OpCode) + "/" + std::to_string(msg.SubCode);
    return result;
  }
  if (!msg.Value.IsText()) {
    result.kind = FeedbackMessage::Kind::Unknown;
    result.problem = "feedback with a " + std::string(KindName(msg.Value.GetKind())) +
                     " value instead of a text";
    return result;
  }
  result.kind = FeedbackMessage::Kind::Feedback;
  result.text = msg.Value.AsText();
  return result;
}

}  // namespace creel::server
