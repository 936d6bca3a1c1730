#include "extension_bridge/requests.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tressival::extension_bridge
