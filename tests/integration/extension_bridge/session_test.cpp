/*
 * Drives a started bridge with fake extensions over real connections and checks a session from its
 * first message to its clean-up. A test acts through the fake, then looks at the frames it
 * received, the events published, the log lines and the bridge's own state. Effects may arrive
 * after the call that caused them, so the tests wait for the last one of a sequence before they
 * read the earlier ones. Timeouts run on the fixture's clock, which a test advances by hand.
 */
#include "extension_bridge/messages.hpp"

#include "bridge_fixture.hpp"

namespace tressival::testing {
namespace {

using fakes::FakeExtension;
using fakes::ReplyScript;

// Starts the bridge before each test, so a body begins with a bound port, the status CONNECTING
// and one bridge-state event already published.
class Session : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    // A failed start returns 0, and a fatal failure in SetUp keeps the test body from running
    // without a bridge.
    ASSERT_NE(start(), 0);
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (auto& [e, p] : events.all()) names.push_back(e);
    return names;
  }
};

TEST_F(Session, AnAuthenticatedExtensionIsGreetedThenConnected) {
  auto ext = connected_extension();
  auto frames = ext->frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames[0], extension_bridge::welcome_message());
  // This event is the last in the list below, so once it is there the exact comparison cannot run
  // too early.
  EXPECT_TRUE(events.wait_for("extension-status"));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"bridge-state", "bridge-state", "extension-status"}));
  // Entry 0 is the CONNECTING event of the start; entry 1 belongs to this connection.
  EXPECT_EQ(events.payloads("bridge-state")[1], (Json{{"state", "CONNECTED"}}));
  EXPECT_EQ(events.payloads("extension-status")[0], (Json{{"connected", true}}));
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Connected);
  EXPECT_NE(bridge->session_sender.get(), nullptr);
  EXPECT_TRUE(logs->contains(
      "[bridge] Extension authenticated — extVersion=1.0.0 extProtocolVersion=1 appProtocolVersion=1"));
}

TEST_F(Session, FirstMessagesThatDoNotAuthenticateAreRefusedWithACloseFrame) {
  const std::string secret = bridge->session_secret.get();
  // Every case is the first message of a fresh connection. The secret has 64 characters, so the
  // first three cases send 65, 32 and 64: a comparison that stopped at the shorter text, or looked
  // at the length alone, would let one of them in.
  const std::vector<std::pair<const char*, std::function<void(FakeExtension&)>>> cases = {
      {"secret and one character more", [&](FakeExtension& e) { e.authenticate(secret + "0"); }},
      {"a prefix of the secret", [&](FakeExtension& e) { e.authenticate(secret.substr(0, 32)); }},
      {"wrong secret of the right length", [&](FakeExtension& e) { e.authenticate(std::string(64, 'f')); }},
      {"no secret", [&](FakeExtension& e) { e.authenticate(std::nullopt); }},
      {"not JSON", [&](FakeExtension& e) { e.send_text("hello"); }},
      {"another action",
       [&](FakeExtension& e) {
         // The secret is right and just the action differs: knowing the secret does not replace
         // the authenticate message.
         e.send(Json{{"action", "ping"}, {"secret", secret}});
       }},
      {"a binary frame",
       [&](FakeExtension& e) {
         // Right content in the wrong kind of frame: authentication is taken from a text frame.
         e.send_binary(Json{{"action", "authenticate"}, {"secret", secret}}.dump());
       }},
  };
  std::size_t refusals = 0;
  for (const auto& [name, send_first] : cases) {
    FakeExtension ext;
    ASSERT_TRUE(ext.connect(port)) << name;
    send_first(ext);
    auto closed = ext.wait_closed();
    ASSERT_TRUE(closed) << name;
    EXPECT_TRUE(closed->close_frame) << name;
    EXPECT_EQ(closed->code, 0) << name;
    EXPECT_TRUE(ext.frames().empty()) << name;
    // The line is written before the close frame goes out.
    ++refusals;
    // The log keeps the lines of the earlier cases, so the count must equal the cases run so far;
    // a refusal logged twice would show as well.
    EXPECT_EQ(logs->texts_containing("[bridge] Authentication failed, closing connection").size(), refusals)
        << name;
  }
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Connecting);
  EXPECT_TRUE(events.payloads("extension-status").empty());
}

TEST_F(Session, NoAuthenticationWithinFiveSecondsClosesTheConnection) {
  FakeExtension ext;
  ASSERT_TRUE(ext.connect(port));
  // The bridge's timer must be waiting before the clock moves. If the clock were advanced first,
  // the five seconds could be counted from the later time and the deadline would be missed below.
  ASSERT_TRUE(clock->wait_for_sleeper(clock->now() + 5s));
  // Still open after 4 s and closed after 4 + 1 = 5 s: the two steps pin the limit from both
  // sides.
  clock->advance(4s);
  EXPECT_TRUE(ext.is_open());
  clock->advance(1s);
  auto closed = ext.wait_closed();
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->close_frame);
  EXPECT_TRUE(logs->wait_for("[bridge] Authentication failed, closing connection"));
  // Too late now: nothing changes.
  ext.authenticate(bridge->session_secret.get());
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Connecting);
  EXPECT_TRUE(events.payloads("extension-status").empty());
}

TEST_F(Session, VersionDefaultsAndANewerProtocolIsAdmittedWithAWarning) {
  // Fields left out count as version "unknown" and protocol 1, which equals the app's own, so no
  // warning is due.
  auto plain = connected_extension({.ext_version = std::nullopt, .protocol_version = std::nullopt});
  EXPECT_TRUE(logs->contains("extVersion=unknown extProtocolVersion=1 appProtocolVersion=1"));
  EXPECT_FALSE(logs->contains("newer protocol"));
  auto newer = connected_extension({.ext_version = "unknown", .protocol_version = 2});
  EXPECT_TRUE(
      logs->contains("[bridge] Extension speaks newer protocol v2 than this app (v1). Some features may not "
                     "work — please update "
                     "the desktop app."));
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Connected);
}

TEST_F(Session, DifferentVersionsWithinThirtySecondsAreReportedOnce) {
  auto first = connected_extension({.ext_version = "1.9.0"});
  clock->advance(10s);
  // The newest version is found by number, not by text: compared as strings, 1.9.0 would come out
  // above 1.10.0.
  auto second = connected_extension({.ext_version = "1.10.0"});
  auto duplicate = events.wait_for("extension-duplicate-detected");
  ASSERT_TRUE(duplicate);
  EXPECT_EQ(*duplicate,
            (Json{{"newest", "1.10.0"}, {"versions", {"1.10.0", "1.9.0"}}, {"windowSeconds", 30}}));
  EXPECT_TRUE(logs->contains(
      "[bridge] DUPLICATE EXTENSIONS DETECTED — 2 distinct versions in last 30s: [\"1.10.0\", \"1.9.0\"]"));

  // The four connections fall at 0, 10, 40 and 40 s. The 1.9.0 seen at 0 s has left the 30-second
  // window, so one distinct version remains and nothing new is reported.
  clock->advance(30s);
  auto third = connected_extension({.ext_version = "1.10.0"});
  auto fourth = connected_extension({.ext_version = "1.10.0"});
  EXPECT_EQ(events.payloads("extension-duplicate-detected").size(), 1u);
}

TEST_F(Session, CachedSmartReplyCredentialsFollowTheWelcome) {
  bridge->smart_reply_auth.set(extension_bridge::SmartReplyAuth{"token-1", "user-1"});
  auto ext = connected_extension();
  // The ping is the third frame, so waiting for it makes sure that the two before it have arrived.
  ASSERT_TRUE(ext->wait_for_action("ping"));
  auto frames = ext->frames();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0]["action"], "connected");
  EXPECT_EQ(frames[1], (Json{{"action", "smartReplyAuth"}, {"authToken", "token-1"}, {"userId", "user-1"}}));
  EXPECT_EQ(frames[2]["action"], "ping");
  EXPECT_TRUE(logs->contains("[bridge] Auto-pushed cached auth to extension on connect"));
}

TEST_F(Session, KeepAlivePingsAtOnceThenEveryTwentySeconds) {
  const auto connected_at = clock->now();
  auto ext = connected_extension();
  auto first = ext->wait_for_action("ping");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 2u);
  EXPECT_TRUE((*first)["timestamp"].is_number_integer());
  // The keep-alive has to be asleep until 20 s before the clock is advanced. After 19 s there is
  // still one ping, and the next second brings the second.
  ASSERT_TRUE(clock->wait_for_sleeper(connected_at + 20s));
  clock->advance(19s);
  EXPECT_EQ(ext->frames_with_action("ping").size(), 1u);
  clock->advance(1s);
  EXPECT_TRUE(ext->wait_for_action("ping", 2));
  ASSERT_TRUE(clock->wait_for_sleeper(connected_at + 40s));
  clock->advance(20s);
  EXPECT_TRUE(ext->wait_for_action("ping", 3));
}

TEST_F(Session, TheEndOfTheSessionAnswersWaitingRequestsAndPublishesDisconnected) {
  auto ext = connected_extension();
  // Without a reply the request stays pending until the connection is dropped, which is the state
  // this test needs.
  ext->script("postViaComposer", ReplyScript::never());
  auto pending = request("postViaComposer", Json{{"title", "House"}}, 180);
  auto sent = ext->wait_for_action("postViaComposer");
  ASSERT_TRUE(sent);
  ext->drop();
  ASSERT_TRUE(ready(pending));
  auto answer = pending.get();
  // The lost session comes back as an answer rather than an error, built from the id of the
  // request that was sent.
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, extension_bridge::lost_contact_answer((*sent)["requestId"]));
  EXPECT_TRUE(events.wait_for("extension-status", 2));
  EXPECT_EQ(events.payloads("bridge-state").back(), (Json{{"state", "DISCONNECTED"}}));
  EXPECT_EQ(events.payloads("extension-status").back(), (Json{{"connected", false}}));
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Disconnected);
  EXPECT_EQ(bridge->session_sender.get(), nullptr);
  EXPECT_EQ(bridge->pending_requests.size(), 0u);
  EXPECT_TRUE(logs->wait_for("[bridge] Extension disconnected, cleanup complete"));
}

TEST_F(Session, ACloseFrameFromTheExtensionEndsTheSession) {
  auto ext = connected_extension();
  ext->close();
  EXPECT_TRUE(events.wait_for("extension-status", 2));
  EXPECT_TRUE(logs->contains("[bridge] Extension sent close frame"));
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Disconnected);
}

TEST_F(Session, AReplacedSessionThatEndsLeavesTheNewerOneAlone) {
  auto older = connected_extension({.ext_version = "1.0.0"});
  older->script("renew", ReplyScript::never());
  auto older_request = request("renew", Json{{"listingId", "A"}}, 120);
  ASSERT_TRUE(older->wait_for_action("renew"));

  auto newer = connected_extension({.ext_version = "1.0.0"});
  // The reply is held back until release() below, so this request is still waiting while the older
  // session ends.
  newer->script("markSold", ReplyScript::of(ReplyScript::Kind::Hold));
  auto newer_request = request("markSold", Json{{"listingId", "B"}}, 60);
  ASSERT_TRUE(newer->wait_for_action("markSold"));
  EXPECT_TRUE(older->frames_with_action("markSold").empty());

  older->drop();
  ASSERT_TRUE(ready(older_request));
  auto lost = older_request.get();
  ASSERT_TRUE(lost);
  EXPECT_EQ((*lost)["stage"], "response_lost");
  // The older session's clean-up must have finished first; checked earlier, the state below would
  // hold without proving anything.
  ASSERT_TRUE(logs->wait_for("[bridge] Extension disconnected, cleanup complete"));

  // The newer session is still the live one, with its request still waiting.
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Connected);
  EXPECT_NE(bridge->session_sender.get(), nullptr);
  EXPECT_EQ(bridge->pending_requests.size(), 1u);
  EXPECT_EQ(events.payloads("extension-status").size(), 2u);  // two connects, no disconnect
  // A wait of 0 ms only looks: the request must not have been answered by the older session's end.
  EXPECT_FALSE(ready(newer_request, 0ms));

  newer->release("markSold");
  ASSERT_TRUE(ready(newer_request));
  auto sold = newer_request.get();
  ASSERT_TRUE(sold);
  EXPECT_EQ((*sold)["action"], "markSoldComplete");

  newer->drop();
  // The third status event is the first disconnect, after the two connects.
  EXPECT_TRUE(events.wait_for("extension-status", 3));
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Disconnected);
}

}  // namespace
}  // namespace tressival::testing
