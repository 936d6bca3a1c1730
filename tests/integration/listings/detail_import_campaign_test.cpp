// Listing detail, marketplace listings, CSV import and campaign creation against loopback services.

#include <gtest/gtest.h>

#include "listings_fixture.hpp"

using namespace tressival;
using fakes::FakeReply;

namespace {

// Calls commands by name through the fixture, then checks three things: the answer, the request
// the loopback server recorded and the events sent out.
class BackendCommandsTest : public testing_support::ListingsFixture {
 protected:
  // Searching from position 0 backwards can match only at the start, so this does not scan the
  // whole text.
  static bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
};

}  // namespace

TEST_F(BackendCommandsTest, ListingDetail) {
  // Two rows share the id "L 2" to show which one is answered when several match. The space in it
  // also tests the encoding of the filter.
  rest.set_rows("listings", Json::array({Json{{"id", "L-1"}, {"mls_id", "671"}, {"description", "Bright."}},
                                         Json{{"id", "L 2"}, {"mls_id", "672"}},
                                         Json{{"id", "L 2"}, {"mls_id", "673"}}}));
  auto detail = [&](const char* id) {
    return call("fetch_listing_detail", Json{{"params", {{"access_token", "tok"}, {"listing_id", id}}}});
  };
  auto one = detail("L-1");
  ASSERT_TRUE(one.ok()) << one.error();
  // The keys come back in byte order, not in the order in which the row above was written.
  EXPECT_EQ(one->dump(), R"({"description":"Bright.","id":"L-1","mls_id":"671"})");
  auto req = server.requests().back();
  EXPECT_EQ(req.target, "/rest/v1/listings?id=eq.L-1&select=*");
  EXPECT_EQ(req.header("apikey"), fakes::kFakeAnonKey);
  EXPECT_EQ(req.header("Authorization"), "Bearer tok");
  EXPECT_FALSE(req.has_header("Content-Type"));

  auto first_of_two = detail("L 2");
  ASSERT_TRUE(first_of_two.ok());
  // The first match is answered as a plain object, not as an array of two.
  EXPECT_EQ((*first_of_two)["mls_id"], "672");
  EXPECT_EQ(server.requests().back().target, "/rest/v1/listings?id=eq.L%202&select=*");

  // An unknown id is a successful answer of null, so the caller has to tell it apart from an
  // error.
  auto none = detail("nope");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->is_null());

  struct Case {
    const char* what;
    FakeReply reply;
    std::string answer;  // error text or prefix (ends in '*'), or the JSON answered
    bool ok;
  };
  // The body is parsed before the status is judged: a 401 with JSON is reported by its status,
  // while a 502 with an HTML page ends as a parse error. A JSON reply that is not an array passes
  // through.
  std::vector<Case> cases = {
      {"error status with JSON", FakeReply::json(401, Json{{"message", "JWT expired"}}),
       "Failed to fetch listing detail: 401 Unauthorized", false},
      {"error page that is not JSON", FakeReply::bad_gateway_html(), "Parse error: *", false},
      {"success that is not JSON", FakeReply::text(200, "ok"), "Parse error: *", false},
      {"a reply that is not an array is answered unchanged", FakeReply::json(Json{{"b", 1}, {"a", 2}}),
       R"({"a":2,"b":1})", true},
  };
  for (auto& c : cases) {
    // The cued reply takes the place of the table's rows for the request made next.
    rest.cue("listings", c.reply);
    auto r = detail("L-1");
    ASSERT_EQ(r.ok(), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(r->dump(), c.answer) << c.what;
    } else if (c.answer.back() == '*') {
      EXPECT_TRUE(starts_with(r.error(), c.answer.substr(0, c.answer.size() - 1)))
          << c.what << ": " << r.error();
    } else {
      EXPECT_EQ(r.error(), c.answer) << c.what;
    }
  }
}

// The rows are stored oldest first, with another user's row between them, so both the filter and
// the order have to work for ids 3 and 1 to come back.
TEST_F(BackendCommandsTest, FacebookListingsNewestFirst) {
  rest.set_rows("facebook_listings",
                Json::array({Json{{"id", 1}, {"user_id", "u-1"}, {"created_at", "2026-03-01T00:00:00Z"}},
                             Json{{"id", 2}, {"user_id", "u-2"}, {"created_at", "2026-03-02T00:00:00Z"}},
                             Json{{"id", 3}, {"user_id", "u-1"}, {"created_at", "2026-03-03T00:00:00Z"}}}));
  auto list = [&](const char* user) {
    return call("fetch_facebook_listings", Json{{"params", {{"access_token", "tok"}, {"user_id", user}}}});
  };
  auto r = list("u-1");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0]["id"], 3);
  EXPECT_EQ((*r)[1]["id"], 1);
  EXPECT_EQ(server.requests().back().target,
            "/rest/v1/facebook_listings?user_id=eq.u-1&select=*&order=created_at.desc");
  auto empty = list("u-9");
  ASSERT_TRUE(empty.ok());
  // A user without rows gets an empty array, unlike the detail command, which answers null when
  // nothing matches.
  EXPECT_EQ(*empty, OrderedJson::array());

  rest.cue("facebook_listings", FakeReply::json(403, Json{{"message", "denied"}}));
  auto refused = list("u-1");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Failed to fetch Facebook listings: 403 Forbidden");
  // As with the detail command, a page that is not JSON hides its 502 behind a parse error.
  rest.cue("facebook_listings", FakeReply::bad_gateway_html());
  auto html = list("u-1");
  ASSERT_FALSE(html.ok());
  EXPECT_TRUE(starts_with(html.error(), "Parse error: ")) << html.error();
  // The argument check names the missing field, so the page learns what to supply.
  EXPECT_EQ(call("fetch_facebook_listings", Json{{"params", {{"access_token", "tok"}}}}).error(),
            "invalid args `params` for command `fetch_facebook_listings`: missing field `user_id`");
}

// Both import commands post to one path and have to behave alike; the loop and the body comparison
// below hold them to that.
TEST_F(BackendCommandsTest, ImportForwardsTheArgumentAndAnnouncesOnlyAFinishedImport) {
  const Json params{{"access_token", "tok-9"}, {"user_id", "u-1"}, {"preview_only", false}};
  // Two replies are scripted because each of the two calls uses one up.
  server.script("POST", "/api/import-csv",
                {FakeReply::json(Json{{"imported", 12}}), FakeReply::json(Json{{"imported", 12}})});
  auto a = call("import_csv", Json{{"params", params}});
  auto b = call("import_csv_folder", Json{{"params", params}});
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(a->dump(), R"({"imported":12})");
  auto reqs = server.requests_to("POST", "/api/import-csv");
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.header("Authorization"), "Bearer tok-9");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_FALSE(r.has_header("apikey"));
    // The argument is forwarded whole, access_token included, although the token also goes into
    // the header. create_campaign differs here: it takes the token out.
    EXPECT_EQ(r.json(), params);
  }
  EXPECT_EQ(reqs[0].body, reqs[1].body);
  auto announced = events("import-progress");
  ASSERT_EQ(announced.size(), 2u);
  // The service's reply is wrapped under "result", beside a status the command adds itself.
  EXPECT_EQ(announced[0].payload, (Json{{"status", "complete"}, {"result", {{"imported", 12}}}}));

  struct Case {
    const char* what;
    Json params;
    FakeReply reply;
    bool ok;
    std::string bearer;
  };
  // "Bearer " alone goes out; the receiving side drops the trailing space as HTTP allows.
  std::vector<Case> cases = {
      {"refusal is answered but not announced", params, FakeReply::json(401, Json{{"error", "Unauthorized"}}),
       true, "Bearer tok-9"},
      {"proxy page is a parse error", params, FakeReply::bad_gateway_html(), false, "Bearer tok-9"},
      {"no token", Json{{"user_id", "u-1"}}, FakeReply::json(Json{{"imported", 0}}), true, "Bearer"},
      {"text argument", Json("just text"), FakeReply::json(Json{{"imported", 0}}), true, "Bearer"},
      {"token that is not text", Json{{"access_token", 5}}, FakeReply::json(Json{{"imported", 0}}), true,
       "Bearer"},
  };
  // Requests are cleared for each case but events are not, so events are judged by how many were
  // added.
  for (auto& c : cases) {
    server.clear_requests();
    server.script("POST", "/api/import-csv", {c.reply});
    auto before = events("import-progress").size();
    auto r = call("import_csv", Json{{"params", c.params}});
    ASSERT_EQ(r.ok(), c.ok) << c.what << ": " << (r.ok() ? r->dump() : r.error());
    if (!c.ok) {
      EXPECT_TRUE(starts_with(r.error(), "Parse error: ")) << c.what;
    }
    auto sent = server.requests_to("POST", "/api/import-csv");
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0].header("Authorization"), c.bearer) << c.what;
    EXPECT_EQ(sent[0].json(), c.params) << c.what;
    // A readable reply is not enough for an announcement. The 401 case has ok true, but 401 is not
    // below 300, so the count stays as it was; a successful reply adds one.
    bool success_reply = c.ok && c.reply.status < 300;
    EXPECT_EQ(events("import-progress").size(), before + (success_reply ? 1 : 0)) << c.what;
  }
  // Here the params key itself is absent, which gives a different message from a field missing
  // inside it.
  EXPECT_EQ(call("import_csv", Json::object()).error(),
            "invalid args `params` for command `import_csv`: command import_csv missing required key params");
}

// The token in the argument serves the header alone and must reach neither the request body nor
// the stored row.
TEST_F(BackendCommandsTest, CampaignInsertedAndAnnouncedOnlyWhenStored) {
  // Starting from an empty table makes the first inserted row's id 1, which the checks below count
  // on.
  rest.set_rows("posting_campaigns", Json::array());
  const Json params{
      {"access_token", "tok-3"}, {"name", "Spring open houses"}, {"listing_ids", {"L-1", "L-2"}}};
  auto r = call("create_campaign", Json{{"params", params}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->is_array());
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]["id"], 1);
  EXPECT_EQ((*r)[0]["name"], "Spring open houses");
  EXPECT_FALSE((*r)[0].contains("access_token"));

  auto sent = server.requests_to("POST", "/rest/v1/posting_campaigns");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("apikey"), fakes::kFakeAnonKey);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-3");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  // This header asks for the stored row in the reply; without it the command would have no new id
  // to answer with.
  EXPECT_EQ(sent[0].header("Prefer"), "return=representation");
  EXPECT_EQ(sent[0].json(), (Json{{"name", "Spring open houses"}, {"listing_ids", {"L-1", "L-2"}}}));
  auto announced = events("campaign-progress");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].payload["status"], "created");
  // The event carries the whole answered array, not its single row.
  EXPECT_EQ(announced[0].payload["campaign"], Json(*r));
  // Numeric ids count on.
  auto second = call("create_campaign", Json{{"params", {{"access_token", "tok-3"}, {"name", "B"}}}});
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)[0]["id"], 2);

  struct Case {
    const char* what;
    Json params;
    std::optional<FakeReply> reply;  // none: the fake table answers
    bool ok;
    std::string bearer;
    Json body;
    bool announced;
  };
  // As above, an empty token arrives as "Bearer" once the trailing space is dropped.
  const Json refusal{{"code", "23502"}, {"message", "null value in column \"name\""}};
  // A token that is not text counts as missing: the header is a bare "Bearer", and the key is
  // still removed from the body. An argument that is an array has no token to take out and is sent
  // as it stands, two rows in one insert.
  std::vector<Case> cases = {
      {"refused row answered, not announced", Json{{"access_token", "t"}}, FakeReply::json(400, refusal),
       true, "Bearer t", Json::object(), false},
      {"not JSON", Json{{"access_token", "t"}, {"name", "x"}}, FakeReply::bad_gateway_html(), false,
       "Bearer t", Json{{"name", "x"}}, false},
      {"no token", Json{{"name", "x"}}, std::nullopt, true, "Bearer", Json{{"name", "x"}}, true},
      {"token not text stays out of the body", Json{{"access_token", 7}, {"name", "x"}}, std::nullopt, true,
       "Bearer", Json{{"name", "x"}}, true},
      {"array passes unchanged", Json::array({Json{{"name", "a"}}, Json{{"name", "b"}}}), std::nullopt, true,
       "Bearer", Json::array({Json{{"name", "a"}}, Json{{"name", "b"}}}), true},
  };
  for (auto& c : cases) {
    server.clear_requests();
    // Without a cued reply the fake table answers, and it stores the row.
    if (c.reply) rest.cue("posting_campaigns", *c.reply);
    auto before = events("campaign-progress").size();
    auto answer = call("create_campaign", Json{{"params", c.params}});
    ASSERT_EQ(answer.ok(), c.ok) << c.what << ": " << (answer.ok() ? answer->dump() : answer.error());
    if (!c.ok) {
      EXPECT_TRUE(starts_with(answer.error(), "Parse error: ")) << c.what;
    }
    // Of the cases with a cued reply, just the refused row is answered as ok, so its body is the
    // one to compare with.
    if (c.ok && c.reply) {
      EXPECT_EQ(Json(*answer), refusal) << c.what;
    }
    auto out = server.requests_to("POST", "/rest/v1/posting_campaigns");
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0].header("Authorization"), c.bearer) << c.what;
    EXPECT_EQ(out[0].json(), c.body) << c.what;
    // The refused row is answered with ok yet adds no event, so callers cannot take a readable
    // answer as proof that the campaign was stored.
    EXPECT_EQ(events("campaign-progress").size(), before + (c.announced ? 1 : 0)) << c.what;
  }
}
