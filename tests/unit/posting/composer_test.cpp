// The posting step: the composer payload, the reading of the extension's reply and what the log keeps.

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "commands/posting_via_extension.hpp"
#include "integration/fakes/run_sync.hpp"

namespace tressival::commands {
namespace {

// Fixed time in milliseconds, repeated in the expected texts below. The odd 123 at the end would
// be lost if the time were rounded to seconds.
constexpr std::int64_t kNow = 1'750'000'000'123;

// Fills only the fields a request must have. The settings stay unset unless a test adds them, and
// the token is the text the log test searches for.
PostOneListingViaExtensionParams params_with(Json listing) {
  PostOneListingViaExtensionParams p;
  p.access_token = "tok-secret";
  p.user_id = "user-1";
  p.listing = std::move(listing);
  return p;
}

TEST(ComposerPayload, CarriesExactlyTheSevenKeysInByteOrder) {
  // The object between the two photo names shows the difference between the lists: the listing
  // keeps it, the separate `photo_urls` takes only texts.
  auto p = params_with(Json{{"id", "L1"}, {"photo_urls", {"a.jpg", Json{{"x", 1}}, "b.jpg"}}});
  p.ai_settings = Json{{"tone", "warm"}};
  p.field_visibility = Json{{"price", false}};
  const Json payload = composer_payload(p);
  // Compares the text and not the JSON value, so key order counts as well. The unset
  // compliance_settings must appear as null, not be left out.
  EXPECT_EQ(
      payload.dump(),
      R"({"access_token":"tok-secret","ai_settings":{"tone":"warm"},"compliance_settings":null,)"
      R"("field_visibility":{"price":false},"listing":{"id":"L1","photo_urls":["a.jpg",{"x":1},"b.jpg"]},)"
      R"("photo_urls":["a.jpg","b.jpg"],"user_id":"user-1"})");
}

TEST(ComposerPayload, PhotoListFromTheListing) {
  // Only texts in an array under `photo_urls` of an object count. A single text is not turned into
  // a list of one, and a listing that is itself an array is not taken for the photo list.
  const std::vector<std::pair<Json, std::vector<std::string>>> cases = {
      {Json{{"photo_urls", {"a", 3, nullptr, "b"}}}, {"a", "b"}},
      {Json{{"photo_urls", "a.jpg"}}, {}},
      {Json{{"id", 1}}, {}},
      {Json("a listing as text"), {}},
      {Json(nullptr), {}},
      {Json::array({"a"}), {}},
  };
  for (const auto& [listing, expected] : cases) {
    SCOPED_TRACE(listing.dump());
    EXPECT_EQ(composer_photo_urls(listing), expected);
    // The listing is passed on unchanged whatever its type, even where no photos can be read from
    // it.
    EXPECT_EQ(composer_payload(params_with(listing))["listing"], listing);
  }
}

TEST(ComposerPayload, RecordDecodingTakesOnlyItsKeys) {
  auto decoded =
      records::decode<PostOneListingViaExtensionParams>(Json{{"access_token", "t"},
                                                             {"user_id", "u"},
                                                             {"listing", nullptr},
                                                             {"ai_settings", nullptr},
                                                             {"custom_description", "not forwarded"},
                                                             {"max_photos", 5}});
  // A listing of null is accepted because the key is there; the first refused case below shows
  // that leaving the key out is an error.
  ASSERT_TRUE(decoded) << decoded.error();
  const Json payload = composer_payload(*decoded);
  EXPECT_TRUE(payload["listing"].is_null());
  EXPECT_TRUE(payload["ai_settings"].is_null());
  // The nine possible extras do not matter here: custom_description and max_photos were decoded
  // away, so the count stays at the fixed seven.
  EXPECT_EQ(payload.size(), 7u);
  EXPECT_FALSE(payload.contains("custom_description"));

  const std::vector<std::pair<Json, std::string>> refused = {
      {Json{{"access_token", "t"}, {"user_id", "u"}}, "missing field `listing`"},
      {Json{{"user_id", "u"}, {"listing", 1}}, "missing field `access_token`"},
      {Json{{"access_token", 5}, {"user_id", "u"}, {"listing", 1}}, "invalid type"},
  };
  for (const auto& [args, reason] : refused) {
    auto r = records::decode<PostOneListingViaExtensionParams>(args);
    ASSERT_FALSE(r) << args.dump();
    EXPECT_NE(r.error().find(reason), std::string::npos) << r.error();
  }
}

// `posted` decides how `expected` is read: as the encoded listing when true, as the whole error
// text when false.
struct ReplyCase {
  const char* what;
  Json reply;
  std::string expected;  // the PostedListing as JSON, or the error text
  bool posted;
};

TEST(ComposerReply, TurnsIntoAPostedListingOrAPostingError) {
  // The flag is looked at before success, and only a real `true` counts for either; the text
  // "true" does not. A listing_id of another type gives way to facebook_post_id, but an empty text
  // is still a text and wins. An empty or absent post url is left out of the result. Without
  // success, the stage response_lost gives the "unverified" error, since the post may exist; other
  // stages give "incomplete".
  const std::vector<ReplyCase> cases = {
      {"only success", Json{{"success", true}},
       R"({"listing_id":"","photo_ids":[],"posted_at_ms":1750000000123})", true},
      {"full reply",
       Json{{"success", true},
            {"listing_id", "L-9"},
            {"facebook_post_url", "https://m.example/9"},
            {"photo_ids", {"p1", 2, nullptr, "p2"}},
            {"requestId", "r"}},
       R"({"listing_id":"L-9","facebook_post_url":"https://m.example/9","photo_ids":["p1","p2"],"posted_at_ms":1750000000123})",
       true},
      {"numeric listing_id falls to facebook_post_id",
       Json{{"success", true}, {"listing_id", 12}, {"facebook_post_id", "fbp"}},
       R"({"listing_id":"fbp","photo_ids":[],"posted_at_ms":1750000000123})", true},
      {"empty listing_id text wins over facebook_post_id",
       Json{{"success", true}, {"listing_id", ""}, {"facebook_post_id", "fbp"}, {"facebook_post_url", ""}},
       R"({"listing_id":"","photo_ids":[],"posted_at_ms":1750000000123})", true},
      {"success with stage response_lost is posted", Json{{"success", true}, {"stage", "response_lost"}},
       R"({"listing_id":"","photo_ids":[],"posted_at_ms":1750000000123})", true},
      {"feature flag beats success", Json{{"success", true}, {"feature_flag_disabled", true}},
       "feature_flag_disabled: extension reports posting-via-extension is disabled", false},
      {"feature flag as text is no flag", Json{{"feature_flag_disabled", "true"}},
       "composer_post_incomplete: stage= composer post did not complete", false},
      {"success as text", Json{{"success", "true"}},
       "composer_post_incomplete: stage= composer post did not complete", false},
      {"a failed stage", Json{{"success", false}, {"stage", "photo_upload"}, {"error", "x"}},
       "composer_post_incomplete: stage=photo_upload x", false},
      {"stage of the wrong type", Json{{"stage", 3}, {"error", "y"}}, "composer_post_incomplete: stage= y",
       false},
      {"response lost without error", Json{{"stage", "response_lost"}},
       "composer_post_unverified: composer post did not complete", false},
      {"response lost with error", Json{{"stage", "response_lost"}, {"error", "check Marketplace"}},
       "composer_post_unverified: check Marketplace", false},
      {"array", Json::array({1}), "composer_post_incomplete: stage= composer post did not complete", false},
      {"null", Json(nullptr), "composer_post_incomplete: stage= composer post did not complete", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = read_composer_reply(c.reply, kNow);
    if (c.posted) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(records::encode(*r).dump(), c.expected);
    } else {
      ASSERT_FALSE(r);
      // Exact comparison, so an unreadable or absent stage must still show as an empty "stage=".
      EXPECT_EQ(r.error(), c.expected);
    }
  }
}

// Records what the log gets during one test.
class LogCapture {
 public:
  // Holds the last 64 messages; older ones would be overwritten.
  LogCapture() : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64)) {
    // The default logger is shared by the whole program, so the old one is kept and put back by
    // the destructor, also when a failed ASSERT leaves the test early.
    m_previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("composer-test", m_sink);
    // Lets debug lines through as well, so the search for the token covers more than the info
    // line.
    logger->set_level(spdlog::level::debug);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(m_previous); }
  std::string all() const {
    std::string out;
    // The formatted lines carry the level and the line end, which the log test matches on.
    for (auto& line : m_sink->last_formatted()) out += line;
    return out;
  }

 private:
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
  std::shared_ptr<spdlog::logger> m_previous;
};

// Filled by the sender and read by the test after the step is done; both hold it through a shared
// pointer.
struct SentRequest {
  std::string action;
  Json payload;
  std::optional<std::uint64_t> timeout;
};

// A sender that records its one call and answers what it was given.
ExtensionSender answering(Result<Json> answer, std::shared_ptr<SentRequest> sent) {
  return [answer = std::move(answer), sent](std::string action, Json payload,
                                            std::optional<std::uint64_t> timeout) {
    *sent = {std::move(action), std::move(payload), timeout};
    // The answer is passed as a parameter because a coroutine keeps its parameters in its own
    // frame. As a capture it would belong to this temporary lambda, which is gone before the
    // coroutine is resumed.
    return [](Result<Json> a) -> asio::awaitable<Result<Json>> { co_return a; }(answer);
  };
}

// Runs the step to its end on a runtime of its own, with the clock fixed at kNow. The sender is
// taken by reference and outlives the call, since run_sync returns only with the result.
Result<PostedListing> post_with(const ExtensionSender& sender, PostOneListingViaExtensionParams params) {
  support::Runtime runtime{1};
  auto clock = [] { return kNow; };
  return fakes::run_sync(runtime, post_listing_via_composer(sender, std::move(params), clock));
}

TEST(ComposerStep, SendsOneRequestWithItsTimeLimit) {
  auto sent = std::make_shared<SentRequest>();
  auto r = post_with(answering(Json{{"success", true}, {"listing_id", "L"}}, sent),
                     params_with(Json{{"photo_urls", {"a"}}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->posted_at_ms, kNow);
  EXPECT_EQ(sent->action, "postViaComposer");
  EXPECT_EQ(sent->timeout, std::optional<std::uint64_t>(180));
  // The payload given to the sender is the composer payload, with the photo list already taken out
  // of the listing.
  EXPECT_EQ(sent->payload["photo_urls"], Json::array({"a"}));
}

TEST(ComposerStep, BridgeFailuresAreComposerPostFailed) {
  for (std::string e :
       {"Extension not connected", "Failed to send message to extension",
        "Extension connection closed before response", "Extension did not respond within 180s"}) {
    // Made anew in each round, so the check below sees only the lines of this failure.
    LogCapture logs;
    auto sent = std::make_shared<SentRequest>();
    auto r = post_with(answering(err(e), sent), params_with(Json::object()));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "composer post failed: " + e);
    // With no reply from the extension there is nothing to log, so the response line must be
    // missing.
    EXPECT_EQ(logs.all().find("postViaComposer response"), std::string::npos);
  }
}

TEST(ComposerStep, LogsTheReplyAsCompactJsonWithoutTheToken) {
  // An extension that echoes what it was given keeps the listing in the line, but not the caller's token.
  const Json echo{{"success", true},
                  {"listing_id", "L-77"},
                  {"photo_ids", {"p1", "p2"}},
                  {"access_token", "tok-secret"},
                  {"listing", {{"address", "12 Private Lane"}}}};
  // Token keys are removed with their values at any depth: under `echo`, and inside an array,
  // where the object is left as {}. Both spellings, access_token and accessToken, are covered, and
  // so is refresh_token. Other content such as the address stays. The \xff byte is not valid UTF-8
  // and cannot be written as JSON, so a fixed text stands in the line.
  const std::vector<std::pair<Json, std::string>> cases = {
      {echo,
       R"({"listing":{"address":"12 Private Lane"},"listing_id":"L-77","photo_ids":["p1","p2"],"success":true})"},
      {Json{{"success", false}, {"stage", "photo_upload"}, {"error", "12 Private Lane failed"}},
       R"({"error":"12 Private Lane failed","stage":"photo_upload","success":false})"},
      {Json{{"feature_flag_disabled", true}, {"echo", {{"accessToken", "tok-secret"}, {"n", 1.5}}}},
       R"({"echo":{"n":1.5},"feature_flag_disabled":true})"},
      {Json::array({Json{{"refresh_token", "tok-secret"}}, nullptr, "x"}), R"([{},null,"x"])"},
      {Json("done"), R"("done")"},
      {Json{{"error", std::string("bad \xff byte")}}, "<unserializable>"},
  };
  for (const auto& [reply, text] : cases) {
    SCOPED_TRACE(text);
    LogCapture logs;
    auto sent = std::make_shared<SentRequest>();
    (void)post_with(answering(reply, sent), params_with(Json{{"address", "12 Private Lane"}}));
    const std::string logged = logs.all();
    // The line end right after the text makes sure that nothing follows the JSON. The line is
    // expected for refused replies too, which is why the result of the step is ignored.
    EXPECT_NE(logged.find("[info] postViaComposer response: " + text + "\n"), std::string::npos) << logged;
    // Searches everything that was logged, so a token in some other line would fail the test as
    // well.
    EXPECT_EQ(logged.find("tok-secret"), std::string::npos) << logged;
  }
}

}  // namespace
}  // namespace tressival::commands
