#pragma once

// The test-only transport of the shell's API: the embedded page over plain HTTP on 127.0.0.1 and the
// command channel and events over a WebSocket, so a browser can drive the real program. It accepts the
// WebSocket only from the exact origin of its own page and with the token of this run.

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "deskshell/app.hpp"

namespace deskshell {

inline constexpr std::string_view kLoopbackSocketPath = "/__deskshell__/ws";

// Whether an upgrade request may open the WebSocket: the exact path, exactly one `token` parameter equal
// to the run's token, and an Origin header equal to the page's origin.
bool loopback_upgrade_allowed(std::string_view target, const std::string* origin_header,
                              std::string_view expected_origin, std::string_view token);

class LoopbackServer {
 public:
  // Binds 127.0.0.1:port (0: any free port) and starts serving on the given executor's threads. Calls
  // are handed to the application's main thread; the server makes its origin one of the router's own.
  static Result<std::unique_ptr<LoopbackServer>> start(boost::asio::io_context& io, std::uint16_t port,
                                                       App& app);
  ~LoopbackServer();

  std::uint16_t port() const;
  const std::string& token() const;
  std::string origin() const;
  // The address a browser opens: http://127.0.0.1:PORT/?deskshell_ws=TOKEN
  std::string page_url() const;

  struct Impl;

 private:
  explicit LoopbackServer(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {}
  std::shared_ptr<Impl> m_impl;
};

}  // namespace deskshell
