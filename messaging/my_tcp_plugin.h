// MyTcpPlugin: the server link's connection plug-in. It writes one Information entry to the
// client's logger (the process-wide logger) per event, before the client's own handlers run:
//   connected:      "客户端：" + endpoint + "已连接"
//   disconnected:   "客户端：" + endpoint + "已断开连接"
//   received frame: the payload as UTF-8 text (ill-formed parts become U+FFFD), cut to its first
//                   1,000 characters with "…" appended when longer (host::CutText); only the
//                   first bytes of a long payload are read, so a 10 MiB frame costs about what a
//                   4 KiB one does
// where endpoint is the client's remote address and port joined as "address:port". It never marks
// an event handled and holds no state of its own; the client owns it (TcpConfig::AddPlugin makes
// it) and hands it the logger.
// Threads: connected on the thread that connects, the others on the client's receiving thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "messaging/tcp/tcp_client.h"
#include "messaging/tcp/tcp_plugin.h"

namespace creel {

class MyTcpPlugin : public tcp::TcpPlugin {
 public:
  void OnConnected(tcp::TcpClient& client, tcp::PluginEvent& event) override;
  void OnDisconnected(tcp::TcpClient& client, tcp::PluginEvent& event) override;
  void OnReceivedFrame(tcp::TcpClient& client, std::span<const std::uint8_t> payload,
                       tcp::PluginEvent& event) override;

  // The log text of a received payload (see above).
  [[nodiscard]] static std::string PayloadLine(std::span<const std::uint8_t> payload);
  // "address:port" of the client's remote endpoint.
  [[nodiscard]] static std::string EndpointText(const tcp::TcpClient& client);
};

}  // namespace creel
