// The extension's status, the Facebook session check, the Smart Reply credentials and tab opening.

#include "integration/fakes/fake_extension.hpp"
#include "posting_fixture.hpp"

namespace tressival::testing {
namespace {

using fakes::ReplyScript;

// Runs the status, session-check, credential and open-tab commands against the bridge, and
// compares the returned JSON or error text with the frames the extension received. Tests that need
// a live session connect a scripted extension; others set the bridge's port, status or sender
// directly to reach states a normal connection would not give. Commands that succeed still answer
// JSON, which may itself carry an error field, so several tests check both layers. Tests that
// connect more than once drop the extension and wait for the cleanup log before going round again.
class SessionCommands : public PostingFixture {};

// The same command is asked before and after a connection. The first answer is compared whole, so
// an extra or missing field fails; the second is read only for the two fields that change.
TEST_F(SessionCommands, StatusFollowsTheBridge) {
  auto idle = call("get_extension_status");
  ASSERT_TRUE(idle) << idle.error();
  EXPECT_EQ(as_json(idle), (Json{{"connected", false},
                                 {"httpUrl", fmt::format("http://127.0.0.1:{}", port)},
                                 {"port", port},
                                 {"state", "CONNECTING"},
                                 {"wsUrl", fmt::format("ws://127.0.0.1:{}", port)}}));
  auto ext = connected_extension();
  auto live = call("get_extension_status");
  EXPECT_EQ(as_json(live)["connected"], true);
  EXPECT_EQ(as_json(live)["state"], "CONNECTED");
}

TEST_F(SessionCommands, StatusWithoutABoundPort) {
  // Without a port there is no address to build, so both URLs have to be null along with the port.
  // Comparing the dumped text also proves that the keys stay present.
  bridge->bound_port.set(std::nullopt);
  bridge->bridge_status.set(BridgeStatus::Disconnected);
  EXPECT_EQ(call("get_extension_status")->dump(),
            R"({"connected":false,"httpUrl":null,"port":null,"state":"DISCONNECTED","wsUrl":null})");
}

TEST_F(SessionCommands, SessionCheckAnswersEveryOutcomeInOneForm) {
  struct Case {
    const char* what;
    ReplyScript script;
    Json answer;
  };
  // The third row shows that loggedIn alone is not enough: true without success answers false,
  // with no error text. In the last row a lost contact also counts as not logged in, but says why.
  const std::vector<Case> cases = {
      {"signed in", ReplyScript::reply(Json{{"loggedIn", true}, {"success", true}}),
       Json{{"connected", true}, {"error", nullptr}, {"loggedIn", true}}},
      {"signed out",
       ReplyScript::reply(Json{{"loggedIn", false}, {"success", true}, {"error", "Not logged in"}}),
       Json{{"connected", true}, {"error", "Not logged in"}, {"loggedIn", false}}},
      {"logged in without success", ReplyScript::reply(Json{{"loggedIn", true}}),
       Json{{"connected", true}, {"error", nullptr}, {"loggedIn", false}}},
      {"lost contact", ReplyScript::lost_contact(),
       Json{{"connected", true},
            {"error",
             "We lost contact with Facebook while finishing this. The listing may have posted — check your "
             "Marketplace before retrying."},
            {"loggedIn", false}}},
  };
  // The loop variable has to stay a reference, because the cleanup count further down is worked
  // out from its address inside the vector.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ext = connected_extension();
    ext->script("checkFbSession", c.script);
    auto answer = call("check_fb_session");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(as_json(answer), c.answer);
    // Exactly one frame may go out per check. The request id is taken off first so that the rest
    // of the frame can be compared whole.
    auto sent = ext->frames_with_action("checkFbSession");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(without_request_id(sent[0]), (Json{{"action", "checkFbSession"}}));
    // Cleanup has to finish before the next round connects. The log keeps growing across rounds,
    // so the count awaited is the case's index plus one: the second row, at index 1, waits for 2.
    ext->drop();
    ASSERT_TRUE(
        logs->wait_for_count("[bridge] Extension disconnected, cleanup complete", &c - cases.data() + 1));
  }
}

TEST_F(SessionCommands, ASessionCheckTheExtensionCannotAnswerCountsAsSignedIn) {
  // No answer at all, and an answer under an action the bridge does not know, both run out the 10 s.
  for (auto kind : {ReplyScript::Kind::Never, ReplyScript::Kind::UnknownAction}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto ext = connected_extension();
    ext->script("checkFbSession", ReplyScript::of(kind));
    // Read before the command starts, so the ten seconds are counted from no later than the moment
    // the request goes out.
    const auto sent_at = clock->now();
    // Asynchronous because the command only answers once the time has run out, and this same
    // thread has to make that happen.
    auto pending = call_async("check_fb_session", Json::object());
    // Time may move only after the request has reached the extension; otherwise the limit could
    // pass before there is anything to wait for.
    ASSERT_TRUE(ext->wait_for_action("checkFbSession"));
    ASSERT_NO_FATAL_FAILURE(run_out(10, sent_at));
    // Checked before get(), which would otherwise block the test instead of failing it.
    ASSERT_TRUE(ready(pending));
    auto answer = pending.get();
    ASSERT_TRUE(answer) << answer.error();
    // Silence is read as signed in and carries no error, the opposite of the lost-contact answer,
    // which reports false.
    EXPECT_EQ(answer->dump(), R"({"connected":true,"error":null,"loggedIn":true})");
    ext->drop();
    ASSERT_TRUE(logs->wait_for_count("[bridge] Extension disconnected, cleanup complete",
                                     kind == ReplyScript::Kind::Never ? 1 : 2));
  }
}

TEST_F(SessionCommands, SessionCheckWithoutAnExtension) {
  auto answer = call("check_fb_session");
  ASSERT_TRUE(answer) << answer.error();
  // This answer has no error key at all, unlike the three-field form given while connected.
  EXPECT_EQ(answer->dump(), R"({"connected":false,"loggedIn":false})");
  EXPECT_FALSE(logs->contains("[bridge] Sent action="));
}

TEST_F(SessionCommands, CredentialsAreKeptAndReachEveryLaterSession) {
  // The command fails while offline but still keeps the credentials, as the push after connecting
  // shows.
  auto offline = call("send_auth_to_extension", Json{{"authToken", "a-1"}, {"userId", "u-1"}});
  ASSERT_FALSE(offline);
  EXPECT_EQ(offline.error(), "Extension not connected");
  auto second = call("send_auth_to_extension", Json{{"authToken", "a-2"}, {"userId", "u-2"}});
  EXPECT_EQ(second.error(), "Extension not connected");

  auto ext = connected_extension();
  // Nothing is called between connecting and this frame: the bridge sends the kept credentials by
  // itself. Only the latest pair counts, so a-2 arrives and not a-1.
  auto pushed = ext->wait_for_action("smartReplyAuth");
  ASSERT_TRUE(pushed);
  EXPECT_EQ(*pushed, (Json{{"action", "smartReplyAuth"}, {"authToken", "a-2"}, {"userId", "u-2"}}));

  auto live = call("send_auth_to_extension", Json{{"authToken", "a-3"}, {"userId", "u-3"}});
  ASSERT_TRUE(live) << live.error();
  EXPECT_TRUE(live->is_null());
  // The push on connecting was the first such frame, so the second is awaited here.
  auto sent = ext->wait_for_action("smartReplyAuth", 2);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, (Json{{"action", "smartReplyAuth"}, {"authToken", "a-3"}, {"userId", "u-3"}}));
  auto stored = bridge->smart_reply_auth.get();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->auth_token, "a-3");
  EXPECT_EQ(stored->user_id, "u-3");
}

TEST_F(SessionCommands, OpenUrlHandsTheAddressOverUnchanged) {
  EXPECT_EQ(call("extension_open_url", Json{{"url", "https://x.test"}}).error(), "Extension not connected");
  auto ext = connected_extension();
  for (std::string url :
       {"https://www.facebook.com/marketplace/you/selling", "file:///etc/hosts", "not a url"}) {
    auto answer = call("extension_open_url", Json{{"url", url}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    // The whole frame is matched, so the address must be passed on as given, even when it is not a
    // URL. Matching on the address also keeps one round from accepting the frame of an earlier
    // one.
    EXPECT_TRUE(ext->wait_for([&](const Json& f) { return f == Json{{"action", "openTab"}, {"url", url}}; }));
  }
  // A number does not decode as the url argument, so the call fails even though the extension is
  // connected.
  EXPECT_FALSE(call("extension_open_url", Json{{"url", 5}}));
}

TEST_F(SessionCommands, SendingToAClosedSessionFails) {
  // The status still says connected, but the session's queue has closed.
  auto queue = std::make_shared<extension_bridge::OutgoingQueue>(runtime.io().get_executor());
  queue->close();
  bridge->session_sender.set(queue);
  bridge->bridge_status.set(BridgeStatus::Connected);
  EXPECT_EQ(call("extension_open_url", Json{{"url", "https://x.test"}}).error(),
            "Failed to send message to extension");
  EXPECT_EQ(call("send_auth_to_extension", Json{{"authToken", "a"}, {"userId", "u"}}).error(),
            "Failed to send message to extension");
  // The other two commands return the failed send as their error; the session check succeeds and
  // puts the same text in its error field.
  EXPECT_EQ(
      as_json(call("check_fb_session")),
      (Json{{"connected", true}, {"error", "Failed to send message to extension"}, {"loggedIn", false}}));
  // Marked connected with no session to send through: the bridge's own text, not a sign-in.
  bridge->session_sender.set(nullptr);
  // Compare the check without an extension: there the status is not connected and the answer has
  // no error. Here the status claims a connection, so the missing session shows up as an error.
  EXPECT_EQ(as_json(call("check_fb_session")),
            (Json{{"connected", true}, {"error", "Extension not connected"}, {"loggedIn", false}}));
}

}  // namespace
}  // namespace tressival::testing
