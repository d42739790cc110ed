// Arbitrary bytes into the link's decoders:
//  - the payload decoder either throws DecodeError or returns a message that encodes and decodes
//    back to itself;
//  - the receive framing, fed the same bytes split into reads both ways (bytes read elsewhere and
//    reads into its own buffer), must deliver the same frames and log the same entries, each
//    frame within the length limit;
//  - the plug-in's payload line, which repairs only the head of a long payload, must read as the
//    whole payload repaired and cut; the bytes go behind a run of four-byte characters, so that
//    they fall where the head ends.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "diagnostics/callback_logger.h"
#include "host/widgets.h"
#include "messaging/encode_tool.h"
#include "messaging/my_tcp_plugin.h"
#include "messaging/tcp/fixed_header_framing.h"
#include "messaging/utf8.h"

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

struct Outcome {
  std::vector<std::string> frames;
  std::vector<std::string> entries;
};

// Input layout: [max length: 2 bytes][then repeated: chunk length byte, gap byte, chunk bytes].
Outcome RunFraming(std::span<const std::uint8_t> data, bool inPlace) {
  Outcome out;
  const std::int32_t maxLength = data[0] | (data[1] & 0x0F) << 8;  // 0 .. 4095
  creel::tcp::FixedHeaderFraming framing(maxLength);
  framing.SetLogger(std::make_shared<creel::CallbackLogger>(
      [&](const std::string& line) { out.entries.push_back(line.substr(line.find(" | "))); }));
  framing.SetSink([&](std::span<const std::uint8_t> p) {
    if (p.size() > static_cast<std::size_t>(maxLength)) std::abort();
    if (!p.empty() && p[0] == 0xEE) throw std::runtime_error("sink refuses");
    out.frames.emplace_back(p.begin(), p.end());
  });
  auto now = creel::tcp::FixedHeaderFraming::Clock::time_point{};
  std::size_t pos = 2;
  while (pos + 2 <= data.size()) {
    const std::size_t want = data[pos];
    const std::uint8_t gap = data[pos + 1];  // tenths of a second until this read
    pos += 2;
    const std::size_t n = std::min(want, data.size() - pos);
    now += std::chrono::milliseconds(100 * (gap & 0x1F));
    const std::span<const std::uint8_t> chunk = data.subspan(pos, n);
    pos += n;
    if (inPlace) {
      const std::span<std::uint8_t> into = framing.ReceiveBuffer();
      std::copy(chunk.begin(), chunk.end(), into.begin());
      framing.Commit(chunk.size(), now);
    } else {
      framing.Feed(chunk, now);
    }
  }
  return out;
}

void CheckFraming(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return;
  const Outcome fed = RunFraming(data, false);
  const Outcome inPlace = RunFraming(data, true);
  if (fed.frames != inPlace.frames || fed.entries != inPlace.entries) std::abort();
}

// Input layout: [run length byte][bytes].
void CheckPayloadLine(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  std::string payload;
  for (std::size_t i = 0; i < 900 + data[0] % 101U; ++i) payload += "\U0001D11E";
  payload.append(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
  const std::vector<std::uint8_t> bytes(payload.begin(), payload.end());
  if (creel::MyTcpPlugin::PayloadLine(bytes) !=
      creel::host::CutText(creel::ToValidUtf8(payload), creel::host::LineLog::kMaxLineCharacters)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  CheckPayload(bytes);
  CheckValueStream(bytes);
  CheckFraming(bytes);
  CheckPayloadLine(bytes);
  return 0;
}
