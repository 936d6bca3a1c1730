/*
 * Runs requests and one-way messages through a live bridge to a scripted extension and checks what
 * each side receives. A request goes out with an action and a new id, waits in the bridge's table
 * of pending requests, and ends through a reply with that id, its time limit or the loss of the
 * connection. Messages the extension sends by itself come out as events for the page instead. Time
 * limits run on a clock the tests move by hand, so a test must first wait until the bridge sleeps
 * on it. Many tests end by checking that the table is empty or that another request still works.
 */
#include "extension_bridge/messages.hpp"

#include <regex>
#include <set>

#include "bridge_fixture.hpp"

namespace tressival::testing {
namespace {

using extension_bridge::send_to_extension;
using fakes::FakeExtension;
using fakes::ReplyScript;

// Starts the bridge for every test but connects no extension; a test that needs a session calls
// connected_extension() itself.
class Requests : public BridgeFixture {
 protected:
  void SetUp() override {
    BridgeFixture::SetUp();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // bridge that did not start.
    ASSERT_NE(start(), 0);
  }
  // Member names in the object's own order, which is alphabetical, so expected lists have to be
  // written sorted.
  static std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (auto& [k, v] : object.items()) out.push_back(k);
    return out;
  }
};

TEST_F(Requests, TheExtensionReceivesThePayloadWithActionAndAFreshRequestId) {
  auto ext = connected_extension();
  ext->script("markSold", ReplyScript::reply({{"success", true}, {"note", "sold"}}));
  auto sold = request("markSold", Json{{"listingId", "L-1"}}, 60);
  ASSERT_TRUE(ready(sold));
  auto reply = sold.get();
  ASSERT_TRUE(reply) << reply.error();

  auto sent = ext->frames_with_action("markSold");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(keys(sent[0]), (std::vector<std::string>{"action", "listingId", "requestId"}));
  const std::string id = sent[0]["requestId"];
  // The form of a random UUID: the third group starts with the version digit 4, the fourth with 8,
  // 9, a or b.
  EXPECT_TRUE(std::regex_match(
      id, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")))
      << id;
  // The whole reply, as the extension sent it.
  EXPECT_EQ(*reply,
            (Json{{"action", "markSoldComplete"}, {"note", "sold"}, {"requestId", id}, {"success", true}}));
  EXPECT_TRUE(logs->contains(fmt::format("[bridge] Sent action=markSold requestId={}", id)));
  EXPECT_TRUE(logs->contains("[bridge] Response received: markSoldComplete"));
  // The reply takes the entry out of the table; one left behind would stay until its time limit.
  EXPECT_EQ(bridge->pending_requests.size(), 0u);
}

TEST_F(Requests, PayloadMembersNamedActionAreReplacedAndOtherPayloadsAreNotSent) {
  auto ext = connected_extension();
  // The payload brings an action of its own. The requested "renew" must win, or a caller's data
  // could turn one command into another.
  auto replaced = request("renew", Json{{"action", "delete"}, {"listingId", "x"}}, 120);
  ASSERT_TRUE(ready(replaced));
  EXPECT_TRUE(replaced.get());
  // A null payload is accepted as an empty one: the frame holds just the action and the request
  // id.
  auto null_payload = request("sync", Json(), 3600);
  ASSERT_TRUE(ready(null_payload));
  EXPECT_TRUE(null_payload.get());
  auto renew = ext->frames_with_action("renew");
  ASSERT_EQ(renew.size(), 1u);
  EXPECT_EQ(renew[0]["listingId"], "x");
  EXPECT_TRUE(ext->frames_with_action("delete").empty());
  auto sync = ext->frames_with_action("sync");
  ASSERT_EQ(sync.size(), 1u);
  EXPECT_EQ(keys(sync[0]), (std::vector<std::string>{"action", "requestId"}));
}

TEST_F(Requests, ConcurrentRequestsEachGetTheirOwnReplyInAnyOrder) {
  auto ext = connected_extension();
  ext->script("fetchThread", ReplyScript::of(ReplyScript::Kind::Hold));
  ext->script("fetchConversations", ReplyScript::of(ReplyScript::Kind::Hold));
  auto thread = request("fetchThread", Json{{"threadId", "t"}}, 120);
  auto conversations = request("fetchConversations", Json::object(), 120);
  ASSERT_TRUE(ext->wait_for_action("fetchThread"));
  ASSERT_TRUE(ext->wait_for_action("fetchConversations"));
  // Released in the opposite order to the requests, so matching replies by arrival instead of by
  // id would complete the wrong future.
  ext->release("fetchConversations");
  ASSERT_TRUE(ready(conversations));
  // A wait of 0 ms only looks at the future's state. It shows that the other reply did not
  // complete this request.
  EXPECT_FALSE(ready(thread, 0ms));
  ext->release("fetchThread");
  ASSERT_TRUE(ready(thread));
  EXPECT_EQ(thread.get()->at("action"), "fetchThreadComplete");
  EXPECT_EQ(conversations.get()->at("action"), "fetchConversationsComplete");
}

// The reader hands each reply over without a copy, while requests are still being sent: every one of many
// requests in flight gets the reply to itself. The benchmark's fake, which keeps no request frames,
// answers the same way.
TEST_F(Requests, ManyConcurrentRequestsEachGetTheirOwnReply) {
  constexpr int kRequests = 64;
  for (const bool keep_request_frames : {true, false}) {
    FakeExtension::Options o;
    o.keep_request_frames = keep_request_frames;
    auto ext = connected_extension(o);
    ext->script("updatePrice", ReplyScript::canned());
    std::vector<std::future<Result<Json>>> pending;
    for (int i = 0; i < kRequests; ++i)
      pending.push_back(
          request("updatePrice", Json{{"listingId", fmt::format("L-{}", i)}, {"newPrice", i}}, 60));
    // A set drops duplicates, so reaching 64 entries at the end proves that no two requests shared
    // an id.
    std::set<std::string> reply_ids;
    for (int i = 0; i < kRequests; ++i) {
      ASSERT_TRUE(ready(pending[i])) << i;
      auto reply = pending[i].get();
      ASSERT_TRUE(reply) << reply.error();
      const std::string id = (*reply)["requestId"];
      reply_ids.insert(id);
      // Request i sent listing L-i and price i. A reply handed to the wrong request would carry
      // another number and fail here, even if it were well formed.
      EXPECT_EQ(*reply, (Json{{"action", "priceUpdateComplete"},
                              {"listingId", fmt::format("L-{}", i)},
                              {"newPrice", i},
                              {"requestId", id},
                              {"success", true}}));
    }
    EXPECT_EQ(reply_ids.size(), static_cast<std::size_t>(kRequests));
    std::set<std::string> sent_ids;
    for (const auto& f : ext->frames_with_action("updatePrice"))
      sent_ids.insert(f["requestId"].get<std::string>());
    // With frames kept, the ids that went out must be exactly those that came back. Without them
    // there is nothing to compare, and the empty set shows that the option took effect.
    if (keep_request_frames)
      EXPECT_EQ(sent_ids, reply_ids);
    else
      EXPECT_TRUE(sent_ids.empty());
    EXPECT_EQ(bridge->pending_requests.size(), 0u);
    // The next session starts once this one has ended.
    const std::size_t states = events.payloads("bridge-state").size();
    ext->drop();
    ASSERT_TRUE(events.wait_for("bridge-state", states + 1));
  }
}

TEST_F(Requests, NoReplyWithinTheTimeOut) {
  auto ext = connected_extension();
  ext->script("checkFbSession", ReplyScript::never());
  // Read before the request is made, so the expected limit can be worked out as t + 10 s; the
  // clock stands still until the test advances it.
  const auto t = clock->now();
  auto check = request("checkFbSession", Json::object(), 10);
  auto sent = ext->wait_for_action("checkFbSession");
  ASSERT_TRUE(sent);
  // The alarm must be asleep before time moves. Advancing earlier could let the limit be reckoned
  // from the later time, and the request would outlast the steps below.
  ASSERT_TRUE(clock->wait_for_sleeper(t + 10s));
  // Nine seconds leave the request waiting and the tenth ends it, which pins the limit to exactly
  // 10 s.
  clock->advance(9s);
  EXPECT_FALSE(ready(check, 0ms));
  clock->advance(1s);
  ASSERT_TRUE(ready(check));
  auto answer = check.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Extension did not respond within 10s");
  EXPECT_EQ(bridge->pending_requests.size(), 0u);

  // A reply that comes later finds no request and is dropped; the session goes on.
  ext->send(
      Json{{"action", "checkFbSessionComplete"}, {"requestId", (*sent)["requestId"]}, {"loggedIn", true}});
  // Replaces the script that never answers, so the next request of the same action completes
  // normally.
  ext->script("checkFbSession", ReplyScript::reply());
  auto again = request("checkFbSession", Json::object(), 10);
  ASSERT_TRUE(ready(again));
  EXPECT_TRUE(again.get());
}

TEST_F(Requests, WithoutATimeOutTheLimitIsAnHour) {
  auto ext = connected_extension();
  ext->script("delete", ReplyScript::never());
  const auto t = clock->now();
  // No limit is passed, so the default applies: still waiting at 3599 s, failed at 3600 s.
  auto pending = request("delete", Json{{"listingIds", {"1", "2"}}});
  ASSERT_TRUE(clock->wait_for_sleeper(t + 3600s));
  clock->advance(3599s);
  EXPECT_FALSE(ready(pending, 0ms));
  clock->advance(1s);
  ASSERT_TRUE(ready(pending));
  EXPECT_EQ(pending.get().error(), "Extension did not respond within 3600s");
}

TEST_F(Requests, ARepliesNotInTheTableStillAnswersItsRequest) {
  auto ext = connected_extension();
  // The extension answers a cancel with "cancelPostComplete", which the reader's table does not name.
  auto cancel = request("cancelPost", Json{{"reason", "user_cancelled"}}, 5);
  ASSERT_TRUE(ready(cancel));
  auto reply = cancel.get();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["action"], "cancelPostComplete");
  EXPECT_TRUE(logs->contains("[bridge] Response received: cancelPostComplete"));
  EXPECT_FALSE(logs->contains("Unknown action"));
}

TEST_F(Requests, WrongIdsAndUnknownRepliesLeaveTheRequestWaiting) {
  auto ext = connected_extension();
  ext->script("updatePrice", ReplyScript::of(ReplyScript::Kind::WrongRequestId));
  ext->script("uploadMarketplacePhotos", ReplyScript::of(ReplyScript::Kind::UnknownAction));
  const auto t = clock->now();
  auto price = request("updatePrice", Json{{"price", 5}}, 60);
  auto photos = request("uploadMarketplacePhotos", Json{{"photo_urls", Json::array()}}, 300);
  // Both log lines are awaited first, so the replies have certainly been read when the futures are
  // found still waiting.
  ASSERT_TRUE(logs->wait_for("[bridge] Response received: priceUpdateComplete"));
  ASSERT_TRUE(logs->wait_for("[bridge] Unknown action: mysteryReply"));
  EXPECT_FALSE(ready(price, 0ms));
  EXPECT_FALSE(ready(photos, 0ms));
  // One alarm watches both: it rings for the earlier limit, then sleeps on until the later one.
  ASSERT_TRUE(clock->wait_for_sleeper(t + 60s));
  clock->advance(60s);
  ASSERT_TRUE(ready(price));
  EXPECT_EQ(price.get().error(), "Extension did not respond within 60s");
  // The clock stands at t + 60 s, and the alarm must have gone back to sleep before the next step.
  // Another 240 s then reaches the later limit of 300 s.
  ASSERT_TRUE(clock->wait_for_sleeper(t + 300s));
  EXPECT_FALSE(ready(photos, 0ms));
  clock->advance(240s);
  ASSERT_TRUE(ready(photos));
  EXPECT_EQ(photos.get().error(), "Extension did not respond within 300s");
}

TEST_F(Requests, TheFirstOfTwoRepliesCompletesTheRequest) {
  auto ext = connected_extension();
  ext->script("sync", ReplyScript::of(ReplyScript::Kind::Twice));
  auto sync = request("sync", Json::object(), 3600);
  ASSERT_TRUE(ready(sync));
  EXPECT_TRUE(sync.get());
  // Travels over the same session, so its reply is read after both sync replies. That makes the
  // count of two log lines below dependable without a separate wait.
  auto next = request("renew", Json::object(), 120);
  ASSERT_TRUE(ready(next));
  EXPECT_EQ(next.get()->at("action"), "renewComplete");
  // Both replies are logged, though the second finds no request waiting and changes nothing.
  EXPECT_EQ(logs->texts_containing("[bridge] Response received: syncComplete").size(), 2u);
  EXPECT_EQ(bridge->pending_requests.size(), 0u);
}

TEST_F(Requests, APongWithTheRequestIdAnswersAPongWithoutOneDoesNothing) {
  auto ext = connected_extension();
  auto ping = request("ping", Json::object(), 10);  // the fake answers "ping" requests with "pong"
  ASSERT_TRUE(ready(ping));
  EXPECT_EQ(ping.get()->at("action"), "pong");
  ext->send(Json{{"action", "pong"}});
  ext->send(Json{{"action", "test"}});
  // Used as a marker: once this reply is in, the two messages sent before it have been read too,
  // so a missing log line means they were accepted quietly.
  auto after = request("renew", Json::object(), 120);
  ASSERT_TRUE(ready(after));
  EXPECT_FALSE(logs->contains("Unknown action"));
}

TEST_F(Requests, ADroppedConnectionAnswersEveryWaitingRequestWithItsOwnId) {
  auto ext = connected_extension();
  ext->script("postViaComposer", ReplyScript::never());
  // Receiving the upload makes the fake close the connection, which ends the post request as well
  // although nothing was wrong with it.
  ext->script("uploadMarketplacePhotos", ReplyScript::of(ReplyScript::Kind::Drop));
  auto post = request("postViaComposer", Json::object(), 180);
  // Waits until the post has reached the extension, so it is surely pending when the connection
  // drops, and keeps its frame for the id.
  auto post_sent = ext->wait_for_action("postViaComposer");
  ASSERT_TRUE(post_sent);
  auto upload = request("uploadMarketplacePhotos", Json::object(), 300);
  ASSERT_TRUE(ready(post));
  ASSERT_TRUE(ready(upload));
  auto upload_sent = ext->frames_with_action("uploadMarketplacePhotos");
  ASSERT_EQ(upload_sent.size(), 1u);
  // Lost contact arrives as a reply value and not as an error, and each one is built with the id
  // of its own request.
  EXPECT_EQ(*post.get(), extension_bridge::lost_contact_answer((*post_sent)["requestId"]));
  EXPECT_EQ(*upload.get(), extension_bridge::lost_contact_answer(upload_sent[0]["requestId"]));
}

TEST_F(Requests, WithoutASessionBothOperationsFailAtOnce) {
  // No extension was connected, so the request fails without the clock being moved and without
  // entering the table.
  auto req = request("markSold", Json{{"listingId", "1"}}, 60);
  ASSERT_TRUE(ready(req));
  EXPECT_EQ(req.get().error(), "Extension not connected");
  auto sent = send_to_extension(*bridge, Json{{"action", "openTab"}, {"url", "https://x"}});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Extension not connected");
  EXPECT_EQ(bridge->pending_requests.size(), 0u);
}

TEST_F(Requests, SendToExtensionQueuesTheMessageUnchanged) {
  auto ext = connected_extension();
  const Json message = {{"action", "openTab"}, {"url", "https://example.test/a?b=c"}};
  ASSERT_TRUE(send_to_extension(*bridge, message));
  auto got = ext->wait_for_action("openTab");
  ASSERT_TRUE(got);
  // Unlike a request, the message gets no request id, and nothing is kept waiting for a reply.
  EXPECT_EQ(*got, message);
}

TEST_F(Requests, TheExtensionsOwnMessagesReachThePageWhole) {
  auto ext = connected_extension();
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"action", "progress"}, {"message", "3 of 9"}, {"count", 3}, {"total", 9}}, "sync-progress"},
      {{{"action", "postViaComposerProgress"}, {"step", "photos"}}, "posting-progress"},
      {{{"action", "openListing"}, {"listingId", "L"}}, "open-listing-from-extension"},
      {{{"action", "listingsData"}, {"listings", Json::array()}}, "listings-data"},
      {{{"action", "permissionState"}, {"state", "denied"}, {"reason", "user"}},
       "extension-permission-state"},
      {{{"action", "newConversations"}, {"conversations", {1, 2}}}, "new-conversations"},
      {{{"action", "messageThreadContext"}, {"threadId", "t"}}, "message-thread-context"},
      {{{"action", "requestSmartReplyAuth"}}, "extension-request-auth"},
  };
  // Each message is sent and awaited in turn. The payload must equal the whole message, action
  // included, so the page loses no member that the bridge itself does not use.
  for (const auto& [message, event] : cases) {
    ext->send(message);
    auto got = events.wait_for(event);
    ASSERT_TRUE(got) << event;
    EXPECT_EQ(*got, message) << event;
  }
  // This message named a step and nothing more, so the log shows a question mark after the slash.
  EXPECT_TRUE(logs->contains("[composer-progress] photos/? "));
  EXPECT_TRUE(logs->contains("[bridge] Extension reports permissionState=denied reason=user"));
  // The number is the length of the conversations array, here two.
  EXPECT_TRUE(logs->contains("[bridge] 2 new/updated conversation(s) pushed from extension"));
}

TEST_F(Requests, JunkIsSkippedAndTheSessionGoesOn) {
  auto ext = connected_extension();
  ext->send_text("{not json");
  ext->send_binary("\x01\x02");
  // A request id that nobody waits for does not make a reply known, so this one is logged by its
  // action and dropped.
  ext->send(Json{{"action", "fooComplete"}, {"requestId", "nobody"}});
  ext->send(Json::array({1, 2}));
  ASSERT_TRUE(logs->wait_for("[bridge] Invalid JSON from extension: "));
  ASSERT_TRUE(logs->wait_for("[bridge] Unknown action: fooComplete"));
  ASSERT_TRUE(logs->wait_for("[bridge] Unknown action: "));
  // Sent behind the junk on the same connection, so its answer shows that the reader got past all
  // four messages.
  auto after = request("renew", Json::object(), 120);
  ASSERT_TRUE(ready(after));
  EXPECT_TRUE(after.get());
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Connected);
}

}  // namespace
}  // namespace tressival::testing
