#include "messaging/my_tcp_plugin.h"

#include <string_view>

#include "messaging/utf8.h"

namespace creel {

std::string MyTcpPlugin::EndpointText(const tcp::TcpClient& client) {
  return client.RemoteAddress() + ":" + std::to_string(client.RemotePort());
}

void MyTcpPlugin::OnConnected(tcp::TcpClient& client, tcp::PluginEvent& /*event*/) {
  if (CallbackLogger* logger = Logger()) logger->Info("客户端：" + EndpointText(client) + "已连接");
}

void MyTcpPlugin::OnDisconnected(tcp::TcpClient& client, tcp::PluginEvent& /*event*/) {
  if (CallbackLogger* logger = Logger()) {
    logger->Info("客户端：" + EndpointText(client) + "已断开连接");
  }
}

void MyTcpPlugin::OnReceivedFrame(tcp::TcpClient& /*client*/,
                                  std::span<const std::uint8_t> payload,
                                  tcp::PluginEvent& /*event*/) {
  if (CallbackLogger* logger = Logger()) {
    logger->Info(ToValidUtf8(
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size())));
  }
}

}  // namespace creel
