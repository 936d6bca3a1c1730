#include "extension_bridge/requests.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <future>
#include <map>

#include "extension_bridge/clock.hpp"
#include "integration/fakes/manual_clock.hpp"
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

// What a slot was sent: its error and, when none, its value.
asio::awaitable<std::pair<boost::system::error_code, Json>> answer_of(std::shared_ptr<ReplySlot> slot) {
  auto [ec, value] = co_await slot->async_receive(asio::as_tuple(asio::use_awaitable));
  co_return std::pair{ec, std::move(value)};
}

// The fewest alarms that cover the deadlines: a later deadline waits on an earlier alarm, which arms
// itself again for it; an earlier one starts its own; a reply needs no alarm cancelled.
TEST(PendingRequests, DeadlinesShareAlarmsAndEachRunsOutOnTime) {
  using namespace std::chrono_literals;
  support::Runtime runtime(1, 1);
  auto clock = std::make_shared<fakes::ManualClock>();
  PendingRequests pending;
  auto queue = std::make_shared<OutgoingQueue>(runtime.executor());
  const auto t = clock->now();
  std::map<std::string, std::shared_ptr<ReplySlot>> slots;
  for (const auto& [id, seconds] :
       {std::pair{"long", 300s}, {"short", 60s}, {"also-short", 60s}, {"later", 120s}}) {
    slots[id] = std::make_shared<ReplySlot>(runtime.executor(), 1);
    ASSERT_TRUE(pending.enter_and_queue(id, slots[id], queue, "{}",
                                        RequestDeadline{clock, runtime.executor(), t + seconds}));
  }
  ASSERT_TRUE(clock->wait_for_sleeper(t + 60s));
  EXPECT_EQ(clock->sleepers(), 2u);  // at 300 s for "long", at 60 s for the rest
  EXPECT_TRUE(pending.deliver("also-short", Json{{"action", "done"}}));

  clock->advance(60s);
  EXPECT_EQ(fakes::run_sync(runtime, answer_of(slots["short"])).first, asio::error::timed_out);
  auto replied = fakes::run_sync(runtime, answer_of(slots["also-short"]));
  EXPECT_FALSE(replied.first);
  EXPECT_EQ(replied.second, (Json{{"action", "done"}}));
  ASSERT_TRUE(clock->wait_for_sleeper(t + 120s));
  EXPECT_EQ(pending.size(), 2u);

  clock->advance(60s);
  EXPECT_EQ(fakes::run_sync(runtime, answer_of(slots["later"])).first, asio::error::timed_out);
  EXPECT_TRUE(pending.contains("long"));
  clock->advance(180s);
  EXPECT_EQ(fakes::run_sync(runtime, answer_of(slots["long"])).first, asio::error::timed_out);
  EXPECT_EQ(pending.size(), 0u);
}

}  // namespace
}  // namespace tressival::extension_bridge
