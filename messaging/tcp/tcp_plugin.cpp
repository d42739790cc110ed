#include "messaging/tcp/tcp_plugin.h"

namespace creel::tcp {

void TcpPlugin::OnConnected(TcpClient& /*client*/, PluginEvent& /*event*/) {}
void TcpPlugin::OnDisconnected(TcpClient& /*client*/, PluginEvent& /*event*/) {}
void TcpPlugin::OnReceivedFrame(TcpClient& /*client*/, std::span<const std::uint8_t> /*payload*/,
                                PluginEvent& /*event*/) {}

}  // namespace creel::tcp
