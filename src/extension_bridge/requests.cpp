#include "extension_bridge/requests.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/strand.hpp>

#include "extension_bridge/messages.hpp"
#include "support/continuation.hpp"
#include "support/random.hpp"

namespace tressival::extension_bridge {

namespace {

// Ends the wait with a time-out unless the reply came first. Runs on the request's strand, where its
// cancellation is also emitted, so the two never race. The signal bound to it lives as long as it does.
asio::awaitable<void> time_out(std::shared_ptr<ReplySlot> slot, Clock& clock, Clock::duration limit,
                               std::shared_ptr<asio::cancellation_signal> /*stop*/) {
  const bool reached = co_await clock.sleep_for(limit);
  if (reached) slot->try_send(asio::error::timed_out, Json());
}

}  // namespace

asio::awaitable<Result<Json>> request_extension(BridgeState& bridge, std::string_view action, Json payload,
                                                std::optional<std::uint64_t> timeout_seconds) {
  auto queue = bridge.session_sender.get();
  if (!queue) co_return err("Extension not connected");

  const std::string request_id = support::uuid_v4();
  const std::uint64_t seconds = timeout_seconds.value_or(kDefaultRequestTimeoutSeconds);
  const std::string text = to_text(build_request_message(action, request_id, std::move(payload)));

  const auto here = support::as_continuation(co_await asio::this_coro::executor);
  auto strand = asio::make_strand(here);
  auto slot = std::make_shared<ReplySlot>(strand, 1);
  if (auto queued = bridge.pending_requests.enter_and_queue(request_id, slot, queue, text); !queued)
    co_return std::move(queued).take_error();
  spdlog::info("[bridge] Sent action={} requestId={}", action, request_id);

  // The reply is awaited right here, not on a coroutine of its own: no hop to another thread on the way
  // back to the caller.
  auto stop_timer = std::make_shared<asio::cancellation_signal>();
  asio::co_spawn(strand, time_out(slot, bridge.clock(), clamp_seconds(seconds), stop_timer),
                 asio::bind_cancellation_slot(stop_timer->slot(), asio::detached));
  auto [ec, value] =
      co_await slot->async_receive(asio::bind_executor(here, asio::as_tuple(asio::use_awaitable)));
  if (ec != asio::error::timed_out)
    asio::post(strand, [stop_timer] { stop_timer->emit(asio::cancellation_type::terminal); });
  if (!ec) co_return std::move(value);
  if (ec != asio::error::timed_out) {
    bridge.pending_requests.remove(request_id);
    co_return err("Extension connection closed before response");
  }
  bridge.pending_requests.remove(request_id);
  co_return err(fmt::format("Extension did not respond within {}s", seconds));
}

Result<void> send_to_extension(BridgeState& bridge, const Json& message) {
  auto queue = bridge.session_sender.get();
  if (!queue) return err("Extension not connected");
  if (!queue->push(to_text(message))) return err("Failed to send message to extension");
  return {};
}

}  // namespace tressival::extension_bridge
