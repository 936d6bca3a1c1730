// Every command that relays one request to the extension, through the real dispatcher and bridge, with
// the scripted extension on the other end of a loopback WebSocket.

#include "extension_bridge/messages.hpp"
#include "integration/fakes/fake_extension.hpp"
#include "posting_fixture.hpp"

namespace tressival::testing {
namespace {

using fakes::ReplyScript;

// The exact text a relay command answers with no session; the cancel command is the exception, as
// it reports success.
constexpr const char* kNotConnected =
    "Extension not connected. Please make sure the Chrome extension is installed and Chrome is running.";

// One command that hands its request to the extension and answers the reply unchanged.
struct Relay {
  // Name and arguments as the caller passes them to the dispatcher.
  std::string command;
  Json args;
  // Not unique in the table: both delete commands send `delete`, so tests count earlier frames
  // before they wait for a new one.
  std::string action;
  Json payload;  // what the extension receives, besides `action` and `requestId`
  // In seconds. The same number drives the clock in the timeout test and appears in the expected
  // error text.
  std::uint64_t timeout;
};

// Credentials the Facebook commands require as arguments. The expected payloads leave them out, so
// a command that passed them on to the extension would fail the comparison.
Json creds() {
  return Json{{"access_token", "tok"}, {"user_id", "u-1"}};
}
// Members of `extra` win over the credentials if the names are the same.
Json with_creds(Json extra) {
  Json p = creds();
  p.update(extra);
  return p;
}

// The table drives most of the tests below, and its rows hold the conversion rules. One leading
// `fb-` is dropped where an id goes to delete, price, sold or renew: `fb-fb-8` becomes `fb-8`, and
// `FB-4` stays because the match is case-sensitive. Sync, thread and photo ids pass unchanged.
// Photo order is kept. For a single delete, `facebook_id` wins over `listing_id`, so `fb-9` gives
// `9`. Extra arguments such as `_traceparent` are not forwarded.
const std::vector<Relay>& relays() {
  static const std::vector<Relay> table = {
      {"upload_marketplace_photos_v2",
       Json{{"params", {{"listing_id", "fb-5"}, {"photo_urls", {"b.jpg", "a.jpg"}}, {"actor_id", "act"}}}},
       "uploadMarketplacePhotos",
       Json{{"actor_id", "act"}, {"listing_id", "fb-5"}, {"photo_urls", {"b.jpg", "a.jpg"}}}, 300},
      {"cancel_posting_via_extension", Json::object(), "cancelPost", Json{{"reason", "user_cancelled"}}, 5},
      {"delete_marketplace_listings",
       Json{{"params", with_creds({{"listing_ids", {"fb-1", "2", "fb-3"}}, {"listing_id", "ignored"}})}},
       "delete", Json{{"facebookPostIds", {"1", "2", "3"}}}, 3600},
      {"delete_marketplace_listing",
       Json{{"params", with_creds({{"listing_id", "abc"}, {"facebook_id", "fb-9"}})}}, "delete",
       Json{{"facebookPostIds", {"9"}}}, 60},
      {"update_facebook_price", Json{{"params", with_creds({{"listing_id", "fb-7"}, {"new_price", 250000}})}},
       "updatePrice", Json{{"listingId", "7"}, {"newPrice", 250000.0}}, 60},
      {"mark_facebook_sold", Json{{"params", with_creds({{"listing_id", "fb-fb-8"}})}}, "markSold",
       Json{{"listingId", "fb-8"}}, 60},
      {"renew_facebook_listing", Json{{"params", with_creds({{"listing_id", "FB-4"}})}}, "renew",
       Json{{"listingId", "FB-4"}}, 120},
      {"sync_via_extension", Json{{"knownIds", {"fb-1", "22"}}, {"_traceparent", "ignored"}}, "sync",
       Json{{"knownIds", {"fb-1", "22"}}}, 3600},
      {"fetch_conversations", Json::object(), "fetchConversations", Json::object(), 120},
      {"fetch_thread", Json{{"threadId", "fb-77"}}, "fetchThread", Json{{"threadId", "fb-77"}}, 120},
  };
  return table;
}

class ExtensionCommands : public PostingFixture {};

TEST_F(ExtensionCommands, EachSendsItsPayloadAndAnswersTheReplyUnchanged) {
  auto ext = working_extension();
  for (const auto& r : relays()) {
    SCOPED_TRACE(r.command);
    // `delete` occurs twice in the table, so the second command has to wait for frame number two
    // and not be satisfied by the first.
    const std::size_t before = ext->frames_with_action(r.action).size();
    auto answer = call(r.command, r.args);
    ASSERT_TRUE(answer) << answer.error();
    auto sent = ext->wait_for_action(r.action, before + 1);
    ASSERT_TRUE(sent);
    Json expected_frame = r.payload;
    expected_frame["action"] = r.action;
    // Compares the whole frame apart from its `requestId`, so a member too many fails just like
    // one that is missing.
    EXPECT_EQ(without_request_id(*sent), expected_frame);
    // The whole reply, the extension's own members, `action` and `requestId` included.
    Json reply = fakes::canned_reply_fields(*sent);
    // The expected reply is rebuilt from the frame the extension received, since the `requestId`
    // it echoes is made anew for each request.
    reply["action"] = fakes::reply_action_for(r.action);
    reply["requestId"] = (*sent)["requestId"];
    // Comparing the dumped text is stricter than comparing values: a 2 that turned into 2.0 on the
    // way would show.
    EXPECT_EQ(answer->dump(), reply.dump());
  }
}

// A failure the extension reports is still an answer: the call succeeds and the caller reads
// `success`, `stage` and `error` from the body. Call errors are left for cases where no reply
// came, such as a timeout.
TEST_F(ExtensionCommands, AFailureTheExtensionReportsIsAResult) {
  auto ext = connected_extension();
  for (const auto& r : relays()) {
    SCOPED_TRACE(r.command);
    ext->script(r.action, ReplyScript::failure("marketplace_page", "Could not find the listing"));
    auto answer = call(r.command, r.args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["success"], false);
    EXPECT_EQ((*answer)["stage"], "marketplace_page");
    EXPECT_EQ((*answer)["error"], "Could not find the listing");
  }
}

TEST_F(ExtensionCommands, EachWaitsItsOwnTimeLimit) {
  auto ext = connected_extension();
  for (const auto& r : relays()) {
    SCOPED_TRACE(r.command);
    // The extension takes the request and stays silent, so nothing but the time limit can end the
    // call.
    ext->script(r.action, ReplyScript::never());
    const std::size_t before = ext->frames_with_action(r.action).size();
    // Taken before the call is made, so the limit is counted from a moment no later than the
    // sending.
    const auto sent_at = clock->now();
    auto pending = call_async(r.command, r.args);
    // The request must have gone out before time is moved on, or the limit could pass before the
    // wait has begun.
    ASSERT_TRUE(ext->wait_for_action(r.action, before + 1));
    // An ASSERT inside a helper leaves only the helper; this wrapper makes the test stop as well.
    ASSERT_NO_FATAL_FAILURE(run_out(r.timeout, sent_at));
    ASSERT_TRUE(ready(pending));
    auto answer = pending.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), fmt::format("Extension did not respond within {}s", r.timeout));
  }
  // A request that timed out must also leave the bridge's table, or entries would pile up with
  // every silent reply.
  EXPECT_EQ(bridge->pending_requests.size(), 0u);
}

TEST_F(ExtensionCommands, ADroppedSessionAnswersWithTheLostContactReply) {
  // Counts the sessions ended so far. The log keeps its earlier lines, so the third round has to
  // wait for three clean-up messages, not for one.
  std::size_t sessions = 0;
  for (const auto& r : relays()) {
    SCOPED_TRACE(r.command);
    // Dropping the contact ends the session, so each command gets a new extension.
    auto ext = connected_extension();
    ext->script(r.action, ReplyScript::lost_contact());
    auto answer = call(r.command, r.args);
    ASSERT_TRUE(answer) << answer.error();
    auto sent = ext->frames_with_action(r.action);
    // This extension is new in each round, so exactly one frame is expected and no earlier count
    // is needed.
    ASSERT_EQ(sent.size(), 1u);
    // The answer is a normal result built around the id of the lost request, not a call error.
    EXPECT_EQ(as_json(answer), extension_bridge::lost_contact_answer(sent[0]["requestId"]));
    // The next session starts once this one is cleaned up.
    ASSERT_TRUE(logs->wait_for_count("[bridge] Extension disconnected, cleanup complete", ++sessions));
  }
}

TEST_F(ExtensionCommands, WithoutAnExtensionNothingIsSent) {
  for (const auto& r : relays()) {
    SCOPED_TRACE(r.command);
    auto answer = call(r.command, r.args);
    // With no extension there is no post to cancel, so the command answers success with
    // `cancelled` false and a reason, where the others fail.
    if (r.command == "cancel_posting_via_extension") {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->dump(), R"({"cancelled":false,"reason":"extension_not_connected","success":true})");
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), kNotConnected);
    }
  }
  // There is no extension whose frames could be counted, so the bridge's own log line shows
  // whether something was sent.
  EXPECT_FALSE(logs->contains("[bridge] Sent action="));
  EXPECT_EQ(bridge->pending_requests.size(), 0u);
}

TEST_F(ExtensionCommands, BadArgumentsSendNothing) {
  auto ext = working_extension();
  // Wrong types and missing members, one per row: a number among the photo addresses, a price
  // given as text, credentials absent or half there, and `knownIds` missing or null. Null is no
  // substitute for `knownIds`, though it is accepted for `reason` in the next test.
  const std::vector<std::pair<std::string, Json>> bad = {
      {"upload_marketplace_photos_v2", Json{{"params", {{"listing_id", "L"}, {"photo_urls", {"a", 2}}}}}},
      {"update_facebook_price", Json{{"params", with_creds({{"listing_id", "1"}, {"new_price", "250000"}})}}},
      {"delete_marketplace_listings", Json{{"params", {{"listing_ids", {"1"}}}}}},
      {"mark_facebook_sold", Json{{"params", {{"access_token", "t"}, {"listing_id", "1"}}}}},
      {"sync_via_extension", Json::object()},
      {"sync_via_extension", Json{{"knownIds", nullptr}}},
      {"fetch_thread", Json{{"threadId", 12}}},
      {"cancel_posting_via_extension", Json{{"reason", 3}}},
  };
  for (const auto& [command, args] : bad) {
    auto answer = call(command, args);
    ASSERT_FALSE(answer) << command << " " << args.dump();
    // The shared prefix shows that the arguments were turned down while being read, before a
    // command could reach the bridge.
    EXPECT_EQ(answer.error().rfind("invalid args `", 0), 0u) << answer.error();
  }
  EXPECT_FALSE(logs->contains("[bridge] Sent action="));
}

TEST_F(ExtensionCommands, EmptyOrMissingValuesTakeTheirDefaults) {
  auto ext = working_extension();
  struct Case {
    std::string command;
    Json args;
    std::string action;
    Json payload;
  };
  // Null counts as missing: a null `reason` becomes `user_cancelled`, a null `facebook_id` falls
  // back to `listing_id`, giving `abc`, and a null `actor_id` is left out. Empty lists differ by
  // command: sync drops an empty `knownIds` from its payload, while the photo upload still sends
  // its empty list.
  const std::vector<Case> cases = {
      {"cancel_posting_via_extension", Json{{"reason", nullptr}}, "cancelPost",
       Json{{"reason", "user_cancelled"}}},
      {"cancel_posting_via_extension", Json{{"reason", ""}}, "cancelPost", Json{{"reason", ""}}},
      {"sync_via_extension", Json{{"knownIds", Json::array()}}, "sync", Json::object()},
      {"delete_marketplace_listing",
       Json{{"params", with_creds({{"listing_id", "abc"}, {"facebook_id", nullptr}})}}, "delete",
       Json{{"facebookPostIds", {"abc"}}}},
      {"delete_marketplace_listing",
       Json{{"params", with_creds({{"listing_id", "abc"}, {"facebook_id", ""}})}}, "delete",
       Json{{"facebookPostIds", {""}}}},
      {"upload_marketplace_photos_v2",
       Json{{"params", {{"listing_id", "L"}, {"photo_urls", Json::array()}, {"actor_id", nullptr}}}},
       "uploadMarketplacePhotos", Json{{"listing_id", "L"}, {"photo_urls", Json::array()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    // Several rows share an action, so each waits for one frame more than have arrived so far.
    const std::size_t before = ext->frames_with_action(c.action).size();
    ASSERT_TRUE(call(c.command, c.args));
    auto sent = ext->wait_for_action(c.action, before + 1);
    ASSERT_TRUE(sent);
    Json expected = c.payload;
    expected["action"] = c.action;
    EXPECT_EQ(without_request_id(*sent), expected);
  }
}

TEST_F(ExtensionCommands, DeletesLogWhatTheySendAndWhatCameBack) {
  // An empty list is refused before anything else, connected or not, and leaves no line.
  auto empty =
      call("delete_marketplace_listings", Json{{"params", with_creds({{"listing_ids", Json::array()}})}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "No listing IDs provided for deletion.");
  EXPECT_FALSE(logs->contains("[delete]"));

  // The same arguments are used without a session, with a working one and with a silent one, so
  // the log lines differ only by the state of the connection.
  const Json args{{"params", with_creds({{"listing_ids", {"fb-1", "2"}}})}};
  EXPECT_EQ(call("delete_marketplace_listings", args).error(), kNotConnected);
  EXPECT_TRUE(logs->contains(R"([delete] is_connected=false, listing_ids=["fb-1", "2"])"));
  // The line about sending may appear only once a session exists; the attempt itself is logged
  // either way.
  EXPECT_FALSE(logs->contains("[delete] Sending"));

  auto ext = working_extension();
  ASSERT_TRUE(call("delete_marketplace_listings", args));
  EXPECT_TRUE(logs->contains(R"([delete] is_connected=true, listing_ids=["fb-1", "2"])"));
  EXPECT_TRUE(logs->contains(R"([delete] Sending to extension, clean_ids=["1", "2"])"));
  EXPECT_TRUE(
      logs->contains(R"([delete] Extension response: Ok({"action":"deleteComplete","deletedCount":2,)"));

  ext->script("delete", ReplyScript::never());
  const auto sent_at = clock->now();
  auto pending = call_async("delete_marketplace_listings", args);
  // The second `delete` frame is the one meant here, because the call above already sent the first
  // over the same session.
  ASSERT_TRUE(ext->wait_for_action("delete", 2));
  ASSERT_NO_FATAL_FAILURE(run_out(3600, sent_at));
  ASSERT_TRUE(ready(pending));
  EXPECT_TRUE(
      logs->contains(R"([delete] Extension response: Err("Extension did not respond within 3600s"))"));

  // The single-post commands keep quiet.
  ext->script("delete", ReplyScript::canned());
  // Earlier steps have already left `[delete]` lines, so the count is compared before and after
  // instead of asking for none.
  const std::size_t lines = logs->texts_containing("[delete]").size();
  ASSERT_TRUE(call("delete_marketplace_listing", Json{{"params", with_creds({{"listing_id", "fb-3"}})}}));
  EXPECT_EQ(logs->texts_containing("[delete]").size(), lines);
}

TEST_F(ExtensionCommands, ConcurrentCallsEachGetTheirOwnReply) {
  auto ext = connected_extension();
  // With `Hold` the extension keeps its reply back until `release`, so both requests are open at
  // the same time.
  ext->script("markSold", ReplyScript{ReplyScript::Kind::Hold, Json{{"sold", true}}, {}});
  ext->script("renew", ReplyScript{ReplyScript::Kind::Hold, Json{{"renewed", true}}, {}});
  auto sold = call_async("mark_facebook_sold", Json{{"params", with_creds({{"listing_id", "1"}})}});
  auto renewed = call_async("renew_facebook_listing", Json{{"params", with_creds({{"listing_id", "2"}})}});
  ASSERT_TRUE(ext->wait_for_action("markSold"));
  ASSERT_TRUE(ext->wait_for_action("renew"));
  // Released in the opposite order to the calls. A bridge that paired replies with the oldest
  // waiting request would hand this one to the sold call.
  ext->release("renew");
  // The renew call completes while the sold call is still waiting, so one open request does not
  // hold up another.
  ASSERT_TRUE(ready(renewed));
  EXPECT_EQ(renewed.get()->at("renewed"), true);
  ext->release("markSold");
  ASSERT_TRUE(ready(sold));
  EXPECT_EQ(sold.get()->at("sold"), true);
}

}  // namespace
}  // namespace tressival::testing
