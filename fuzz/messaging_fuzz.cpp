// Arbitrary bytes into the payload decoder: it either throws DecodeError or returns a message
// that encodes and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "messaging/encode_tool.h"

namespace {

void CheckPayload(std::span<const std::uint8_t> data) {
  creel::SocketMsg msg;
  try {
    msg = creel::EncodeTool::DecodeMsg(data);
  } catch (const creel::DecodeError&) {
    return;
  }
  const std::vector<std::uint8_t> again = creel::EncodeTool::EncodeMsg(msg);
  const creel::SocketMsg back = creel::EncodeTool::DecodeMsg(again);
  if (!(back == msg)) std::abort();
}

void CheckValueStream(std::span<const std::uint8_t> data) {
  creel::Value value;
  try {
    value = creel::EncodeTool::DecodeObj(data);
  } catch (const creel::DecodeError&) {
    return;
  }
  if (value.IsEmpty()) std::abort();  // a stream always has a root
  if (!(creel::EncodeTool::DecodeObj(creel::EncodeTool::EncodeObj(value)) == value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  CheckPayload(bytes);
  CheckValueStream(bytes);
  return 0;
}
