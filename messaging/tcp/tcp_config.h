// TcpConfig: what a TcpClient is set up with, filled in this order:
//   config.UsePlugins()
//         .SetLogger(logger)                       // the one logger of the client and plug-ins
//         .AddPlugin<MyPlugin>()                   // created here, given the logger
//         .SetRemoteEndpoint("127.0.0.1:7790")     // throws TcpError for an unusable endpoint
//         (or .SetRemoteHost("fish.example:7790") // a host name too, found when connecting)
//         .SetFramingFactory(FixedHeaderFramingFactory())
//         .SetSendTimeout(5000ms);                 // optional; 5,000 ms when not set
// then TcpClient::Setup(std::move(config)). AddPlugin before UsePlugins is a std::logic_error; a
// send time limit that is not positive is a std::invalid_argument.
// Ownership: the configuration owns its plug-ins until Setup moves them into the client.
// Threads: one thread at a time.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "diagnostics/callback_logger.h"
#include "messaging/tcp/fixed_header_framing.h"
#include "messaging/tcp/host_endpoint.h"
#include "messaging/tcp/ip_endpoint.h"
#include "messaging/tcp/tcp_plugin.h"

namespace creel::tcp {

class TcpConfig {
 public:
  TcpConfig& UsePlugins() {
    pluginsEnabled_ = true;
    return *this;
  }
  TcpConfig& SetLogger(std::shared_ptr<CallbackLogger> logger) {
    logger_ = std::move(logger);
    for (auto& plugin : plugins_) plugin->logger_ = logger_;
    return *this;
  }
  template <class P, class... Args>
  TcpConfig& AddPlugin(Args&&... args) {
    static_assert(std::is_base_of_v<TcpPlugin, P>);
    if (!pluginsEnabled_)
      throw std::logic_error("plug-ins are not enabled (call UsePlugins first)");
    auto plugin = std::make_unique<P>(std::forward<Args>(args)...);
    plugin->logger_ = logger_;
    plugins_.push_back(std::move(plugin));
    return *this;
  }
  TcpConfig& SetRemoteEndpoint(std::string_view endpoint) {
    endpoint_ = IpEndpoint::Parse(endpoint);
    host_.reset();
    resolver_ = nullptr;
    return *this;
  }
  // A dotted IPv4 address or a host name, and a port. A name is looked up by the resolver when
  // the client connects, within the connect's time limit; the client then tries the addresses
  // in the resolver's order until one connects. Replaces an endpoint set before (either way).
  TcpConfig& SetRemoteHost(std::string_view endpoint, Resolver resolver = SystemResolver()) {
    HostEndpoint host = HostEndpoint::Parse(endpoint);
    if (!resolver) throw std::invalid_argument("the TCP configuration needs a resolver");
    endpoint_ = IpEndpoint{host.host, host.port};
    host_ = std::move(host);
    resolver_ = std::move(resolver);
    return *this;
  }
  TcpConfig& SetFramingFactory(FramingFactory factory) {
    factory_ = std::move(factory);
    return *this;
  }
  // The longest one Send may take, from its call until the whole frame is with the system.
  TcpConfig& SetSendTimeout(std::chrono::milliseconds timeout) {
    if (timeout <= std::chrono::milliseconds::zero()) {
      throw std::invalid_argument("the send time limit must be positive");
    }
    sendTimeout_ = timeout;
    return *this;
  }

  [[nodiscard]] bool PluginsEnabled() const noexcept { return pluginsEnabled_; }
  [[nodiscard]] const std::shared_ptr<CallbackLogger>& Logger() const noexcept { return logger_; }
  [[nodiscard]] const std::optional<IpEndpoint>& RemoteEndpoint() const noexcept {
    return endpoint_;
  }
  [[nodiscard]] std::chrono::milliseconds SendTimeout() const noexcept { return sendTimeout_; }

  static constexpr std::chrono::milliseconds kDefaultSendTimeout{5000};

 private:
  friend class TcpClient;
  bool pluginsEnabled_ = false;
  std::shared_ptr<CallbackLogger> logger_;
  std::vector<std::unique_ptr<TcpPlugin>> plugins_;
  std::optional<IpEndpoint> endpoint_;  // with host_: the host name (or address) as given
  std::optional<HostEndpoint> host_;    // set by SetRemoteHost
  Resolver resolver_;
  FramingFactory factory_;
  std::chrono::milliseconds sendTimeout_ = kDefaultSendTimeout;
};

}  // namespace creel::tcp
