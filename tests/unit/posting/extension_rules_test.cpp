// The rules of the marketplace, session, photo and conversation commands that need no extension.

#include <gtest/gtest.h>

#include "commands/conversations.hpp"
#include "commands/facebook.hpp"
#include "commands/posting_via_extension.hpp"

namespace tressival::commands {
namespace {

// The match is case-sensitive and needs the dash, and the removal runs once: `fb-fb-123` gives
// `fb-123`, a bare `fb-` gives an empty string, and `FB-123` and `fb123` come back unchanged.
TEST(FbPrefix, OneLowerCasePrefixComesOff) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"fb-123", "123"}, {"fb-fb-123", "fb-123"}, {"fb-", ""}, {"FB-123", "FB-123"}, {"fb123", "fb123"},
      {"fb", "fb"},      {"123", "123"},          {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_fb_prefix(in), out) << in;
  // The list form strips element by element and keeps order and duplicates, so `fb-1` at both ends
  // yields `1` twice.
  EXPECT_EQ(strip_fb_prefixes({"fb-1", "2", "fb-3", "fb-1"}), (std::vector<std::string>{"1", "2", "3", "1"}));
}

// The builders strip the prefix themselves, so callers hand over ids as they hold them. An id
// without a prefix, such as `2`, goes through unchanged.
TEST(MarketplacePayloads, EachActionGetsItsCleanedIdentifiers) {
  EXPECT_EQ(delete_payload({"fb-1", "2", "fb-3"}).dump(), R"({"facebookPostIds":["1","2","3"]})");
  EXPECT_EQ(listing_payload("fb-42").dump(), R"({"listingId":"42"})");

  UpdatePriceParams price{"t", "u", "fb-7", 250000};
  // Compared as JSON values rather than as text, so the way the number is written does not matter
  // here.
  EXPECT_EQ(price_payload(price), (Json{{"listingId", "7"}, {"newPrice", 250000.0}}));
  // JSON has no infinity. The library would hold it as a float and write `null` only when dumping,
  // so `is_null()` requires the payload itself to carry a null.
  price.new_price = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(price_payload(price)["newPrice"].is_null());

  // The facebook id wins whenever it is present, even when empty: `""` gives `""` and not `abc`.
  // Only an absent one falls back to the listing id. The prefix stays on at this stage, so `fb-9`
  // remains `fb-9`.
  const std::vector<std::pair<std::optional<std::string>, std::string>> targets = {
      {"fb-9", "fb-9"}, {std::nullopt, "abc"}, {"", ""}};
  for (const auto& [facebook_id, target] : targets) {
    DeleteListingParams p{"t", "u", "abc", facebook_id};
    EXPECT_EQ(single_delete_target(p), target);
  }

  // Synchronisation keeps the page's own ids and leaves the key out when there are none.
  EXPECT_EQ(sync_payload({"fb-1", "2"}).dump(), R"({"knownIds":["fb-1","2"]})");
  EXPECT_EQ(sync_payload({}).dump(), "{}");
}

// Runs argument objects and arrays through the record decoder of each command and checks only
// whether they are accepted; the wording of a failure is checked once at the end.
TEST(MarketplaceRecords, DecodeExactlyTheirFields) {
  struct Case {
    const char* what;
    bool ok;
    Result<void> (*decode)(const Json&);
    Json args;
  };
  // Turns a record type into a plain function pointer, so that decoders of different records fit
  // one table column. The null pointer argument only carries the type, and the unary plus forces
  // the conversion, which works because the lambda captures nothing.
  auto as = []<class T>(T*) {
    return +[](const Json& j) -> Result<void> {
      auto r = records::decode<T>(j);
      // The decoded value is dropped and only the error text travels on, which gives every record
      // the same `Result<void>` type.
      if (!r) return std::move(r).take_error();
      return {};
    };
  };
  const auto del_many = as(static_cast<DeleteListingsParams*>(nullptr));
  const auto del_one = as(static_cast<DeleteListingParams*>(nullptr));
  const auto price = as(static_cast<UpdatePriceParams*>(nullptr));
  const auto upload = as(static_cast<UploadPhotosParams*>(nullptr));
  const auto match = as(static_cast<MatchConversationsParams*>(nullptr));
  const auto reply = as(static_cast<GenerateReplyParams*>(nullptr));
  // An optional field may be null, absent, or left off the end of the array form: three elements
  // are enough for a single delete. Nothing is coerced: `12.5` is a price but `"250000"` is not,
  // and one number inside a list of texts rejects the whole record.
  const std::vector<Case> cases = {
      {"extra key ignored", true, del_many,
       Json{{"access_token", "t"}, {"user_id", "u"}, {"listing_ids", {"1"}}, {"listing_id", "x"}}},
      {"id list of numbers", false, del_many,
       Json{{"access_token", "t"}, {"user_id", "u"}, {"listing_ids", {1}}}},
      {"facebook_id null", true, del_one,
       Json{{"access_token", "t"}, {"user_id", "u"}, {"listing_id", "a"}, {"facebook_id", nullptr}}},
      {"array form without facebook_id", true, del_one, Json::array({"t", "u", "a"})},
      {"array form of a reply with a null context", true, reply, Json::array({"t", "m", nullptr})},
      {"fraction price", true, price,
       Json{{"access_token", "t"}, {"user_id", "u"}, {"listing_id", "a"}, {"new_price", 12.5}}},
      {"price as digits", false, price,
       Json{{"access_token", "t"}, {"user_id", "u"}, {"listing_id", "a"}, {"new_price", "250000"}}},
      {"price missing", false, price, Json{{"access_token", "t"}, {"user_id", "u"}, {"listing_id", "a"}}},
      {"photo url number", false, upload, Json{{"listing_id", "a"}, {"photo_urls", {"x", 2}}}},
      {"actor null", true, upload,
       Json{{"listing_id", "a"}, {"photo_urls", Json::array()}, {"actor_id", nullptr}}},
      {"conversations object", false, match, Json{{"access_token", "t"}, {"conversations", Json::object()}}},
      {"the page's own reply keys", false, reply,
       Json{{"conversationId", "c"}, {"tone", "friendly"}, {"listingContext", Json::object()}}},
  };
  for (const auto& c : cases) {
    auto r = c.decode(c.args);
    EXPECT_EQ(r.ok(), c.ok) << c.what << (r ? "" : ": " + r.error());
  }
  // The camelCase keys count as unknown and are ignored, so the decoder reports a required field
  // as missing rather than complaining about the keys it was given.
  auto missing = records::decode<GenerateReplyParams>(Json{{"conversationId", "c"}, {"tone", "friendly"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `access_token`");
}

TEST(PhotoPayloads, UploadAndCancel) {
  // An absent actor leaves its key out altogether instead of sending null. The photo urls keep the
  // order given, `b` before `a`, while the object's keys come out sorted.
  EXPECT_EQ(upload_photos_payload({"L", {"b", "a"}, std::nullopt}).dump(),
            R"({"listing_id":"L","photo_urls":["b","a"]})");
  EXPECT_EQ(upload_photos_payload({"L", {}, "actor-1"}).dump(),
            R"({"actor_id":"actor-1","listing_id":"L","photo_urls":[]})");
  // The default reason stands in only for an absent one; an empty reason is sent as it is.
  EXPECT_EQ(cancel_payload(std::nullopt).dump(), R"({"reason":"user_cancelled"})");
  EXPECT_EQ(cancel_payload("").dump(), R"({"reason":""})");
  // With no extension connected the answer still reports success. Callers have to read `cancelled`
  // to learn whether anything was stopped.
  EXPECT_EQ(cancel_not_connected_answer().dump(),
            R"({"cancelled":false,"reason":"extension_not_connected","success":true})");
}

TEST(PhotoOffset, OnlyAWholeNonNegativeOffsetOfTheFirstRowCounts) {
  // The offset is read from the first row alone, so 3 wins over the 9 after it. Whatever is not a
  // whole, non-negative number in that row falls back to 0. The last body is an object and not a
  // list of rows, so its offset of 4 is ignored.
  const std::vector<std::pair<Json, std::uint64_t>> cases = {
      {Json::array(), 0},
      {Json::parse(R"([{"photo_offset":3},{"photo_offset":9}])"), 3},
      {Json::parse(R"([{"photo_offset":0}])"), 0},
      {Json::parse(R"([{"photo_offset":-1}])"), 0},
      {Json::parse(R"([{"photo_offset":2.5}])"), 0},
      {Json::parse(R"([{"photo_offset":null}])"), 0},
      {Json::parse(R"([{"photo_offset":"3"}])"), 0},
      {Json::parse(R"([{"other":3}])"), 0},
      {Json::parse(R"([3])"), 0},
      {Json::parse(R"({"message":"JWT expired","photo_offset":4})"), 0},
  };
  for (const auto& [body, n] : cases) EXPECT_EQ(photo_offset_of(body), n) << body.dump();
}

TEST(PhotoOffset, QueryValuesAreEncoded) {
  // Without encoding, the `&x` in the user id would start a query parameter of its own. The
  // descending order with a limit of 1 puts the newest post in the first row, the one
  // `photo_offset_of` reads. The third argument, `t`, does not appear in the path.
  EXPECT_EQ(photo_offset_path({"u 1&x", "L/2?", "t"}),
            "/rest/v1/post_history?user_id=eq.u%201%26x&listing_id=eq.L%2F2%3F&select=photo_offset"
            "&order=posted_at.desc&limit=1");
}

TEST(FbSession, RepliesAndFailures) {
  // `connected` is true throughout because a reply arrived at all. Being signed in needs both
  // `loggedIn` and `success` as real booleans: a missing `success` or the text `"true"` gives
  // false. An error is passed on only when it is text, so the number 4 becomes null.
  const std::vector<std::pair<Json, std::string>> replies = {
      {Json{{"loggedIn", true}, {"success", true}}, R"({"connected":true,"error":null,"loggedIn":true})"},
      {Json{{"loggedIn", true}}, R"({"connected":true,"error":null,"loggedIn":false})"},
      {Json{{"loggedIn", true}, {"success", true}, {"error", "stale"}},
       R"({"connected":true,"error":"stale","loggedIn":true})"},
      {Json{{"loggedIn", "true"}, {"success", true}}, R"({"connected":true,"error":null,"loggedIn":false})"},
      {Json{{"loggedIn", false}, {"success", true}, {"error", 4}},
       R"({"connected":true,"error":null,"loggedIn":false})"},
      {Json::array({true}), R"({"connected":true,"error":null,"loggedIn":false})"},
  };
  for (const auto& [reply, answer] : replies)
    EXPECT_EQ(fb_session_from_reply(reply).dump(), answer) << reply.dump();

  // A check the extension could not make counts as signed in; any other failure is passed on as it is.
  const Json signed_in{{"connected", true}, {"error", nullptr}, {"loggedIn", true}};
  // The match ignores case and looks for a phrase inside the message, so added details such as
  // `within 10s` or an action name do no harm.
  for (std::string e : {"Extension did not respond within 10s", "Extension connection closed before response",
                        "Request TIMED OUT", "request Timed Out", "Timeout waiting", "socket timeout",
                        "Unknown Action: checkFbSession", "DID NOT RESPOND"})
    EXPECT_EQ(fb_session_from_failure(e), signed_in) << e;
  // Near misses of those phrases: `time out` with a space and `closed connection` in reverse order
  // do not match, so they are reported as signed out with their own text as the error.
  for (std::string e : {"Failed to send message to extension", "Extension not connected", "time out",
                        "connection reset", "closed connection"})
    EXPECT_EQ(fb_session_from_failure(e), (Json{{"connected", true}, {"error", e}, {"loggedIn", false}}))
        << e;
  // This answer has no `error` key at all, unlike the ones built from a reply or a failure.
  EXPECT_EQ(fb_session_not_connected().dump(), R"({"connected":false,"loggedIn":false})");
}

TEST(ExtensionStatus, AddressesOnlyWithAPort) {
  using extension_bridge::BridgeStatus;
  // Without a port there is no address to give, so both urls are null but their keys stay present.
  EXPECT_EQ(extension_status_answer(BridgeStatus::Disconnected, std::nullopt).dump(),
            R"({"connected":false,"httpUrl":null,"port":null,"state":"DISCONNECTED","wsUrl":null})");
  EXPECT_EQ(extension_status_answer(BridgeStatus::Connected, 52849).dump(),
            R"({"connected":true,"httpUrl":"http://127.0.0.1:52849","port":52849,"state":"CONNECTED",)"
            R"("wsUrl":"ws://127.0.0.1:52849"})");
  // A known port alone does not mean connected; a bridge that is still connecting reports false.
  EXPECT_FALSE(extension_status_answer(BridgeStatus::Connecting, 1)["connected"].get<bool>());
}

TEST(DeleteLog, NotationsTellRepliesFromErrors) {
  // Elements are separated by a comma and a space, unlike a compact JSON dump, and quotes inside
  // an id are escaped. The prefix is kept.
  EXPECT_EQ(quoted_list({"fb-1", "a\"b"}), R"(["fb-1", "a\"b"])");
  EXPECT_EQ(quoted_list({}), "[]");
  // A reply is wrapped in `Ok(...)` as compact JSON and a failure in `Err(...)` as quoted text, so
  // a log line shows which of the two came back.
  EXPECT_EQ(outcome_notation(Json{{"success", true}}), R"(Ok({"success":true}))");
  EXPECT_EQ(outcome_notation(err("Extension did not respond within 3600s")),
            R"(Err("Extension did not respond within 3600s"))");
}

TEST(ConversationBodies, PassedOnAsGiven) {
  // An absent context is sent as an explicit null, not left out. The token `t` does not appear in
  // the body.
  EXPECT_EQ(smart_reply_body({"t", "Still available?", std::nullopt}).dump(),
            R"({"context":null,"message":"Still available?"})");
  EXPECT_EQ(smart_reply_body({"t", "m", Json{{"z", 1}, {"a", {2, 1}}}}).dump(),
            R"({"context":{"a":[2,1],"z":1},"message":"m"})");
  // List elements are not checked or reshaped: the bare number 3 goes out beside the object.
  EXPECT_EQ(match_conversations_body({"t", {Json{{"id", "c2"}}, Json(3)}}).dump(),
            R"({"conversations":[{"id":"c2"},3]})");
}

}  // namespace
}  // namespace tressival::commands
