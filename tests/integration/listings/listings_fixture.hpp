/*
 * Drives registered commands in-process and lets a test wait for each answer as if it were a plain
 * function call. The constructor points both service addresses at the same fake server and hands
 * the resulting state to the app handle. A test then goes through `call` by command name or `run`
 * for a coroutine, while emitted events collect under a mutex until `events` copies them out.
 */
#pragma once

// A program without a window whose hosted backend and application server are one loopback fake, with
// the events it emits recorded.

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "integration/fakes/fake_http_server.hpp"
#include "integration/fakes/fake_rest.hpp"
#include "integration/fakes/run_sync.hpp"
#include "integration/fakes/seed_data.hpp"

namespace tressival::testing_support {

struct Emitted {
  std::string event;
  Json payload;
};

class ListingsFixture : public ::testing::Test {
 protected:
  static constexpr const char* kPhotoBase = "https://cdn.example/listing-photos";

  ListingsFixture() {
    const auto url = server.base_url();
    state = std::make_shared<app::AppState>(app::BackendConfig{url, fakes::kFakeAnonKey, url, kPhotoBase});
    app->manage_app_state(state);
  }

  template <class T>
  T run(asio::awaitable<T> task) {
    return fakes::run_sync(runtime, std::move(task));
  }

  // One call through the dispatcher, as the page makes it.
  app::CommandResult call(const std::string& name, const Json& args) {
    std::promise<app::CommandResult> answered;
    auto future = answered.get_future();
    bool known = app::invoke_handler(app::CommandCall{.name = name, .args = args, .app = app},
                                     [&](app::CommandResult r) { answered.set_value(std::move(r)); });
    // An unknown name gets no answer through the callback, so waiting on the future would hang;
    // the test is marked failed and an error returned instead.
    EXPECT_TRUE(known) << name;
    if (!known) return err("not registered");
    return future.get();
  }

  std::vector<Emitted> events(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    std::vector<Emitted> out;
    for (const auto& e : m_events)
      if (e.event == name) out.push_back(e);
    return out;
  }

  // Declaration order matters: `rest` is built on `server` and `app` on `runtime`, and destruction
  // runs the other way round.
  fakes::FakeHttpServer server;
  fakes::FakeRest rest{server};
  support::Runtime runtime{2};
  std::shared_ptr<app::AppState> state;
  std::shared_ptr<app::AppHandle> app =
      std::make_shared<app::AppHandle>(runtime, [this](const std::string& event, const Json& payload) {
        std::lock_guard lock(m_mutex);
        m_events.push_back({event, payload});
      });

 private:
  // Mutable so that the const `events` can lock it.
  mutable std::mutex m_mutex;
  std::vector<Emitted> m_events;
};

}  // namespace tressival::testing_support
