#include "extension_bridge/requests.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <variant>

#include "extension_bridge/messages.hpp"
#include "support/random.hpp"

namespace tressival::extension_bridge {

namespace {

enum class WaitOutcome { Reply, Dropped, TimedOut };

struct Waited {
  WaitOutcome outcome;
  Json value;
};

// Both waits run on one strand, so the loser's cancellation never races the winner.
asio::awaitable<Waited> wait_for_reply(std::shared_ptr<ReplySlot> slot, Clock& clock, Clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  auto first = co_await (slot->async_receive(asio::as_tuple(asio::use_awaitable)) || clock.sleep_for(limit));
  if (first.index() == 1) co_return Waited{WaitOutcome::TimedOut, Json()};
  auto& [ec, value] = std::get<0>(first);
  if (ec) co_return Waited{WaitOutcome::Dropped, Json()};
  co_return Waited{WaitOutcome::Reply, std::move(value)};
}

}  // namespace

asio::awaitable<Result<Json>> request_extension(BridgeState& bridge, std::string_view action, Json payload,
                                                std::optional<std::uint64_t> timeout_seconds) {
  auto queue = bridge.session_sender.get();
  if (!queue) co_return err("Extension not connected");

  const std::string request_id = support::uuid_v4();
  const std::uint64_t seconds = timeout_seconds.value_or(kDefaultRequestTimeoutSeconds);
  const std::string text = to_text(build_request_message(action, request_id, payload));

  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto slot = std::make_shared<ReplySlot>(strand, 1);
  if (auto queued = bridge.pending_requests.enter_and_queue(request_id, slot, queue, text); !queued)
    co_return std::move(queued).take_error();
  spdlog::info("[bridge] Sent action={} requestId={}", action, request_id);

  Waited waited = co_await asio::co_spawn(
      strand, wait_for_reply(slot, bridge.clock(), clamp_seconds(seconds)), asio::use_awaitable);
  switch (waited.outcome) {
    case WaitOutcome::Reply:
      co_return std::move(waited.value);
    case WaitOutcome::Dropped:
      bridge.pending_requests.remove(request_id);
      co_return err("Extension connection closed before response");
    case WaitOutcome::TimedOut:
      break;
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
