#include "extension_bridge/session.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/error.hpp>
#include <chrono>

#include "app/app_handle.hpp"
#include "extension_bridge/messages.hpp"

namespace tressival::extension_bridge {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

namespace {

std::int64_t unix_millis_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string bracketed_quoted(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += to_text(Json(items[i]));
  }
  return out + "]";
}

// A close frame without a status code, written under the WebSocket layer, then the connection dropped.
// Used to refuse an extension: the layer cannot end a pending read and still close politely, and a
// refused peer is not waited for.
void refuse_session(WsStream& ws) {
  static constexpr unsigned char kCloseFrame[] = {0x88, 0x00};
  auto& socket = ws.next_layer();
  if (!socket.is_open()) return;
  error_code ec;
  asio::write(socket, asio::buffer(kCloseFrame), ec);
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
  socket.close(ec);
}

void note_extension_version(BridgeState& bridge, const std::string& ext_version) {
  std::lock_guard lock(bridge.sightings_mutex());
  auto duplicate = bridge.sightings().record(ext_version, bridge.clock().now());
  if (!duplicate) return;
  spdlog::warn("[bridge] DUPLICATE EXTENSIONS DETECTED — {} distinct versions in last {}s: {}",
               duplicate->versions.size(), kDuplicateWindowSeconds, bracketed_quoted(duplicate->versions));
  bridge.emit("extension-duplicate-detected", Json{{"newest", duplicate->newest},
                                                   {"versions", duplicate->versions},
                                                   {"windowSeconds", kDuplicateWindowSeconds}});
}

// Shown beside the id in Settings and in a later question; the file is written on the blocking pool.
void note_paired_version(const std::shared_ptr<BridgeState>& bridge, std::string extension_id,
                         std::string ext_version) {
  if (bridge->options().extension_ids.restricted() || extension_id.empty()) return;
  auto app = bridge->app_handle();
  auto note = [bridge, extension_id = std::move(extension_id), ext_version = std::move(ext_version)] {
    bridge->trusted_extensions().note_version(extension_id, ext_version);
  };
  if (app)
    asio::post(app->runtime().blocking(), std::move(note));
  else
    note();
}

asio::awaitable<void> run_extension_keepalive(
    std::shared_ptr<BridgeState> bridge, std::shared_ptr<OutgoingQueue> queue,
    std::shared_ptr<asio::cancellation_signal> /*keeps the stop alive*/) {
  Clock& clock = bridge->clock();
  auto next = clock.now();
  while (true) {
    if (bridge->bridge_status.get() != BridgeStatus::Connected) co_return;
    // A session that was replaced or has ended stops pinging.
    if (bridge->session_sender.get() != queue) co_return;
    if (!queue->push(to_text(keepalive_message(unix_millis_now())))) co_return;
    next += bridge->options().keepalive_interval;
    const bool reached = co_await clock.sleep_until(next);
    if (!reached) co_return;
  }
}

asio::awaitable<void> handle_extension_message(std::shared_ptr<WsStream> ws,
                                               std::shared_ptr<BridgeState> bridge) {
  beast::flat_buffer buffer;
  while (true) {
    auto [ec, n] = co_await ws->async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (ec == websocket::error::closed) {
      spdlog::info("[bridge] Extension sent close frame");
      co_return;
    }
    if (ec == asio::error::eof) co_return;
    if (ec) {
      spdlog::warn("[bridge] WS read error: {}", ec.message());
      co_return;
    }
    if (!ws->got_text()) {
      buffer.consume(buffer.size());
      continue;
    }
    // A flat buffer holds the frame in one piece: parsed where it lies, not copied out first.
    auto parsed = support::parse_json(
        std::string_view(static_cast<const char*>(buffer.data().data()), buffer.data().size()));
    buffer.consume(buffer.size());
    if (!parsed) {
      spdlog::warn("[bridge] Invalid JSON from extension: {}", parsed.error());
      continue;
    }
    dispatch_extension_message(*bridge, std::move(*parsed));
  }
}

asio::awaitable<void> run_extension_writer(std::shared_ptr<WsStream> ws,
                                           std::shared_ptr<OutgoingQueue> queue) {
  while (true) {
    auto text = co_await queue->take();
    if (!text) co_return;
    ws->text(true);
    auto [ec, n] = co_await ws->async_write(asio::buffer(*text), asio::as_tuple(asio::use_awaitable));
    if (ec) {
      spdlog::warn("[bridge] WS write error, closing");
      queue->close();
      co_return;
    }
  }
}

// Makes this session the live one: its queue takes new requests, then the page hears CONNECTED. The
// sender is in place before the status is, so a command that sees CONNECTED always finds it.
void publish_connected(BridgeState& bridge, const std::shared_ptr<OutgoingQueue>& queue) {
  std::lock_guard transition(bridge.session_transitions());
  if (auto auth = bridge.smart_reply_auth.get()) {
    if (queue->push(to_text(smart_reply_push(auth->auth_token, auth->user_id))))
      spdlog::info("[bridge] Auto-pushed cached auth to extension on connect");
  }
  bridge.session_sender.set(queue);
  bridge.bridge_status.set(BridgeStatus::Connected);
  bridge.emit("bridge-state", Json{{"state", "CONNECTED"}});
  bridge.emit("extension-status", Json{{"connected", true}});
}

// Only the live session publishes DISCONNECTED and clears the sender; a session that a newer one has
// replaced answers just its own waiting requests.
void clean_up_session(BridgeState& bridge, const std::shared_ptr<OutgoingQueue>& queue) {
  std::lock_guard transition(bridge.session_transitions());
  const bool live = bridge.session_sender.get() == queue;
  if (live) {
    bridge.bridge_status.set(BridgeStatus::Disconnected);
    bridge.session_sender.set(nullptr);
  }
  bridge.pending_requests.end_session(*queue, lost_contact_answer, [&] {
    if (live) {
      bridge.emit("bridge-state", Json{{"state", "DISCONNECTED"}});
      bridge.emit("extension-status", Json{{"connected", false}});
    }
    spdlog::info("[bridge] Extension disconnected, cleanup complete");
  });
}

}  // namespace

void dispatch_extension_message(BridgeState& bridge, Json message) {
  IncomingMessage in = classify_incoming(message);
  switch (in.kind) {
    case IncomingMessage::Kind::Reply:
      if (!in.request_id) return;
      if (in.log_line) spdlog::info("{}", *in.log_line);
      bridge.pending_requests.deliver(*in.request_id, std::move(message));
      return;
    case IncomingMessage::Kind::Forwarded:
      if (in.log_line) spdlog::info("{}", *in.log_line);
      bridge.emit(in.event, message);
      return;
    case IncomingMessage::Kind::Ignored:
      return;
    case IncomingMessage::Kind::Unknown:
      // A reply the table does not name still answers its request rather than leaving it to time out.
      // Logged before the delivery, so the line is written by the time the caller has its answer.
      if (in.request_id && in.action.ends_with("Complete") &&
          bridge.pending_requests.contains(*in.request_id)) {
        spdlog::info("[bridge] Response received: {}", in.action);
        bridge.pending_requests.deliver(*in.request_id, std::move(message));
        return;
      }
      spdlog::warn("[bridge] Unknown action: {}", in.action);
      return;
  }
}

asio::awaitable<Result<void>> run_extension_session(std::shared_ptr<BridgeState> bridge,
                                                    std::shared_ptr<WsStream> ws, std::string secret,
                                                    std::string extension_id, Watchdog& handshake_limit) {
  const auto ex = ws->get_executor();
  const BridgeOptions& options = bridge->options();

  ws->set_option(websocket::stream_base::decorator(
      [](websocket::response_type& res) { res.set(beast::http::field::server, "tressival"); }));
  auto [accept_ec] = co_await ws->async_accept(asio::as_tuple(asio::use_awaitable));
  const bool handshake_late = handshake_limit.fired();
  handshake_limit.disarm();
  if (handshake_late)
    co_return err(fmt::format("WebSocket accept error: no complete handshake within {}s",
                              options.first_bytes_limit.count()));
  if (accept_ec) co_return err(fmt::format("WebSocket accept error: {}", accept_ec.message()));

  // The first message must authenticate, within the limit.
  beast::flat_buffer first;
  std::optional<ExtensionHello> hello;
  {
    Watchdog auth_limit(ex, options.clock, options.auth_limit, [ws] {
      spdlog::warn("[bridge] Authentication failed, closing connection");
      refuse_session(*ws);
    });
    auto [read_ec, n] = co_await ws->async_read(first, asio::as_tuple(asio::use_awaitable));
    if (auth_limit.fired()) co_return Result<void>{};
    auth_limit.disarm();
    if (!read_ec && ws->got_text())
      hello = check_authenticate(beast::buffers_to_string(first.data()), secret);
  }
  if (!hello) {
    spdlog::warn("[bridge] Authentication failed, closing connection");
    refuse_session(*ws);
    co_return Result<void>{};
  }

  spdlog::info("[bridge] Extension authenticated — extVersion={} extProtocolVersion={} appProtocolVersion={}",
               hello->ext_version, hello->protocol_version, kAppProtocolVersion);
  if (hello->protocol_version > kAppProtocolVersion)
    spdlog::warn(
        "[bridge] Extension speaks newer protocol v{} than this app (v{}). Some features may not work — "
        "please "
        "update the desktop app.",
        hello->protocol_version, kAppProtocolVersion);
  note_extension_version(*bridge, hello->ext_version);
  note_paired_version(bridge, std::move(extension_id), hello->ext_version);

  ws->text(true);
  const std::string welcome = to_text(welcome_message());
  if (auto [ec, n] = co_await ws->async_write(asio::buffer(welcome), asio::as_tuple(asio::use_awaitable)); ec)
    co_return err(fmt::format("Failed to send welcome: {}", ec.message()));

  auto queue = std::make_shared<OutgoingQueue>(ex);
  publish_connected(*bridge, queue);

  // The session goes on until the reader or the writer stops; the other one then ends by itself.
  auto ended = std::make_shared<asio::experimental::concurrent_channel<void(error_code)>>(ex, 2);
  auto on_end = [ended](std::exception_ptr) { ended->try_send(error_code{}); };
  auto keepalive_stop = std::make_shared<asio::cancellation_signal>();
  asio::co_spawn(ex, run_extension_keepalive(bridge, queue, keepalive_stop),
                 asio::bind_cancellation_slot(keepalive_stop->slot(), [](std::exception_ptr) {}));
  asio::co_spawn(ex, handle_extension_message(ws, bridge), on_end);
  asio::co_spawn(ex, run_extension_writer(ws, queue), on_end);
  co_await ended->async_receive(asio::as_tuple(asio::use_awaitable));
  keepalive_stop->emit(asio::cancellation_type::terminal);

  clean_up_session(*bridge, queue);
  co_return Result<void>{};
}

}  // namespace tressival::extension_bridge
