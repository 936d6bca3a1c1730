/*
 * Accepts local connections and decides what each may do. The accept loop gives every accepted
 * connection within the limit its own strand and task; the task peeks at the first bytes without
 * consuming them, then answers plain HTTP, refuses a WebSocket request or runs an extension
 * session on it. Unknown extensions can lead to a question to the user along the way. A watchdog
 * limits the silent start, a counted place limits how many connections are open, and an entry on
 * the bridge's list lets a running connection be closed from outside.
 */
#include "extension_bridge/server.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "extension_bridge/http_front.hpp"
#include "extension_bridge/pairing_prompt.hpp"
#include "extension_bridge/session.hpp"
#include "extension_bridge/watchdog.hpp"
#include "support/continuation.hpp"
#include "support/utf8.hpp"

namespace tressival::extension_bridge {

using asio::ip::tcp;
using boost::system::error_code;

namespace {

// Counts the open connections; a connection gives its place back when its task ends.
class ConnectionPlace {
 public:
  explicit ConnectionPlace(std::shared_ptr<std::atomic<std::size_t>> open) : m_open(std::move(open)) {}
  // The moved-from place is left with a null pointer, so one connection is subtracted once,
  // however often its place is moved.
  ConnectionPlace(ConnectionPlace&& o) noexcept : m_open(std::move(o.m_open)) {}
  ConnectionPlace(const ConnectionPlace&) = delete;
  ~ConnectionPlace() {
    if (m_open) m_open->fetch_sub(1);
  }

 private:
  std::shared_ptr<std::atomic<std::size_t>> m_open;
};

// A connection on the bridge's list of open connections for as long as it lives.
class OpenConnectionEntry {
 public:
  OpenConnectionEntry(BridgeState& bridge, std::string extension_id, const std::shared_ptr<WsStream>& ws)
      : m_bridge(bridge) {
    // Held weakly, so the bridge's list does not keep a finished connection's stream alive.
    std::weak_ptr<WsStream> weak = ws;
    m_token = bridge.add_connection(std::move(extension_id), [weak] {
      auto ws = weak.lock();
      if (!ws) return;
      // On the connection's strand: the reader and writer then end with errors and the session cleans up.
      asio::post(ws->get_executor(), [ws] {
        error_code ec;
        ws->next_layer().shutdown(tcp::socket::shutdown_both, ec);
        ws->next_layer().close(ec);
      });
    });
  }
  OpenConnectionEntry(const OpenConnectionEntry&) = delete;
  // The reference to the bridge stays valid because the coroutine that owns this entry also holds
  // the bridge by shared pointer.
  ~OpenConnectionEntry() { m_bridge.drop_connection(m_token); }

 private:
  BridgeState& m_bridge;
  std::uint64_t m_token;
};

std::string peer_text(const tcp::socket& socket) {
  error_code ec;
  auto peer = socket.remote_endpoint(ec);
  if (ec) return "unknown";
  auto address = peer.address();
  return address.is_v6() ? fmt::format("[{}]:{}", address.to_string(), peer.port())
                         : fmt::format("{}:{}", address.to_string(), peer.port());
}

void close_socket(tcp::socket& socket) {
  // Errors are ignored: the peer may have closed first, and the socket is to be given up either
  // way.
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

asio::awaitable<Result<void>> write_answer(tcp::socket& socket, const std::string& answer) {
  auto [ec, n] =
      co_await asio::async_write(socket, asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return err(ec.message());
  co_return Result<void>{};
}

// Writes the refusal and closes the socket even when the write failed; the caller gets the write's
// result.
asio::awaitable<Result<void>> write_forbidden_response(tcp::socket& socket, std::string_view reason) {
  spdlog::warn("[bridge] Denying request: {}", reason);
  auto written = co_await write_answer(socket, refusal_answer(reason));
  close_socket(socket);
  co_return written;
}

asio::awaitable<Result<void>> handle_bridge_connection(std::shared_ptr<BridgeState> bridge,
                                                       std::shared_ptr<WsStream> ws, std::uint16_t port,
                                                       std::string secret) {
  const BridgeOptions& options = bridge->options();
  tcp::socket& socket = ws->next_layer();

  // A connection that never sends its request (or never finishes its handshake) is closed.
  Watchdog first_bytes(ws->get_executor(), options.clock, options.first_bytes_limit, [ws] {
    error_code ec;
    ws->next_layer().close(ec);
  });
  auto too_late = [&] {
    return err(fmt::format("No request within {}s", options.first_bytes_limit.count()));
  };

  // Waits for readability without reading, so the bytes stay in the socket for whichever branch
  // handles them.
  auto [wait_ec] = co_await socket.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
  // Tested before the error, because the watchdog closes the socket and that would otherwise be
  // reported as a cancelled wait.
  if (first_bytes.fired()) co_return too_late();
  if (wait_ec) co_return err(wait_ec.message());
  std::array<char, kRequestPeekLimit> peeked;
  error_code peek_ec;
  // Peeking leaves the request in place: a WebSocket handshake still has to read it from the
  // start.
  std::size_t n = socket.receive(asio::buffer(peeked), tcp::socket::message_peek, peek_ec);
  if (peek_ec == asio::error::eof)
    n = 0;  // closed without a request: an empty one
  else if (peek_ec)
    co_return err(peek_ec.message());
  const std::string text = support::utf8_lossy(std::string_view(peeked.data(), n));

  if (classify_request(text) == RequestKind::Http) {
    // The request has arrived, so the watchdog must not close the socket while the answer is being
    // written.
    first_bytes.disarm();
    std::array<char, kRequestPeekLimit> discarded;
    // Takes the peeked bytes out of the socket; the answer is built from `text`, not from this
    // buffer. End of stream is accepted, since a connection closed without a request also comes
    // this way.
    auto [read_ec, read_n] =
        co_await socket.async_read_some(asio::buffer(discarded), asio::as_tuple(asio::use_awaitable));
    if (read_ec && read_ec != asio::error::eof) co_return err(read_ec.message());
    const PairingLookup pairing = bridge->pairing_lookup();
    HttpOutcome outcome = answer_http_request(text, port, secret, options.extension_ids, pairing);
    // Asking returns at once, so this request is answered by the present state of trust; a later
    // Allow counts for a later attempt.
    if (auto id = extension_to_ask_about(text, port, options.extension_ids, pairing))
      ask_agent_about_extension(bridge, std::move(*id));
    if (outcome.refusal) co_return co_await write_forbidden_response(socket, *outcome.refusal);
    auto written = co_await write_answer(socket, outcome.answer);
    if (!written) co_return written;
    if (outcome.route) spdlog::info("[bridge] Served {} on port {}", *outcome.route, port);
    close_socket(socket);
    co_return Result<void>{};
  }

  const PairingLookup pairing = bridge->pairing_lookup();
  if (auto reason = websocket_refusal(text, port, options.extension_ids, pairing)) {
    first_bytes.disarm();
    if (auto id = extension_to_ask_about(text, port, options.extension_ids, pairing))
      ask_agent_about_extension(bridge, std::move(*id));
    // Take the bytes already seen, so that closing does not reset the connection before the answer is read.
    std::vector<char> seen(n);
    error_code ec;
    // Reads exactly the `n` bytes already peeked, which are waiting in the socket, so this does
    // not block for more.
    asio::read(socket, asio::buffer(seen), ec);
    co_return co_await write_forbidden_response(socket, *reason);
  }

  // Registered before the second look, so that trust withdrawn at any moment reaches this connection.
  std::string extension_id = extension_id_of(request_origin(text)).value_or("");
  OpenConnectionEntry entry(*bridge, extension_id, ws);
  // A restricted id list decides by itself and skips this look. Otherwise trust may have been
  // withdrawn between websocket_refusal() and the registration, when the list did not yet hold
  // this connection.
  if (!options.extension_ids.restricted() &&
      bridge->trusted_extensions().pairing(extension_id) != Pairing::Trusted) {
    close_socket(socket);
    co_return err(fmt::format("Extension {} is no longer trusted", extension_id));
  }
  // Awaited here rather than started on its own, so `entry` and `first_bytes` live until the
  // session ends. The watchdog is still armed at this point and is handed over with the session.
  co_return co_await run_extension_session(bridge, ws, std::move(secret), std::move(extension_id),
                                           first_bytes);
}

// Owns what the connection needs through its by-value parameters, and turns a failure into a log
// line so that it ends this connection alone.
asio::awaitable<void> connection_task(std::shared_ptr<BridgeState> bridge, std::shared_ptr<WsStream> ws,
                                      std::uint16_t port, std::string secret,
                                      ConnectionPlace /*held until the task ends*/) {
  auto handled = co_await handle_bridge_connection(bridge, ws, port, std::move(secret));
  if (!handled) spdlog::warn("[bridge] Connection handler error: {}", handled.error());
}

}  // namespace

asio::awaitable<void> accept_bridge_connections(std::shared_ptr<BridgeState> bridge, tcp::acceptor listener,
                                                std::uint16_t port) {
  spdlog::info("[bridge] Listening on 127.0.0.1:{}", port);
  auto open = std::make_shared<std::atomic<std::size_t>>(0);
  const auto ex = listener.get_executor();
  while (true) {
    // Each socket gets its own strand, so the handlers of one connection do not run at the same
    // time while different connections can.
    auto [ec, socket] =
        co_await listener.async_accept(asio::any_io_executor(asio::make_strand(support::as_continuation(ex))),
                                       asio::as_tuple(asio::use_awaitable));
    if (ec) {
      // A closed listener ends the loop; other accept errors are logged and the next connection is
      // awaited.
      if (!listener.is_open()) co_return;
      spdlog::error("[bridge] Accept error: {}", ec.message());
      continue;
    }
    const std::string peer = peer_text(socket);
    spdlog::info("[bridge] Connection from {}", peer);
    // Checking and then adding is enough without a lock: only this loop adds, and tasks that end
    // meanwhile can only lower the count. With a limit of 8, the ninth connection is closed while
    // eight are open.
    if (open->load() >= bridge->options().max_connections) {
      spdlog::warn("[bridge] Too many open connections ({}), closing the one from {}",
                   bridge->options().max_connections, peer);
      close_socket(socket);
      continue;
    }
    open->fetch_add(1);
    // Created right after the count goes up and moved into the task, whose end gives the place
    // back.
    ConnectionPlace place(open);
    // Read once per connection, so a secret changed later applies to connections accepted after
    // that.
    std::string secret = bridge->session_secret.get();
    // Taken before the socket is moved into the stream, so that the task runs on the connection's
    // strand.
    auto conn_ex = socket.get_executor();
    auto ws = std::make_shared<WsStream>(std::move(socket));
    asio::co_spawn(conn_ex, connection_task(bridge, std::move(ws), port, std::move(secret), std::move(place)),
                   [](std::exception_ptr) {});
  }
}

}  // namespace tressival::extension_bridge
