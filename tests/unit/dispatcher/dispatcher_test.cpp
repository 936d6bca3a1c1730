// The calling convention as the page meets it: names, argument decoding and its error texts, and the
// guarantee that every registered call is answered.

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <stdexcept>

#include "app/command_binding.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "integration/fakes/fake_http_server.hpp"
#include "integration/fakes/seed_data.hpp"

using namespace tressival;
using app::CommandCall;
using app::CommandResult;

namespace {

// Gives each test its own fake server, runtime and app handle. The members are initialised before
// the constructor body runs, though they are declared below it, so the body can already use the
// server's address and the handle.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    // Commands whose bodies run talk only to the loopback fake.
    auto url = server.base_url();
    // One loopback address fills all three URL fields, so the fake's request count covers a call
    // to any of them. The state is handed to the handle, the only thing a CommandCall carries
    // besides its name and arguments.
    handle->manage_app_state(
        std::make_shared<app::AppState>(app::BackendConfig{url, fakes::kFakeAnonKey, url, url}));
  }

  // The answer of a registered call; none when the name is not registered.
  std::optional<CommandResult> call(const std::string& name, const std::string& args) {
    // The callback borrows this promise from the stack, so the function may not return before the
    // answer arrives; get() blocks until then. A command that never answers therefore shows up as
    // a hanging test, and a second answer would make set_value throw.
    std::promise<CommandResult> answered;
    auto future = answered.get_future();
    CommandCall c{.name = name, .args = Json::parse(args), .app = handle};
    // False means the name is unknown and the callback will not run, so waiting on the future here
    // would block for ever.
    if (!app::invoke_handler(std::move(c), [&](CommandResult r) { answered.set_value(std::move(r)); }))
      return std::nullopt;
    return future.get();
  }

  // Runs an entry directly, without the lookup by name. That lets a test build an entry around a
  // probe function that the command table doesn't hold.
  CommandResult run(const app::CommandEntry& entry, const std::string& args) {
    std::promise<CommandResult> answered;
    auto future = answered.get_future();
    app::run_entry(entry,
                   CommandCall{.name = std::string(entry.name), .args = Json::parse(args), .app = handle},
                   [&](CommandResult r) { answered.set_value(std::move(r)); });
    return future.get();
  }

  // The order matters: the handle is built from the runtime and so comes after it. Destruction
  // goes the other way round, the fixture's handle first and the server last.
  fakes::FakeHttpServer server;
  support::Runtime runtime{2};
  std::shared_ptr<app::AppHandle> handle =
      std::make_shared<app::AppHandle>(runtime, [](const std::string&, const Json&) {});
};

// rfind with position 0 can match only at the very start, which makes it a prefix test. A
// successful result is never counted as invalid arguments.
bool is_invalid_args(const CommandResult& r) {
  return !r && r.error().rfind("invalid args `", 0) == 0;
}

}  // namespace

TEST_F(DispatcherTest, CallingConvention) {
  // NotInvalidArgs says only that the arguments were decoded. The body may still fail for a reason
  // of its own, and the test accepts that.
  enum class Want { NotFound, Error, NotInvalidArgs };
  struct Case {
    const char* what;
    const char* name;
    const char* args;
    Want want;
    std::string error = "";
  };
  std::vector<Case> cases = {
      {"kebab-case name", "fetch-listings", "{}", Want::NotFound},
      {"names are case-sensitive", "Fetch_Listings", "{}", Want::NotFound},
      {"missing field of a record", "login", R"({"credentials":{"email":"a@b.c"}})", Want::Error,
       "invalid args `credentials` for command `login`: missing field `password`"},
      {"missing key", "fetch_thread", "{}", Want::Error,
       "invalid args `threadId` for command `fetch_thread`: command fetch_thread missing required key "
       "threadId"},
      {"missing record key", "login", "{}", Want::Error,
       "invalid args `credentials` for command `login`: command login missing required key credentials"},
      {"record of the wrong type", "login", R"({"credentials":"a@b.c"})", Want::Error,
       "invalid args `credentials` for command `login`: invalid type: string \"a@b.c\", expected struct "
       "LoginCredentials"},
      {"record array too short", "login", R"({"credentials":["a@b.c"]})", Want::Error,
       "invalid args `credentials` for command `login`: invalid length 1, expected struct LoginCredentials "
       "with 2 "
       "elements"},
      {"text of the wrong type", "fetch_thread", R"({"threadId":5})", Want::Error,
       "invalid args `threadId` for command `fetch_thread`: invalid type: integer `5`, expected a string"},
      {"list of the wrong type, sync command", "lookup_listing_agent_contacts", R"({"queries":5})",
       Want::Error,
       "invalid args `queries` for command `lookup_listing_agent_contacts`: invalid type: integer `5`, "
       "expected a "
       "sequence"},
      {"the first failing argument decides", "send_auth_to_extension", "{}", Want::Error,
       "invalid args `authToken` for command `send_auth_to_extension`: command send_auth_to_extension "
       "missing "
       "required key authToken"},
      {"required before optional", "sync_via_extension", R"({"traceparent":"00-x"})", Want::Error,
       "invalid args `knownIds` for command `sync_via_extension`: command sync_via_extension missing "
       "required key "
       "knownIds"},
      {"optional argument absent runs the command", "cancel_posting_via_extension", "{}",
       Want::NotInvalidArgs},
      {"record as an array in declaration order", "login", R"({"credentials":["a@b.c","pw"]})",
       Want::NotInvalidArgs},
      // `traceparent` is read (so a wrong type is refused); `_traceparent` never is.
      {"traceparent is an argument", "login",
       R"({"credentials":{"email":"a@b.c","password":"pw"},"traceparent":5})", Want::Error,
       "invalid args `traceparent` for command `login`: invalid type: integer `5`, expected a string"},
      {"_traceparent is not", "login",
       R"({"credentials":{"email":"a@b.c","password":"pw"},"_traceparent":5})", Want::NotInvalidArgs},
  };
  for (const auto& c : cases) {
    auto answer = call(c.name, c.args);
    switch (c.want) {
      case Want::NotFound:
        EXPECT_FALSE(answer.has_value()) << c.what;
        // An unregistered name yields no answer to inspect, so the text for it is asked for
        // separately.
        EXPECT_EQ(app::command_not_found_text(c.name), std::string("Command ") + c.name + " not found");
        break;
      case Want::Error:
        // These two are ASSERTs because the next line reads the error, which exists only if there
        // is an answer and it failed.
        ASSERT_TRUE(answer.has_value()) << c.what;
        ASSERT_FALSE(answer->ok()) << c.what;
        EXPECT_EQ(answer->error(), c.error) << c.what;
        break;
      case Want::NotInvalidArgs:
        ASSERT_TRUE(answer.has_value()) << c.what;
        // The message is put together only when the check fails. The result is then known to be an
        // error, so error() can be read.
        EXPECT_FALSE(is_invalid_args(*answer)) << c.what << ": " << answer->error();
        break;
    }
  }
}

// The first call lacks a field of the record; the second has a good record and fails on the later
// `traceparent`. The fake's count of zero shows that a late refusal, too, comes before any request
// is sent.
TEST_F(DispatcherTest, RefusedArgumentsNeverReachTheBody) {
  for (const char* args : {R"({"credentials":{"email":"a@b.c"}})",
                           R"({"credentials":{"email":"a@b.c","password":"pw"},"traceparent":5})"})
    ASSERT_TRUE(is_invalid_args(*call("login", args))) << args;
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(DispatcherTest, TheTableHoldsEveryCommandOnce) {
  auto table = app::command_table();
  // Adding or removing a command means changing this number as well.
  EXPECT_EQ(table.size(), 76u);
  std::set<std::string_view> names;
  for (const auto& e : table) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    // Compares addresses, not contents: the lookup has to return the very element that
    // command_table() exposes.
    EXPECT_EQ(app::find_command(e.name), &e);
    EXPECT_EQ(e.name.find('-'), std::string_view::npos) << e.name;
  }
}

namespace probe {

// Two levels keep two facts apart: the outer one is empty when the body never ran, the inner one
// when it ran without a value. It is shared by all runs, so each run has to reset it first.
std::optional<std::optional<std::string>> seen;

asio::awaitable<CommandResult> optional_text(std::optional<std::string> value) {
  seen = value;
  co_return OrderedJson{{"ran", true}};
}
asio::awaitable<CommandResult> throws_async() {
  throw std::runtime_error("boom");
  // Never reached, but the co_return makes this function a coroutine. Without it the function
  // would be an ordinary one, throwing at the call itself instead of from the awaitable.
  co_return OrderedJson();
}
CommandResult throws_sync() {
  throw std::logic_error("bad state");
}
asio::awaitable<CommandResult> throws_unknown() {
  // An int is not a std::exception, so there is no what() text to pass on.
  throw 42;
  co_return OrderedJson();
}
// The body ignores its argument and would succeed, so a failed call can only come from fetching
// the state beforehand.
asio::awaitable<CommandResult> needs_bridge(std::shared_ptr<extension_bridge::BridgeState>) {
  co_return OrderedJson();
}

}  // namespace probe

// An absent key, an explicit null and a key with a leading underscore all reach the body as an
// empty optional. None of them is an error, and the body runs each time.
TEST_F(DispatcherTest, OptionalArgumentsAbsentNullOrGiven) {
  struct Case {
    const char* args;
    std::optional<std::string> want;
  };
  std::vector<Case> cases = {
      {"{}", std::nullopt},
      {R"({"reason":null})", std::nullopt},
      {R"({"reason":"user closed"})", "user closed"},
      {R"({"_reason":"x"})", std::nullopt},
  };
  auto entry = app::async_command<&probe::optional_text>("probe", app::OptArg<std::string>{"reason"});
  for (const auto& c : cases) {
    probe::seen.reset();
    auto r = run(entry, c.args);
    ASSERT_TRUE(r.ok()) << c.args << ": " << r.error();
    ASSERT_TRUE(probe::seen.has_value()) << c.args;
    EXPECT_EQ(*probe::seen, c.want) << c.args;
  }
  // The same body bound to another key: a value sent as `_traceparent` must not turn up as
  // `traceparent`.
  auto traced = app::async_command<&probe::optional_text>("probe", app::OptArg<std::string>{"traceparent"});
  probe::seen.reset();
  ASSERT_TRUE(
      run(traced, R"({"_traceparent":"00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"})").ok());
  EXPECT_EQ(*probe::seen, std::nullopt);
}

TEST_F(DispatcherTest, ABodyThatThrowsStillAnswers) {
  struct Case {
    app::CommandEntry entry;
    std::string error;
  };
  // The three bodies cover a coroutine, a plain function and a thrown value without a text. Each
  // answer has the form "command NAME failed: REASON", with "unknown exception" as the reason for
  // the last.
  std::vector<Case> cases = {
      {app::async_command<&probe::throws_async>("probe_async"), "command probe_async failed: boom"},
      {app::sync_command<&probe::throws_sync>("probe_sync"), "command probe_sync failed: bad state"},
      {app::async_command<&probe::throws_unknown>("probe_unknown"),
       "command probe_unknown failed: unknown exception"},
  };
  for (const auto& c : cases) {
    auto r = run(c.entry, "{}");
    ASSERT_FALSE(r.ok()) << c.entry.name;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST_F(DispatcherTest, UnmanagedShellStateFailsTheCall) {
  // The fixture manages an AppState and nothing else, so the BridgeState this argument asks for
  // can't be found. The command fails with an answer that names the missing type.
  auto entry = app::async_command<&probe::needs_bridge>("probe_bridge", app::BridgeArg{});
  auto r = run(entry, "{}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "state not managed for command `probe_bridge`: BridgeState");
}

TEST_F(DispatcherTest, SyncCommandsAnswerBeforeTheDispatcherReturns) {
  // A plain bool is enough because nothing waits: the callback must have run by the time
  // invoke_handler returns. With a command answering from another thread, this check would be a
  // race.
  bool answered = false;
  CommandCall c{.name = "lookup_listing_agent_contacts", .args = Json::object(), .app = handle};
  ASSERT_TRUE(app::invoke_handler(std::move(c), [&](CommandResult) { answered = true; }));
  EXPECT_TRUE(answered);
}
