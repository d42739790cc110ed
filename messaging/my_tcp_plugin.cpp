#include "messaging/my_tcp_plugin.h"

#include <algorithm>
#include <string_view>

#include "host/widgets.h"
#include "messaging/utf8.h"

namespace creel {
namespace {

// A character is at most four bytes, and a repaired ill-formed part never reaches back past the
// four bytes of a sequence: the first this many bytes repair to the same first
// kMaxLineCharacters characters as the whole payload, followed by at least one more character
// when the payload is longer.
constexpr std::size_t kLineBytes = 4 * host::LineLog::kMaxLineCharacters + 4;

}  // namespace

std::string MyTcpPlugin::EndpointText(const tcp::TcpClient& client) {
  return client.RemoteAddress() + ":" + std::to_string(client.RemotePort());
}

std::string MyTcpPlugin::PayloadLine(std::span<const std::uint8_t> payload) {
  // Only the head of the payload is read: a large frame costs no more than a short one.
  const std::string_view head(reinterpret_cast<const char*>(payload.data()),
                              std::min(payload.size(), kLineBytes));
  return host::CutText(ToValidUtf8(head), host::LineLog::kMaxLineCharacters);
}

void MyTcpPlugin::OnConnected(tcp::TcpClient& client, tcp::PluginEvent& /*event*/) {
  if (CallbackLogger* logger = Logger()) logger->Info("客户端：" + EndpointText(client) + "已连接");
}

void MyTcpPlugin::OnDisconnected(tcp::TcpClient& client, tcp::PluginEvent& /*event*/) {
  if (CallbackLogger* logger = Logger()) {
    logger->Info("客户端：" + EndpointText(client) + "已断开连接");
  }
}

void MyTcpPlugin::OnReceivedFrame(tcp::TcpClient& /*client*/, std::span<const std::uint8_t> payload,
                                  tcp::PluginEvent& /*event*/) {
  if (CallbackLogger* logger = Logger()) {
    logger->Info(PayloadLine(payload));
  }
}

}  // namespace creel
