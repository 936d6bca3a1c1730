// The commands of this area that go to the application server and the hosted backend instead of the
// extension: smart replies, conversation matching and the photo offset, against loopback stand-ins.

#include <gtest/gtest.h>

#include <future>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "integration/fakes/fake_app_server.hpp"
#include "integration/fakes/fake_http_server.hpp"
#include "integration/fakes/fake_rest.hpp"
#include "integration/fakes/seed_data.hpp"

namespace tressival::testing {
namespace {

using fakes::FakeReply;

// Runs commands through the real dispatcher against two separate fake servers, one for the
// application server and one for the hosted backend, so a test can tell which of them a command
// called and with what headers. Each test scripts replies if it needs to, calls, then inspects the
// recorded requests.
class ServerCommands : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so the fake server has an address to give.
  ServerCommands() { use_app_server_url(app_server.base_url()); }

  // The address is fixed when the state is created, so changing it means building a new state and
  // a new handle that carries it. Calls made afterwards use the new address; the fake servers and
  // their recorded requests stay as they are.
  void use_app_server_url(std::string url) {
    state = std::make_shared<app::AppState>(
        app::BackendConfig{backend.base_url(), fakes::kFakeAnonKey, std::move(url), "http://127.0.0.1:9/r2"});
    handle = std::make_shared<app::AppHandle>(runtime, nullptr);
    handle->manage_app_state(state);
  }

  // Turns the callback into a plain return value by blocking until it fires, with no time limit.
  // The callback may therefore refer to the promise on this stack frame. An unknown command
  // returns before the wait, because nothing would ever fulfil the promise.
  app::CommandResult call(const std::string& name, Json args) {
    std::promise<app::CommandResult> done;
    auto answered = done.get_future();
    bool known = app::invoke_handler(app::CommandCall{.name = name, .args = std::move(args), .app = handle},
                                     [&](app::CommandResult r) { done.set_value(std::move(r)); });
    if (!known) return err("not registered: " + name);
    return answered.get();
  }

  // A reply on a connection of its own, so the client never resends it.
  void script(fakes::FakeHttpServer& server, const std::string& path, FakeReply reply) {
    server.script("POST", path, {reply.with_header("Connection", "close")});
  }

  // Declared first so that it is destroyed last, after the handle that was built on it.
  support::Runtime runtime{2};
  fakes::FakeAppServer app_server;
  fakes::FakeHttpServer backend;
  // Serves its tables through backend, so it must be declared after it.
  fakes::FakeRest rest{backend};
  std::shared_ptr<app::AppState> state;
  std::shared_ptr<app::AppHandle> handle;
};

// An absent context, a null one and the positional array form must all lead to the same request.
TEST_F(ServerCommands, SmartRepliesCarryTheMessageAndItsContext) {
  // Each pair holds the params as the page sends them and the context expected in the request
  // body.
  const std::vector<std::pair<Json, Json>> cases = {
      {Json{{"access_token", "tok"}, {"message", "Still available?"}}, Json(nullptr)},
      {Json{{"access_token", "tok"}, {"message", "Still available?"}, {"context", nullptr}}, Json(nullptr)},
      {Json{{"access_token", "tok"},
            {"message", "Still available?"},
            {"context", {{"buyerName", "Jo"}, {"tone", "friendly"}}}},
       Json{{"buyerName", "Jo"}, {"tone", "friendly"}}},
      {Json::array({"tok", "Still available?", nullptr}), Json(nullptr)},
  };
  for (const auto& [params, context] : cases) {
    SCOPED_TRACE(params.dump());
    // Requests pile up on the shared fake server, so they are cleared for each case to keep the
    // count of one meaningful.
    app_server.server().clear_requests();
    auto answer = call("generate_reply", Json{{"params", params}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["success"], true);
    EXPECT_EQ((*answer)["suggestions"].size(), 3u);
    auto sent = app_server.server().requests_to("POST", "/api/smart-replies");
    ASSERT_EQ(sent.size(), 1u);
    // Compared as text, so a missing context has to be written out as null and not left out.
    EXPECT_EQ(sent[0].body, Json({{"context", context}, {"message", "Still available?"}}).dump());
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    // The apikey header belongs to calls to the hosted backend, as the photo offset test shows,
    // and must not reach the application server.
    EXPECT_FALSE(sent[0].has_header("apikey"));
  }
}

// The list is passed on without checking its items: one conversation lacks a buyer, another a
// listing, and the last is a bare string, yet all three arrive unchanged.
TEST_F(ServerCommands, MatchingPassesTheConversationsOnAndAnswersTheMatches) {
  const Json conversations = Json::parse(
      R"([{"id":"t-1","buyerName":"Jo","listingId":"L-1"},{"id":"t-2","lastMessage":"hi"},"odd item"])");
  auto answer = call("match_conversations",
                     Json{{"params", {{"access_token", "tok"}, {"conversations", conversations}}}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(
      answer->dump(),
      R"({"matches":{"t-1":{"confidence":1,"listingId":"L-1"},"t-2":{"confidence":0,"listingId":null}}})");
  auto sent = app_server.server().requests_to("POST", "/api/match-conversations");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].json(), (Json{{"conversations", conversations}}));
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
}

// Only the body decides the outcome. Any JSON is handed to the page as a result, even with status
// 401 or 500, and a body that is not complete JSON is a parse error.
TEST_F(ServerCommands, WhatTheServerAnswersIsTheResultWhateverItsStatus) {
  struct Case {
    const char* what;
    std::string command;
    std::string path;
    FakeReply reply;
    // True means the command returns a result, not that the server granted the request; the 401
    // case is true.
    bool ok;
    std::string expected;  // the answer's JSON, or the opening of the error
  };
  const Json reply_args{{"params", {{"access_token", "tok"}, {"message", "m"}}}};
  const Json match_args{{"params", {{"access_token", "tok"}, {"conversations", Json::array()}}}};
  // The last case breaks off in the middle of its body. That is reported as a parse error rather
  // than a network error, even though the connection is what failed.
  const std::vector<Case> cases = {
      {"refused with a JSON body", "generate_reply", "/api/smart-replies",
       FakeReply::json(401, Json{{"error", "Invalid token"}}), true, R"({"error":"Invalid token"})"},
      {"server error object", "match_conversations", "/api/match-conversations",
       FakeReply::json(500, Json{{"error", "boom"}, {"success", false}}), true,
       R"({"error":"boom","success":false})"},
      {"proxy page", "generate_reply", "/api/smart-replies", FakeReply::bad_gateway_html(), false,
       "Parse error: "},
      {"cut body", "match_conversations", "/api/match-conversations",
       FakeReply::cut_body(200, R"({"matches":{"t-1":{}}})", 5), false, "Parse error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    script(app_server.server(), c.path, c.reply);
    auto answer = call(c.command, c.command == "generate_reply" ? reply_args : match_args);
    // Results are compared in full, but errors only by their opening, because the rest is the
    // parser's wording.
    if (c.ok) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->dump(), c.expected);
    } else {
      ASSERT_FALSE(answer) << answer->dump();
      EXPECT_EQ(answer.error().rfind(c.expected, 0), 0u) << answer.error();
    }
  }
}

// The request cannot connect, so there is no body to judge and the error has its own prefix.
TEST_F(ServerCommands, AnUnreachableServerIsANetworkError) {
  use_app_server_url("http://127.0.0.1:9");
  for (const char* command : {"generate_reply", "match_conversations"}) {
    // One set of arguments serves both commands, which works because each ignores the members it
    // does not know.
    auto answer =
        call(command,
             Json{{"params", {{"access_token", "tok"}, {"message", "m"}, {"conversations", Json::array()}}}});
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error().rfind("Network error: ", 0), 0u) << answer.error();
  }
}

// The path is simply appended to the base: a base ending in "/" followed by "/api/smart-replies"
// gives a double slash, and nothing tidies it. Configured addresses should therefore end without
// one.
TEST_F(ServerCommands, TheBaseUrlIsUsedAsItStands) {
  use_app_server_url(app_server.base_url() + "/");
  auto answer = call("generate_reply", Json{{"params", {{"access_token", "tok"}, {"message", "m"}}}});
  ASSERT_TRUE(answer) << answer.error();
  // Asks for all requests rather than those to the usual path, since the doubled slash makes this
  // a different path.
  auto sent = app_server.server().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "//api/smart-replies");
}

// Arguments are checked before anything goes out. Besides the case explained below, these lack a
// message, give conversations as an object instead of an array, or lack the token.
TEST_F(ServerCommands, ArgumentsThePageCannotSendAreRefusedBeforeAnyRequest) {
  const std::vector<std::pair<std::string, Json>> cases = {
      // The conversations screen's own shape of the call.
      {"generate_reply",
       Json{
           {"params",
            {{"conversationId", "t-1"}, {"tone", "friendly"}, {"listingContext", {{"address", "1 A St"}}}}}}},
      {"generate_reply", Json{{"params", {{"access_token", "tok"}}}}},
      {"match_conversations", Json{{"params", {{"access_token", "tok"}, {"conversations", Json::object()}}}}},
      {"match_conversations", Json{{"params", {{"conversations", Json::array()}}}}},
  };
  for (const auto& [command, args] : cases) {
    auto answer = call(command, args);
    ASSERT_FALSE(answer) << args.dump();
    EXPECT_EQ(answer.error().rfind("invalid args `params` for command `" + command + "`: ", 0), 0u)
        << answer.error();
  }
  // This case lacks both the token and the message; the error names the token.
  auto first = call("generate_reply", cases[0].second);
  EXPECT_NE(first.error().find("missing field `access_token`"), std::string::npos) << first.error();
  // Covers all five calls above, the repeated one included.
  EXPECT_EQ(app_server.server().request_count(), 0u);
}

// Two rows match both the user and the listing, with offsets 2 and 6, and the later one gives 6.
// The rows with 9 and 11 are later still but belong to another listing or user, so losing either
// filter would change the answer.
TEST_F(ServerCommands, PhotoOffsetOfTheLatestPost) {
  rest.set_rows("post_history", Json::parse(R"([
    {"user_id":"u 1","listing_id":"L/1","photo_offset":2,"posted_at":"2025-01-01T00:00:00Z"},
    {"user_id":"u 1","listing_id":"L/1","photo_offset":6,"posted_at":"2025-03-01T00:00:00Z"},
    {"user_id":"u 1","listing_id":"L-2","photo_offset":9,"posted_at":"2025-04-01T00:00:00Z"},
    {"user_id":"u-2","listing_id":"L/1","photo_offset":11,"posted_at":"2025-05-01T00:00:00Z"}
  ])"));
  auto args = [](const char* listing) {
    return Json{{"params", {{"user_id", "u 1"}, {"listing_id", listing}, {"access_token", "tok"}}}};
  };
  auto answer = call("get_photo_offset_info", args("L/1"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(), R"({"photoOffset":6})");
  auto sent = backend.requests_to("GET", "/rest/v1/post_history");
  ASSERT_EQ(sent.size(), 1u);
  // The space and the slash in the ids must be percent-encoded, to "u%201" and "L%2F1", so that
  // they stay inside their query values. Sorting by newest first with a limit of one leaves the
  // choice of the latest post to the backend.
  EXPECT_EQ(sent[0].target,
            "/rest/v1/post_history?user_id=eq.u%201&listing_id=eq.L%2F1&select=photo_offset"
            "&order=posted_at.desc&limit=1");
  EXPECT_EQ(sent[0].header("apikey"), fakes::kFakeAnonKey);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
  // A GET carries no body, so it declares no content type.
  EXPECT_FALSE(sent[0].has_header("Content-Type"));

  // A listing with no history is not an error: it starts at offset 0.
  EXPECT_EQ(call("get_photo_offset_info", args("never-posted"))->dump(), R"({"photoOffset":0})");
}

TEST_F(ServerCommands, PhotoOffsetFailures) {
  const Json args{{"params", {{"user_id", "u"}, {"listing_id", "L"}, {"access_token", "tok"}}}};
  // An error object is not a list of rows, so its photo_offset of 5 is ignored and the answer
  // falls back to 0, despite the 401.
  rest.cue("post_history", FakeReply::json(401, Json{{"message", "JWT expired"}, {"photo_offset", 5}}));
  EXPECT_EQ(call("get_photo_offset_info", args)->dump(), R"({"photoOffset":0})");
  // A body that is not JSON gets no such fallback and fails the command.
  rest.cue("post_history", FakeReply::bad_gateway_html());
  auto html = call("get_photo_offset_info", args);
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().rfind("Parse error: ", 0), 0u) << html.error();

  auto missing = call("get_photo_offset_info", Json{{"params", {{"user_id", "u"}, {"listing_id", "L"}}}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing field `access_token`"), std::string::npos);

  // Here the backend's address is the one to break, and use_app_server_url changes only the other,
  // so the state and handle are rebuilt by hand.
  state = std::make_shared<app::AppState>(
      app::BackendConfig{"http://127.0.0.1:9", fakes::kFakeAnonKey, app_server.base_url(), ""});
  handle = std::make_shared<app::AppHandle>(runtime, nullptr);
  handle->manage_app_state(state);
  auto offline = call("get_photo_offset_info", args);
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error().rfind("Network error: ", 0), 0u) << offline.error();
}

}  // namespace
}  // namespace tressival::testing
