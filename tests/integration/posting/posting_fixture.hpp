#pragma once

// The real bridge on an ephemeral loopback port with a manual clock, and commands called through the
// real dispatcher while a scripted extension answers them.

#include <future>
#include <memory>

#include "app/dispatcher.hpp"
#include "integration/extension_bridge/bridge_fixture.hpp"

namespace tressival::testing {

class PostingFixture : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    ASSERT_NE(start(), 0) << start_error;
  }

  // One call as the page makes it, still running while the test drives the extension and the clock.
  std::future<app::CommandResult> call_async(const std::string& name, Json args) {
    auto done = std::make_shared<std::promise<app::CommandResult>>();
    auto future = done->get_future();
    bool known = app::invoke_handler(app::CommandCall{.name = name, .args = std::move(args), .app = app},
                                     [done](app::CommandResult r) { done->set_value(std::move(r)); });
    EXPECT_TRUE(known) << name;
    if (!known) done->set_value(err("not registered: " + name));
    return future;
  }

  app::CommandResult call(const std::string& name, Json args = Json::object()) {
    auto f = call_async(name, std::move(args));
    if (!ready(f)) return err("no answer from " + name);
    return f.get();
  }

  // The extension answers as a working one would, unless a test scripts otherwise.
  std::unique_ptr<fakes::FakeExtension> working_extension() {
    fakes::FakeExtension::Options o;
    o.canned_by_default = true;
    return connected_extension(o);
  }

  // Lets the request's time limit run out: waits until the bridge sleeps on it, then moves past it.
  void run_out(std::uint64_t seconds, const extension_bridge::Clock::time_point sent_at) {
    const auto deadline = sent_at + std::chrono::seconds(seconds);
    ASSERT_TRUE(clock->wait_for_sleeper(deadline)) << "no wait of " << seconds << "s";
    clock->advance(deadline - clock->now());
  }

  // The frame the extension got for `action`, without its fresh request id.
  static Json without_request_id(Json frame) {
    EXPECT_TRUE(frame.contains("requestId") && frame["requestId"].is_string()) << frame.dump();
    frame.erase("requestId");
    return frame;
  }
};

// A command result's JSON in the byte order the program writes it.
inline Json as_json(const app::CommandResult& r) {
  return Json::parse(r->dump());
}

}  // namespace tressival::testing
