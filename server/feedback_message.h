// ReadFeedbackMessage: what the server makes of one frame's payload.
//
// The payload is decoded with the messaging codec (EncodeTool::DecodeMsg). A message with OpCode 1
// and SubCode 1 and a text value is feedback; any other code pair, or feedback without a text, is
// "unknown"; a payload the codec refuses is "undecodable". A plain function, safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace creel::server {

struct FeedbackMessage {
  enum class Kind { Feedback, Unknown, Undecodable };
  Kind kind = Kind::Undecodable;
  std::string text;     // the feedback text (Kind::Feedback)
  std::string problem;  // why it is not feedback (the other kinds)
};

[[nodiscard]] FeedbackMessage ReadFeedbackMessage(std::span<const std::uint8_t> payload);

}  // namespace creel::server
