#include "extension_bridge/requests.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <future>

#include "extension_bridge/clock.hpp"
#include "integration/fakes/run_sync.hpp"

namespace tressival::extension_bridge {
namespace {

// A session whose writer has stopped: its queue is closed while the sender is still in place.
TEST(Requests, AClosedQueueFailsToSendAndLeavesNoEntry) {
  support::Runtime runtime(1, 1);
  BridgeState bridge(nullptr, BridgeOptions{});
  auto queue = std::make_shared<OutgoingQueue>(runtime.executor());
  queue->close();
  bridge.session_sender.set(queue);

  auto sent = send_to_extension(bridge, Json{{"action", "openTab"}});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Failed to send message to extension");

  auto requested = fakes::run_sync(runtime, request_extension(bridge, "markSold", Json::object(), 60));
  ASSERT_FALSE(requested);
  EXPECT_EQ(requested.error(), "Failed to send message to extension");
  EXPECT_EQ(bridge.pending_requests.size(), 0u);
}

TEST(OutgoingQueue, KeepsOrderAndDrainsAfterClose) {
  support::Runtime runtime(1, 1);
  auto queue = std::make_shared<OutgoingQueue>(runtime.executor());
  EXPECT_TRUE(queue->push("a"));
  EXPECT_TRUE(queue->push("b"));
  queue->close();
  EXPECT_FALSE(queue->push("c"));
  auto take_all = [](std::shared_ptr<OutgoingQueue> q) -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> out;
    while (auto t = co_await q->take()) out.push_back(*t);
    co_return out;
  };
  EXPECT_EQ(fakes::run_sync(runtime, take_all(queue)), (std::vector<std::string>{"a", "b"}));
}

// A request's time-out is cancelled on every reply: the wait answers instead of throwing.
TEST(RealClock, ACancelledWaitAnswersFalseAndAReachedOneTrue) {
  support::Runtime runtime(1, 1);
  auto clock = real_clock();
  EXPECT_TRUE(fakes::run_sync(runtime, clock->sleep_for(std::chrono::milliseconds(1))));

  asio::cancellation_signal stop;
  std::promise<bool> answered;
  asio::co_spawn(runtime.executor(), clock->sleep_for(std::chrono::hours(1)),
                 asio::bind_cancellation_slot(stop.slot(), [&](std::exception_ptr e, bool reached) {
                   if (e) std::rethrow_exception(e);
                   answered.set_value(reached);
                 }));
  // One runtime thread: the wait is in place before this runs.
  asio::post(runtime.executor(), [&] { stop.emit(asio::cancellation_type::terminal); });
  EXPECT_FALSE(answered.get_future().get());
}

}  // namespace
}  // namespace tressival::extension_bridge
