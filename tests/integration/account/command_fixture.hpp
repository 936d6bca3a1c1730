#pragma once

// Calls commands through the real dispatcher against the loopback stand-ins of the hosted backend and
// the application server.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "integration/fakes/fake_app_server.hpp"
#include "integration/fakes/fake_backend.hpp"
#include "support/runtime.hpp"

namespace tressival::testing {

// What a test expects of one call: the answer as JSON text, the exact error, or the error's opening.
struct Expect {
  enum class Kind { Answer, AnswerContains, Error, ErrorPrefix } kind;
  std::string text;
  static Expect answer(std::string json) { return {Kind::Answer, std::move(json)}; }
  static Expect answer_containing(std::string part) { return {Kind::AnswerContains, std::move(part)}; }
  static Expect error(std::string t) { return {Kind::Error, std::move(t)}; }
  static Expect error_prefix(std::string t) { return {Kind::ErrorPrefix, std::move(t)}; }
};

inline void check(const app::CommandResult& r, const Expect& e) {
  switch (e.kind) {
    case Expect::Kind::Answer:
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->dump(), e.text);
      break;
    case Expect::Kind::AnswerContains:
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_NE(r->dump().find(e.text), std::string::npos) << r->dump();
      break;
    case Expect::Kind::Error:
      ASSERT_FALSE(r.ok()) << r->dump();
      EXPECT_EQ(r.error(), e.text);
      break;
    case Expect::Kind::ErrorPrefix:
      ASSERT_FALSE(r.ok()) << r->dump();
      EXPECT_EQ(r.error().rfind(e.text, 0), 0u) << r.error();
      break;
  }
}

// A scripted reply on a connection of its own (see the stand-ins' handlers for why).
inline void script(fakes::FakeHttpServer& server, const std::string& method, const std::string& path,
                   fakes::FakeReply reply) {
  server.script(method, path, {reply.with_header("Connection", "close")});
}

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() {
    // The seeded accounts, but empty tables: each test puts in the rows it reads.
    auto seed = fakes::default_seed_data();
    seed.tables = Json::object();
    backend.seed(seed);
    state = std::make_shared<app::AppState>(app::BackendConfig{
        backend.base_url(), backend.anon_key(), app_server.base_url(), "http://127.0.0.1:9/r2"});
    handle->manage_app_state(state);
  }

  app::CommandResult call(const std::string& name, Json args = Json::object()) {
    std::promise<app::CommandResult> done;
    auto answered = done.get_future();
    app::CommandCall c{.name = name, .args = std::move(args), .app = handle};
    bool registered =
        app::invoke_handler(std::move(c), [&](app::CommandResult r) { done.set_value(std::move(r)); });
    if (!registered) return err("not registered: " + name);
    return answered.get();
  }

  // A signed-in session of the seeded agent.
  Json session() { return backend.sign_in(fakes::default_seed_data().accounts.front().email); }
  std::string agent_id() const { return fakes::default_seed_data().accounts.front().id; }

  std::size_t requests() { return backend.server().request_count() + app_server.server().request_count(); }

  support::Runtime runtime{2};
  std::shared_ptr<app::AppHandle> handle = std::make_shared<app::AppHandle>(runtime, nullptr);
  fakes::FakeBackend backend;
  fakes::FakeAppServer app_server{&backend};
  std::shared_ptr<app::AppState> state;
};

}  // namespace tressival::testing
