/*
 * Checks the text and JSON side of the bridge protocol without a socket or a running session.
 * Incoming text is tried first against check_authenticate, which yields the handshake's versions
 * or nothing. Outgoing messages are compared as whole strings through to_text, so key order,
 * spacing and number format are part of what is fixed here. Parsed messages from the extension go
 * through classify_incoming, whose result carries a kind, an event name, an optional log line, the
 * action and the request id. The two larger tests are tables, so a new case is a new row.
 */
#include "extension_bridge/messages.hpp"

#include <gtest/gtest.h>

namespace tressival::extension_bridge {
namespace {

// 64 characters long, which the prefix case relies on: its substr(0, 63) drops exactly the last
// one.
const std::string kSessionSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Each row changes one thing about a message that would be admitted, so a failure points at the
// condition that was lost. The near misses matter most: 65 characters and 63 characters must both
// fail, which rules out comparing just the shared part. The right secret is also not enough on its
// own, since it is refused under another action, under different capitals, as plain text and
// inside a list.
TEST(CheckAuthenticate, AdmitsOnlyTheExactSecretInAnAuthenticateObject) {
  struct Case {
    const char* name;
    std::string text;
    bool admitted;
  };
  // The raw strings are cut open around the secret, so the characters after the second R"(
  // continue the JSON string. In the one-character case the 0 therefore lands inside the quotes,
  // straight after the secret.
  const std::vector<Case> cases = {
      {"right", R"({"action":"authenticate","secret":")" + kSessionSecret + R"("})", true},
      {"one extra character", R"({"action":"authenticate","secret":")" + kSessionSecret + R"(0"})", false},
      {"a prefix", R"({"action":"authenticate","secret":")" + kSessionSecret.substr(0, 63) + R"("})", false},
      {"empty secret", R"({"action":"authenticate","secret":""})", false},
      {"missing secret", R"({"action":"authenticate"})", false},
      {"secret not text", R"({"action":"authenticate","secret":123})", false},
      {"other action", R"({"action":"ping","secret":")" + kSessionSecret + R"("})", false},
      {"action in capitals", R"({"action":"Authenticate","secret":")" + kSessionSecret + R"("})", false},
      {"not JSON", "authenticate " + kSessionSecret, false},
      {"a list", R"([{"action":"authenticate","secret":")" + kSessionSecret + R"("}])", false},
      {"empty", "", false},
  };
  // The test stays on EXPECT, so one wrong row is reported by name and the remaining rows still
  // run.
  for (const auto& c : cases)
    EXPECT_EQ(check_authenticate(c.text, kSessionSecret).has_value(), c.admitted) << c.name;
}

// Versions are informative and never decide admission: a message with the right secret gets in
// whether they are absent, valid or malformed. Absent or malformed values fall back to protocol
// version 1 and the text "unknown".
TEST(CheckAuthenticate, ReadsVersionsWithTheirDefaults) {
  auto plain =
      check_authenticate(R"({"action":"authenticate","secret":")" + kSessionSecret + R"("})", kSessionSecret);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->protocol_version, 1u);
  EXPECT_EQ(plain->ext_version, "unknown");

  auto full = check_authenticate(R"({"action":"authenticate","secret":")" + kSessionSecret +
                                     R"(","protocolVersion":2,"extVersion":"1.4.0"})",
                                 kSessionSecret);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->protocol_version, 2u);
  EXPECT_EQ(full->ext_version, "1.4.0");

  // Spliced in as raw JSON, these are a string, a negative number, a fraction, 2^32 and null.
  // 4294967296 is one more than a 32-bit unsigned integer can hold; cut down to 32 bits it would
  // read as 0, so it has to take the default instead. The extVersion of 7 checks the same fallback
  // for a value that is not text.
  for (const char* odd : {R"("2")", "-3", "2.5", "4294967296", "null"}) {
    auto h = check_authenticate(R"({"action":"authenticate","secret":")" + kSessionSecret +
                                    R"(","protocolVersion":)" + odd + R"(,"extVersion":7})",
                                kSessionSecret);
    ASSERT_TRUE(h) << odd;
    EXPECT_EQ(h->protocol_version, 1u) << odd;
    EXPECT_EQ(h->ext_version, "unknown") << odd;
  }
}

// The keys stand in alphabetical order in each expected text, whatever order the builders set them
// in. Renaming a key can therefore move it as well as change it.
TEST(Messages, FixedShapes) {
  EXPECT_EQ(to_text(welcome_message()),
            R"({"action":"connected","app":"tressival","appVersion":"1.2.84","protocolVersion":1})");
  // The timestamp is above the 32-bit range, so it also shows that the value is carried in a wider
  // integer and printed without an exponent.
  EXPECT_EQ(to_text(keepalive_message(1700000000123)), R"({"action":"ping","timestamp":1700000000123})");
  EXPECT_EQ(to_text(smart_reply_push("tok", "u1")),
            R"({"action":"smartReplyAuth","authToken":"tok","userId":"u1"})");
  EXPECT_EQ(
      to_text(lost_contact_answer("r-1")),
      "{\"error\":\"We lost contact with Facebook while finishing this. The listing may have posted — check "
      "your "
      "Marketplace before retrying.\",\"requestId\":\"r-1\",\"stage\":\"response_lost\",\"success\":false}");
}

TEST(BuildRequestMessage, ObjectPayloadGetsActionAndIdOtherPayloadsAreNotSent) {
  EXPECT_EQ(to_text(build_request_message("markSold", "id-1", Json{{"listingId", "L1"}})),
            R"({"action":"markSold","listingId":"L1","requestId":"id-1"})");
  // The payload's own action and requestId lose to the arguments. If "mine" went out instead of
  // "id-2", the reply would come back under an id that the caller is not waiting on.
  EXPECT_EQ(to_text(build_request_message("renew", "id-2", Json{{"action", "other"}, {"requestId", "mine"}})),
            R"({"action":"renew","requestId":"id-2"})");
  // Null, a list, text, a number and a boolean have no keys to merge, so the message goes out with
  // just its action and id.
  for (const Json& payload : {Json(), Json::array({1, 2}), Json("text"), Json(5), Json(true)})
    EXPECT_EQ(to_text(build_request_message("sync", "id-3", payload)),
              R"({"action":"sync","requestId":"id-3"})")
        << payload.dump();
}

TEST(ClassifyIncoming, TheReaderTable) {
  using K = IncomingMessage::Kind;
  struct Case {
    Json message;
    K kind;
    std::string event;
    std::optional<std::string> log;
  };
  const std::vector<Case> cases = {
      {{{"action", "postViaComposerComplete"}, {"requestId", "r"}},
       K::Reply,
       "",
       "[bridge] Response received: postViaComposerComplete"},
      {{{"action", "priceUpdateComplete"}, {"requestId", "r"}},
       K::Reply,
       "",
       "[bridge] Response received: priceUpdateComplete"},
      {{{"action", "createMarketplaceListingComplete"}},
       K::Reply,
       "",
       "[bridge] Response received: createMarketplaceListingComplete"},
      {{{"action", "pong"}, {"requestId", "r"}}, K::Reply, "", std::nullopt},
      {{{"action", "ping"}, {"requestId", "r"}}, K::Reply, "", std::nullopt},
      {{{"action", "pong"}}, K::Ignored, "", std::nullopt},
      {{{"action", "pong"}, {"requestId", 5}}, K::Ignored, "", std::nullopt},
      {{{"action", "test"}, {"requestId", "r"}}, K::Ignored, "", std::nullopt},
      {{{"action", "progress"}, {"count", 3}}, K::Forwarded, "sync-progress", std::nullopt},
      {{{"action", "postViaComposerProgress"}}, K::Forwarded, "posting-progress", "[composer-progress] ?/? "},
      {{{"action", "postViaComposerProgress"}, {"step", "photos"}, {"status", "ok"}, {"detail", "3 of 5"}},
       K::Forwarded,
       "posting-progress",
       "[composer-progress] photos/ok 3 of 5"},
      {{{"action", "openListing"}},
       K::Forwarded,
       "open-listing-from-extension",
       "[bridge] Open listing request from extension"},
      {{{"action", "listingsData"}},
       K::Forwarded,
       "listings-data",
       "[bridge] Received listings data from extension"},
      {{{"action", "permissionState"}},
       K::Forwarded,
       "extension-permission-state",
       "[bridge] Extension reports permissionState=unknown reason=unspecified"},
      {{{"action", "permissionState"}, {"state", "granted"}, {"reason", "user"}},
       K::Forwarded,
       "extension-permission-state",
       "[bridge] Extension reports permissionState=granted reason=user"},
      {{{"action", "newConversations"}, {"conversations", Json::array({1, 2, 3})}},
       K::Forwarded,
       "new-conversations",
       "[bridge] 3 new/updated conversation(s) pushed from extension"},
      {{{"action", "newConversations"}, {"conversations", "many"}},
       K::Forwarded,
       "new-conversations",
       "[bridge] 0 new/updated conversation(s) pushed from extension"},
      {{{"action", "messageThreadContext"}},
       K::Forwarded,
       "message-thread-context",
       "[bridge] Message thread context received"},
      {{{"action", "requestSmartReplyAuth"}},
       K::Forwarded,
       "extension-request-auth",
       "[bridge] Extension requesting Smart Reply auth"},
      {{{"action", "cancelPostComplete"}, {"requestId", "r"}}, K::Unknown, "", std::nullopt},
      {{{"action", "SyncComplete"}, {"requestId", "r"}}, K::Unknown, "", std::nullopt},
      {{{"action", 7}}, K::Unknown, "", std::nullopt},
      {Json::array({1}), K::Unknown, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto in = classify_incoming(c.message);
    EXPECT_EQ(in.kind, c.kind) << c.message.dump();
    EXPECT_EQ(in.event, c.event) << c.message.dump();
    EXPECT_EQ(in.log_line, c.log) << c.message.dump();
  }
  // An action that is not text is reported as empty rather than throwing.
  EXPECT_EQ(classify_incoming(Json{{"action", 7}}).action, "");
  // The request id is filled in even for an action that appears in no row above.
  EXPECT_EQ(classify_incoming(Json{{"action", "x"}, {"requestId", "id"}}).request_id, "id");
}

}  // namespace
}  // namespace tressival::extension_bridge
