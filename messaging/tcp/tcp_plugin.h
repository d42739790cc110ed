// TcpPlugin: the base of a connection plug-in. A client calls each of its plug-ins, in the order
// they were added, before its own handlers: connected (on the thread that called Connect),
// disconnected and received frame (on the client's receiving thread). A failure a callback throws
// is written to the logger as an Exception entry and the event goes on to the next plug-in and to
// the client's handlers. A callback that sets event.Handled stops the event there (later plug-ins
// and the client's handlers do not see it).
//
// Ownership: the client owns its plug-ins (TcpConfig::AddPlugin creates them). A plug-in shares
// the client's registered logger, which the client hands over when it is set up.
// Threads: callbacks run on the threads named above, one event at a time per client.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "diagnostics/callback_logger.h"

namespace creel::tcp {

class TcpClient;

struct PluginEvent {
  bool Handled = false;
};

class TcpPlugin {
 public:
  TcpPlugin() = default;
  virtual ~TcpPlugin() = default;
  TcpPlugin(const TcpPlugin&) = delete;
  TcpPlugin& operator=(const TcpPlugin&) = delete;

  virtual void OnConnected(TcpClient& client, PluginEvent& event);
  virtual void OnDisconnected(TcpClient& client, PluginEvent& event);
  // payload: one complete frame's payload, valid only during the call.
  virtual void OnReceivedFrame(TcpClient& client, std::span<const std::uint8_t> payload,
                               PluginEvent& event);

  // The logger registered with the client (nullptr when none was).
  [[nodiscard]] CallbackLogger* Logger() const noexcept { return logger_.get(); }

 private:
  friend class TcpConfig;
  friend class TcpClient;
  std::shared_ptr<CallbackLogger> logger_;
};

}  // namespace creel::tcp
