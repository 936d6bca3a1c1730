// post_one_listing_via_extension through the dispatcher, the bridge and the scripted extension.

#include "integration/fakes/fake_extension.hpp"
#include "posting_fixture.hpp"
#include "support/time.hpp"

namespace tressival::testing {
namespace {

using fakes::ReplyScript;

// The middle photo entry is an object on purpose: it must be left out of the photo_urls sent to
// the extension, yet stay inside the listing, which is passed on untouched.
const Json kListing = Json::parse(R"({
  "id": "L-1001", "address": "12 Palm Way", "city": "Tempe", "list_price": 425000,
  "photo_urls": ["https://cdn.example/1.jpg", {"url": "not a text"}, "https://cdn.example/2.jpg"]
})");

// Covers three kinds of optional field at once: compliance_settings is null, field_visibility is
// absent, and custom_description and max_photos are members the command must not forward.
Json post_args() {
  return Json{{"params",
               {{"access_token", "tok-abc"},
                {"user_id", "u-1"},
                {"listing", kListing},
                {"ai_settings", {{"mode", "local"}}},
                {"compliance_settings", nullptr},
                {"custom_description", "stays in the page"},
                {"max_photos", 10}}}};
}

// Unlike the tool's test, these run the command in this process, so they can move the bridge's
// manual clock and read its logs and events directly.
class PostListing : public PostingFixture {};

TEST_F(PostListing, APostedListingFromAWorkingExtension) {
  auto ext = working_extension();
  // The two readings bracket the call, so posted_at_ms can be checked as a range, its exact value
  // being unknowable.
  const auto before = support::unix_millis_now();
  auto answer = call("post_one_listing_via_extension", post_args());
  const auto after = support::unix_millis_now();
  ASSERT_TRUE(answer) << answer.error();

  auto sent = ext->frames_with_action("postViaComposer");
  ASSERT_EQ(sent.size(), 1u);
  const Json payload = without_request_id(sent[0]);
  // Comparing the whole payload also proves what is missing from it. A null setting and an absent
  // one both arrive as null, as compliance_settings and field_visibility show.
  EXPECT_EQ(payload, (Json{{"access_token", "tok-abc"},
                           {"action", "postViaComposer"},
                           {"ai_settings", {{"mode", "local"}}},
                           {"compliance_settings", nullptr},
                           {"field_visibility", nullptr},
                           {"listing", kListing},
                           {"photo_urls", {"https://cdn.example/1.jpg", "https://cdn.example/2.jpg"}},
                           {"user_id", "u-1"}}));

  const Json reply = fakes::canned_reply_fields(sent[0]);
  // The answer keeps its fields in insertion order, so walking it with an iterator checks the
  // order as well as the values. Each key is read before the post-increment moves on.
  const OrderedJson& posted = *answer;
  ASSERT_EQ(posted.size(), 4u);
  auto it = posted.begin();
  EXPECT_EQ(it.key(), "listing_id");
  EXPECT_EQ(*it++, reply["listing_id"]);
  EXPECT_EQ(it.key(), "facebook_post_url");
  EXPECT_EQ(*it++, reply["facebook_post_url"]);
  EXPECT_EQ(it.key(), "photo_ids");
  // Three photo entries with one unusable leave two addresses, hence two ids.
  EXPECT_EQ(*it++, Json::array({"photo-1", "photo-2"}));
  EXPECT_EQ(it.key(), "posted_at_ms");
  EXPECT_GE(it->get<std::int64_t>(), before);
  EXPECT_LE(it->get<std::int64_t>(), after);

  // The extension's progress reached the page while the command waited.
  EXPECT_TRUE(events.wait_for("posting-progress"));
}

// All cases share one connection, and each maps a reply to the exact error text the page receives.
TEST_F(PostListing, EveryWayAPostCanFail) {
  struct Case {
    const char* what;
    ReplyScript script;
    std::string error;
  };
  const std::string lost =
      "We lost contact with Facebook while finishing this. The listing may have posted — check your "
      "Marketplace before retrying.";
  // An incomplete post reads "stage=", the stage, a space and the detail; with both missing the
  // stage stays empty and a default detail is used, giving "stage= composer post did not
  // complete". The switched-off case also says success is true, which shows that the flag takes
  // precedence.
  const std::vector<Case> cases = {
      {"photo upload stage", ReplyScript::failure("photo_upload", "Photo 3 was rejected"),
       "composer_post_incomplete: stage=photo_upload Photo 3 was rejected"},
      {"publish stage", ReplyScript::failure("publish", "The Publish button never appeared"),
       "composer_post_incomplete: stage=publish The Publish button never appeared"},
      {"no detail", ReplyScript::reply(Json{{"success", false}}),
       "composer_post_incomplete: stage= composer post did not complete"},
      {"unverified by the extension", ReplyScript::unverified("Marketplace did not confirm"),
       "composer_post_unverified: Marketplace did not confirm"},
      {"switched off", ReplyScript::reply(Json{{"feature_flag_disabled", true}, {"success", true}}),
       "feature_flag_disabled: extension reports posting-via-extension is disabled"},
      {"lost contact", ReplyScript::lost_contact(), "composer_post_unverified: " + lost},
  };
  // The lost contact comes last: it ends the session.
  auto ext = connected_extension();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The script is replaced before each call, so every round gets its own reply from the same
    // extension.
    ext->script("postViaComposer", c.script);
    auto answer = call("post_one_listing_via_extension", post_args());
    ASSERT_FALSE(answer) << answer->dump();
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_TRUE(ext->wait_closed());
}

TEST_F(PostListing, NoReplyWithinThreeMinutes) {
  auto ext = connected_extension();
  ext->script("postViaComposer", ReplyScript::never());
  // Read before the call. The manual clock stands still until advanced, so the request's deadline
  // is exactly this time plus 180 seconds.
  const auto sent_at = clock->now();
  auto pending = call_async("post_one_listing_via_extension", post_args());
  ASSERT_TRUE(ext->wait_for_action("postViaComposer"));
  // The clock may move only once the bridge is asleep on its deadline. Advancing earlier could
  // have it count the 180 seconds from the moved time, and the steps below would no longer meet
  // the limit.
  ASSERT_TRUE(clock->wait_for_sleeper(sent_at + std::chrono::seconds(180)));
  // At 179 seconds the call must still be pending; one more second reaches 180 and ends it.
  clock->advance(std::chrono::seconds(179));
  // A wait of zero only looks at the present state, so the check costs no real time.
  EXPECT_FALSE(ready(pending, std::chrono::milliseconds(0)));
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(ready(pending));
  EXPECT_EQ(pending.get().error(), "composer post failed: Extension did not respond within 180s");
  // A timeout has no reply to log, so the response line must be absent.
  EXPECT_FALSE(logs->contains("postViaComposer response"));
}

// The bridge is running but nobody has connected. The call must fail at once with advice for the
// user, and leave no trace of a send that never happened.
TEST_F(PostListing, WithoutAnExtensionNothingIsSentOrLogged) {
  auto answer = call("post_one_listing_via_extension", post_args());
  ASSERT_FALSE(answer);
  EXPECT_EQ(
      answer.error(),
      "Extension not connected. Please make sure the Chrome extension is installed and Chrome is running.");
  EXPECT_FALSE(logs->contains("postViaComposer"));
  EXPECT_FALSE(logs->contains("[bridge] Sent action="));
}

// A working extension is connected, so a refusal can only come from the arguments. The cases are a
// missing listing, a missing user_id, a numeric user_id and params that is a plain string.
TEST_F(PostListing, BadArgumentsSendNothing) {
  auto ext = working_extension();
  for (Json params :
       {Json{{"access_token", "t"}, {"user_id", "u"}}, Json{{"access_token", "t"}, {"listing", kListing}},
        Json{{"access_token", "t"}, {"user_id", 7}, {"listing", kListing}}, Json("listing")}) {
    auto answer = call("post_one_listing_via_extension", Json{{"params", params}});
    ASSERT_FALSE(answer) << params.dump();
    // With position 0, rfind matches only at the start, which makes this a prefix test; the
    // parser's own detail after it is left open.
    EXPECT_EQ(answer.error().rfind("invalid args `params` for command `post_one_listing_via_extension`: ", 0),
              0u)
        << answer.error();
  }
  EXPECT_TRUE(ext->frames_with_action("postViaComposer").empty());
}

// The reply repeats the token on purpose, to prove that it is removed from what comes back and not
// just from what is sent.
TEST_F(PostListing, TheLogWritesTheReplyWithoutTheToken) {
  auto ext = connected_extension();
  // An extension that echoes what it was given.
  ext->script("postViaComposer", ReplyScript::reply(Json{{"access_token", "tok-abc"},
                                                         {"listing", kListing},
                                                         {"listing_id", "8812"},
                                                         {"photo_ids", {"p"}},
                                                         {"success", true}}));
  ASSERT_TRUE(call("post_one_listing_via_extension", post_args()));
  auto lines = logs->texts_containing("postViaComposer response: ");
  ASSERT_EQ(lines.size(), 1u);
  const std::string prefix = "postViaComposer response: ";
  ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  // The reply as the bridge delivered it, its action and request id included, written compactly.
  Json logged = Json::parse(lines[0].substr(prefix.size()));
  // Parsing and writing again must give the same text, which rules out extra spaces or a different
  // member order.
  EXPECT_EQ(logged.dump(), lines[0].substr(prefix.size()));
  EXPECT_EQ(logged["action"], "postViaComposerComplete");
  EXPECT_TRUE(logged["requestId"].is_string());
  // These two are checked above and then removed, since the request id is new for each call and
  // would spoil the exact comparison.
  logged.erase("action");
  logged.erase("requestId");
  // The access_token member is gone altogether, not masked, while the rest of the reply is kept.
  EXPECT_EQ(logged,
            (Json{{"listing", kListing}, {"listing_id", "8812"}, {"photo_ids", {"p"}}, {"success", true}}));
  // Searches every captured log line, not just the response line.
  EXPECT_FALSE(logs->contains("tok-abc"));
}

}  // namespace
}  // namespace tressival::testing
