#include <gtest/gtest.h>

#include "app/error_report_dsn.hpp"
#include "app/error_report_event.hpp"
#include "support/json.hpp"

using namespace tressival;
using namespace tressival::app;

namespace {

struct DsnCase {
  const char* name;
  const char* dsn;
  const char* envelope_url;  // nullptr: refused
};

class DsnParse : public ::testing::TestWithParam<DsnCase> {};

TEST_P(DsnParse, GivesTheEnvelopeUrlOrRefuses) {
  const auto& c = GetParam();
  auto d = parse_dsn(c.dsn);
  if (!c.envelope_url) {
    EXPECT_FALSE(d) << c.dsn;
    return;
  }
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->envelope_url(), c.envelope_url);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DsnParse,
    ::testing::Values(
        DsnCase{"https", "https://abc123@o1.ingest.example.io/4507",
                "https://o1.ingest.example.io/api/4507/envelope/"},
        DsnCase{"port", "http://key@127.0.0.1:9000/42", "http://127.0.0.1:9000/api/42/envelope/"},
        DsnCase{"path_prefix", "https://key@host.example/sentry/7",
                "https://host.example/sentry/api/7/envelope/"},
        DsnCase{"secret", "https://key:secret@host.example/7", "https://host.example/api/7/envelope/"},
        DsnCase{"ipv6", "http://key@[::1]:9000/3", "http://[::1]:9000/api/3/envelope/"},
        DsnCase{"no_scheme", "key@host/1", nullptr}, DsnCase{"ftp", "ftp://key@host/1", nullptr},
        DsnCase{"no_key", "https://host.example/1", nullptr},
        DsnCase{"empty_key", "https://@host.example/1", nullptr},
        DsnCase{"no_project", "https://key@host.example/", nullptr},
        DsnCase{"no_path", "https://key@host.example", nullptr},
        DsnCase{"bad_port", "https://key@host:99999/1", nullptr},
        DsnCase{"port_text", "https://key@host:abc/1", nullptr},
        DsnCase{"query", "https://key@host/1?x=1", nullptr}, DsnCase{"empty", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dsn, AuthHeaderCarriesTheKeysAndClient) {
  auto d = parse_dsn("https://pub:sec@host.example/7");
  ASSERT_TRUE(d);
  EXPECT_EQ(
      d->auth_header("tressival.native/1.2.84"),
      "Sentry sentry_version=7, sentry_client=tressival.native/1.2.84, sentry_key=pub, sentry_secret=sec");
  EXPECT_EQ(parse_dsn("https://pub@host.example/7")->auth_header("c"),
            "Sentry sentry_version=7, sentry_client=c, sentry_key=pub");
}

TEST(CommandErrorEvent, MessageAndTags) {
  auto e = command_error_event("refresh_token", "Token refresh failed (400): bad_jwt x", std::nullopt);
  EXPECT_EQ(e["level"], "error");
  EXPECT_EQ(e["message"]["formatted"], "refresh_token: Token refresh failed (400): bad_jwt x");
  EXPECT_EQ(e["tags"], (Json{{"command", "refresh_token"}, {"kind", "command_error"}}));
  EXPECT_FALSE(e.contains("extra"));
}

TEST(CommandErrorEvent, OnlyAnObjectBecomesExtraData) {
  struct Case {
    Json extra;
    std::optional<Json> expected;
  };
  for (const auto& c :
       std::vector<Case>{{Json{{"status", 400}, {"step", "token"}}, Json{{"status", 400}, {"step", "token"}}},
                         {Json::array({1, 2}), std::nullopt},
                         {Json("text"), std::nullopt},
                         {Json(nullptr), std::nullopt},
                         {Json::object(), std::nullopt}}) {
    auto e = command_error_event("c", "e", c.extra);
    if (c.expected) {
      EXPECT_EQ(e["extra"], *c.expected);
    } else {
      EXPECT_FALSE(e.contains("extra")) << c.extra.dump();
    }
  }
}

TEST(Envelope, HeaderItemAndPayloadWithItsByteLength) {
  Json event = command_error_event("c", "caf\xc3\xa9", std::nullopt);
  complete_event(event, "0123456789abcdef0123456789abcdef", 1700000000.5,
                 {.release = "tressival@1.2.84", .environment = "test"});
  std::string env = event_envelope(event);

  auto first = env.find('\n');
  auto second = env.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(Json::parse(env.substr(0, first)), (Json{{"event_id", "0123456789abcdef0123456789abcdef"}}));
  auto item = Json::parse(env.substr(first + 1, second - first - 1));
  EXPECT_EQ(item["type"], "event");
  std::string payload = env.substr(second + 1);
  ASSERT_EQ(payload.back(), '\n');
  payload.pop_back();
  EXPECT_EQ(item["length"].get<std::size_t>(), payload.size());
  auto body = Json::parse(payload);
  EXPECT_EQ(body["release"], "tressival@1.2.84");
  EXPECT_EQ(body["environment"], "test");
  EXPECT_EQ(body["platform"], "native");
  EXPECT_EQ(body["timestamp"], 1700000000.5);
}

TEST(Envelope, CompletingKeepsWhatTheEventAlreadySays) {
  Json event = {{"level", "fatal"}, {"environment", "own"}};
  complete_event(event, "id", 1.0, {.release = "r", .environment = "env"});
  EXPECT_EQ(event["environment"], "own");
  EXPECT_EQ(event["release"], "r");
  EXPECT_EQ(event["event_id"], "id");
}

TEST(PageEnvelope, GoesOutWithoutAnAddressOfItsOwn) {
  std::string page =
      "{\"dsn\":\"https://other@elsewhere.example/9\",\"event_id\":\"e1\"}\n"
      "{\"type\":\"event\",\"length\":2}\n{}\n";
  auto out = outgoing_page_envelope(page);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, "{\"event_id\":\"e1\"}\n{\"type\":\"event\",\"length\":2}\n{}\n");

  for (const char* bad : {"", "not json\n{}\n", "[1]\n{}\n"})
    EXPECT_FALSE(outgoing_page_envelope(bad)) << bad;
}

TEST(Stacktrace, FramesRunOutermostFirst) {
  void* addrs[] = {reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20)};
  auto st = stacktrace_json(addrs);
  ASSERT_EQ(st["frames"].size(), 2u);
  EXPECT_EQ(st["frames"][0]["instruction_addr"], "0x20");
  EXPECT_EQ(st["frames"][1]["instruction_addr"], "0x10");
  EXPECT_FALSE(current_stacktrace(0)["frames"].empty());
}

}  // namespace
