/*
 * Brings the bridge up in a fixed order: stale process-id files are cleaned, a loopback listener
 * is bound, the files are written and the accept loop is spawned. The configuration follows the
 * bind because it carries the port actually obtained. The secret, status and port are kept in the
 * shared BridgeState, while file work goes to the blocking pool if there is an application handle.
 * A failed bind or configuration write ends the start with an error before a connection is
 * accepted.
 */
#include "extension_bridge/startup.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <thread>

#include "app/app_handle.hpp"
#include "extension_bridge/server.hpp"
#include "extension_bridge/session_secret.hpp"

namespace tressival::extension_bridge {

using asio::ip::tcp;
using boost::system::error_code;

namespace {

enum class BindPass { First, AfterCleanup };

Result<tcp::acceptor> bind_loopback(asio::any_io_executor ex, std::uint16_t port) {
  tcp::acceptor acceptor(ex);
  error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor.open(endpoint.protocol(), ec);
  // Must come before bind, as it does not affect a bind already made. On POSIX systems it lets a
  // restart take a port whose old connections are still in TIME_WAIT.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(tcp::socket::max_listen_connections, ec);
  if (ec) return err(ec.message());
  return acceptor;
}

// Tries the ports in list order and stops at the first that binds. An empty list gives nullopt, as
// does one where no port binds.
std::optional<tcp::acceptor> bind_first_free(asio::any_io_executor ex,
                                             const std::vector<std::uint16_t>& ports, BindPass pass) {
  for (std::uint16_t port : ports) {
    auto bound = bind_loopback(ex, port);
    if (!bound) {
      if (pass == BindPass::First)
        spdlog::warn("[bridge] Port {} unavailable: {}", port, bound.error());
      else
        spdlog::warn("[bridge] Port {} still unavailable: {}", port, bound.error());
      continue;
    }
    // Asked back from the socket, since a listed port of 0 lets the system choose the number.
    error_code ec;
    std::uint16_t actual = bound->local_endpoint(ec).port();
    if (pass == BindPass::First)
      spdlog::info("[bridge] Bound to port {}", actual);
    else
      spdlog::info("[bridge] Bound to port {} (after force kill)", actual);
    return std::move(*bound);
  }
  return std::nullopt;
}

std::string ports_busy_text(const std::vector<std::uint16_t>& ports) {
  // Handled apart because front() and back() need at least one element. Otherwise the text spans
  // the first and last entries: 9001, 9002, 9005 reads as 9001-9005.
  if (ports.empty()) return "All bridge ports are in use even after cleanup";
  return fmt::format("All bridge ports ({}-{}) are in use even after cleanup", ports.front(), ports.back());
}

// Takes f by value so that the callable lives in the coroutine's own frame until it has run.
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_here(F f) {
  co_return f();
}

// File work goes to the blocking pool when there is one. A plain function: see run_blocking about
// lambdas handed to coroutines.
template <class F>
asio::awaitable<std::invoke_result_t<F>> off_runtime(const std::shared_ptr<app::AppHandle>& app, F f) {
  // Without a handle the work runs inside the awaiting coroutine and blocks its thread meanwhile.
  if (!app) return run_here(std::move(f));
  return support::run_blocking(app->runtime().blocking(), std::move(f));
}

}  // namespace

asio::awaitable<Result<std::uint16_t>> start_extension_bridge(std::shared_ptr<BridgeState> bridge) {
  const BridgeOptions& options = bridge->options();
  auto app = bridge->app_handle();

  // The pause is part of the same job, so binding waits for both and, with a pool, the sleep holds
  // a pool thread rather than the runtime's. The captured handle stays alive until the job is
  // done.
  auto clean = [app, pause = options.stale_pid_pause] {
    clean_stale_pid_files(app.get());
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
    return true;
  };
  co_await off_runtime(app, std::move(clean));

  // The list of allowed extensions is read only when the options do not restrict the ids. A failed
  // load is logged and the start goes on.
  if (!options.extension_ids.restricted()) {
    auto load = [bridge] { return bridge->trusted_extensions().load(); };
    auto loaded = co_await off_runtime(app, std::move(load));
    if (!loaded) spdlog::warn("[bridge] Trusted extensions: {}", loaded.error());
    spdlog::info(
        "[bridge] No companion extension ids are set (TRESSIVAL_EXTENSION_IDS): an extension gets the "
        "session "
        "secret once the agent allows it ({} allowed so far)",
        bridge->trusted_extensions().list().size());
  }

  // Set before the accept loop is spawned, so the secret is in place when the first connection is
  // accepted.
  bridge->session_secret.set(generate_bridge_secret());
  bridge->bridge_status.set(BridgeStatus::Connecting);

  const auto ex = co_await asio::this_coro::executor;
  auto listener = bind_first_free(ex, options.ports, BindPass::First);
  if (!listener) {
    spdlog::warn("[bridge] All ports busy after cleanup, forcing kill...");
    listener = bind_first_free(ex, options.ports, BindPass::AfterCleanup);
  }
  if (!listener) co_return err(ports_busy_text(options.ports));

  error_code ec;
  const std::uint16_t port = listener->local_endpoint(ec).port();
  bridge->bound_port.set(port);

  const std::string secret = bridge->session_secret.get();
  auto write_files = [app, secret, port] {
    write_pid_file(app.get());
    const auto path = extension_config_path();
    auto written = write_extension_config(path, secret, port);
    if (written)
      spdlog::info(
          "[bridge] Config saved to: {} (legacy path — flip bridge-config-via-http feature to suppress)",
          quoted_path(path));
    // Only the outcome of the configuration write is passed on and decides whether the start goes
    // ahead.
    return written;
  };
  auto configured = co_await off_runtime(app, std::move(write_files));
  if (!configured) {
    listener->close(ec);
    co_return std::move(configured).take_error();
  }

  // Emitted before the accept loop exists, so the page cannot hear CONNECTED from a session first
  // and CONNECTING after it.
  bridge->emit("bridge-state", Json{{"port", port}, {"state", "CONNECTING"}});
  asio::co_spawn(ex, accept_bridge_connections(bridge, std::move(*listener), port), [](std::exception_ptr e) {
    if (e) spdlog::error("[bridge] Accept loop ended unexpectedly");
  });
  spdlog::info("[bridge] Extension bridge started on port {}", port);
  co_return port;
}

asio::awaitable<void> run_bridge_start_task(std::shared_ptr<BridgeState> bridge) {
  // The start logs its own success.
  auto started = co_await start_extension_bridge(std::move(bridge));
  if (!started) spdlog::error("[bridge] Failed to start extension bridge: {}", started.error());
}

std::shared_ptr<BridgeState> start_bridge(std::shared_ptr<app::AppHandle> app, BridgeOptions options) {
  auto bridge = new_bridge_state(app, std::move(options));
  // Registered before the task is spawned, so commands can find the state while the start is still
  // under way. The handle must not be null here.
  app->manage_bridge_state(bridge);
  app->runtime().spawn(run_bridge_start_task(bridge));
  return bridge;
}

}  // namespace tressival::extension_bridge
