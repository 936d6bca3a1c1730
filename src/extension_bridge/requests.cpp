/*
 * Sends messages to the companion extension over the live session's queue. A request gets a fresh
 * id, is entered in the pending table together with its slot and deadline, and then waits on that
 * slot for a reply, a time-out or a close. A plain send only queues its text and returns.
 */
#include "extension_bridge/requests.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>

#include "extension_bridge/messages.hpp"
#include "support/continuation.hpp"
#include "support/random.hpp"

namespace tressival::extension_bridge {

asio::awaitable<Result<Json>> request_extension(BridgeState& bridge, std::string_view action, Json payload,
                                                std::optional<std::uint64_t> timeout_seconds) {
  // The queue is held for the whole call, so a session that ends meanwhile shows up as a refused
  // push, not as a dangling queue.
  auto queue = bridge.session_sender.get();
  if (!queue) co_return err("Extension not connected");

  const std::string request_id = support::uuid_v4();
  const std::uint64_t seconds = timeout_seconds.value_or(kDefaultRequestTimeoutSeconds);
  std::string text = to_text(build_request_message(action, request_id, std::move(payload)));

  const auto ex = co_await asio::this_coro::executor;
  const auto here = support::as_continuation(ex);
  // Room for one value lets a reply that arrives before the wait below begins stay in the slot.
  auto slot = std::make_shared<ReplySlot>(here, 1);
  // The deadline counts from here, before the text is queued, so time spent in the queue is part
  // of the limit.
  RequestDeadline deadline{bridge.options().clock, ex, bridge.clock().after(clamp_seconds(seconds))};
  if (auto queued = bridge.pending_requests.enter_and_queue(request_id, slot, queue, std::move(text),
                                                            std::move(deadline));
      !queued)
    co_return std::move(queued).take_error();
  spdlog::info("[bridge] Sent action={} requestId={}", action, request_id);

  // The reply is awaited right here, not on a coroutine of its own: no hop to another thread on the way
  // back to the caller.
  auto [ec, value] =
      co_await slot->async_receive(asio::bind_executor(here, asio::as_tuple(asio::use_awaitable)));
  if (!ec) co_return std::move(value);
  // After a time-out the alarm has already erased the entry and this does nothing; after other
  // errors it keeps a dead request from staying in the table.
  bridge.pending_requests.remove(request_id);
  if (ec != asio::error::timed_out) co_return err("Extension connection closed before response");
  co_return err(fmt::format("Extension did not respond within {}s", seconds));
}

Result<void> send_to_extension(BridgeState& bridge, const Json& message) {
  auto queue = bridge.session_sender.get();
  if (!queue) return err("Extension not connected");
  if (!queue->push(to_text(message))) return err("Failed to send message to extension");
  return {};
}

}  // namespace tressival::extension_bridge
