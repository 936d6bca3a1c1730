// fetch_listings against a loopback backend: the walk's pages, its progress, the batch form and every
// way it fails.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "commands/listings.hpp"
#include "commands/listings_query.hpp"
#include "integration/fakes/listing_seed.hpp"
#include "listings_fixture.hpp"
#include "support/json_text.hpp"

using namespace tressival;
using namespace tressival::commands;
using fakes::FakeReply;

namespace {

// Seeds the fake listings table, runs the command and reads back two records of the walk: the
// progress events and the requests the server saw.
class FetchListingsTest : public testing_support::ListingsFixture {
 protected:
  // The first `count` rows of one generated table, so that the cases share the cost of making it.
  void seed(std::size_t count, bool numeric_ids = false, bool with_excluded = false) {
    // Kept for the life of the process and keyed by the two options, so tests in this class share
    // the generated rows.
    static std::map<std::pair<bool, bool>, Json> made;
    // The first use of a key inserts a null value, which the is_array() test below takes as not
    // yet generated.
    auto& all = made[{numeric_ids, with_excluded}];
    if (!all.is_array() || all.size() < count) {
      fakes::ListingsSpec spec;
      // Generates at least 2500 rows, the largest table used here, so a small first request does
      // not force a second generation later.
      spec.count = std::max<std::size_t>(count, 2500);
      spec.numeric_ids = numeric_ids;
      spec.with_excluded_rows = with_excluded;
      all = fakes::generated_listings(spec);
    }
    // Copies the leading rows, so a test cannot alter the shared table. A count of 0 gives an
    // empty array, not null.
    table = Json(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
    rest.set_rows("listings", table);
  }

  // The answer as the page reads it: its text, read back in its own order.
  app::CommandResult fetch(Json params = Json{{"access_token", "tok-1"}, {"user_id", "u-1"}}) {
    auto r = call("fetch_listings", Json{{"params", std::move(params)}});
    // An error has no rows to read back and is handed on as it is.
    if (!r) return r;
    return OrderedJson::parse(support::json_text(*r));
  }

  // Returns the counts from every event since the fixture began. Clearing the server's requests
  // does not clear them, so tests that loop note the earlier number first. It also checks that
  // loaded and total agree, as the walk does not know the final count ahead.
  std::vector<std::uint64_t> progress() const {
    std::vector<std::uint64_t> loaded;
    for (const auto& e : events("listings_progress")) {
      EXPECT_EQ(e.payload.size(), 2u);
      EXPECT_EQ(e.payload["loaded"], e.payload["total"]);
      loaded.push_back(e.payload["loaded"].get<std::uint64_t>());
    }
    return loaded;
  }

  std::vector<fakes::RecordedRequest> listing_requests() const {
    return server.requests_to("GET", "/rest/v1/listings");
  }

  // What seed() last put into the backend, kept as the expected rows and ids.
  Json table;
};

}  // namespace

// A page holds 1000 rows, and a shorter one ends the walk. Exactly 1000 rows therefore take two
// requests, the second coming back empty, and progress says 1000 twice; 999 rows take one.
TEST_F(FetchListingsTest, PagingBoundaries) {
  struct Case {
    std::size_t rows;
    std::size_t requests;
    std::vector<std::uint64_t> progress;
  };
  for (const auto& c : std::vector<Case>{{0, 1, {0}},
                                         {999, 1, {999}},
                                         {1000, 2, {1000, 1000}},
                                         {1001, 2, {1000, 1001}},
                                         {2500, 3, {1000, 2000, 2500}}}) {
    server.clear_requests();
    seed(c.rows);
    auto before = events("listings_progress").size();
    auto r = fetch();
    ASSERT_TRUE(r.ok()) << c.rows << ": " << r.error();
    EXPECT_EQ(r->size(), c.rows);
    auto seen = progress();
    // Skips the events of earlier cases, leaving those of this walk.
    EXPECT_EQ(std::vector<std::uint64_t>(seen.begin() + static_cast<long>(before), seen.end()), c.progress)
        << c.rows;
    auto reqs = listing_requests();
    ASSERT_EQ(reqs.size(), c.requests) << c.rows;
    // The first page has no id filter, because there is no earlier row to continue from.
    EXPECT_FALSE(reqs[0].query_param("id").has_value());
    // Each later page asks for ids above the last one received: request 1 continues from row 999
    // of the table, request 2 from row 1999.
    for (std::size_t k = 1; k < reqs.size(); ++k)
      EXPECT_EQ(reqs[k].query_param("id"), "gt." + table[k * 1000 - 1]["id"].get<std::string>()) << c.rows;
    // Every row once, in id order.
    for (std::size_t i = 0; i < c.rows; ++i) ASSERT_EQ((*r)[i]["id"], OrderedJson(table[i]["id"])) << i;
  }
}

// The next page is asked for by the last row's text id. Without one the walk cannot go on, so it
// keeps the rows it has and ends successfully, with no progress event for that page.
TEST_F(FetchListingsTest, APageNotEndingInATextIdIsKeptAndEndsTheWalkUnannounced) {
  // Builds a full page of 999 rows with text ids and the given last row. Being full, it cannot end
  // the walk by its length, so the last row has to be the cause.
  auto page_ending_in = [](Json last) {
    Json rows = Json::array();
    for (int i = 0; i < 999; ++i) rows.push_back(Json{{"id", fmt::format("c0de-{:04}", i)}});
    rows.push_back(std::move(last));
    return rows;
  };
  struct Case {
    const char* what;
    std::size_t rows;
    bool numeric_ids;
    std::optional<Json> second_page;  // answered in place of the table's second page
    std::size_t requests;
    std::size_t answered;
    std::vector<std::uint64_t> progress;
  };
  // With numeric ids the first page is already the end: 1000 of 2500 rows and no event. In the
  // others the first page is announced and the cued one adds 1000 more, giving 2000 although the
  // table holds 1500.
  const std::vector<Case> cases = {
      {"numeric ids, more rows match", 2500, true, std::nullopt, 1, 1000, {}},
      {"numeric ids, short page", 3, true, std::nullopt, 1, 3, {}},
      {"second page ends in a numeric id", 1500, false, page_ending_in(Json{{"id", 7}}), 2, 2000, {1000}},
      {"second page ends in a row without id",
       1500,
       false,
       page_ending_in(Json{{"city", "Mesa"}}),
       2,
       2000,
       {1000}},
      {"second page ends in a number", 1500, false, page_ending_in(Json(5)), 2, 2000, {1000}},
  };
  for (const auto& c : cases) {
    server.clear_requests();
    seed(c.rows, c.numeric_ids);
    // The 1 lets the first request reach the table and puts the cued page in place of the second.
    if (c.second_page) rest.cue("listings", FakeReply::json(*c.second_page), 1);
    auto before = events("listings_progress").size();
    auto r = fetch();
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(r->size(), c.answered) << c.what;
    auto seen = progress();
    EXPECT_EQ(std::vector<std::uint64_t>(seen.begin() + static_cast<long>(before), seen.end()), c.progress)
        << c.what;
    EXPECT_EQ(listing_requests().size(), c.requests) << c.what;
    if (c.second_page) {
      // Index 1999 is the last row of the second page. It has to be kept as received, even when it
      // is the bare number 5.
      EXPECT_EQ((*r)[1999], OrderedJson(c.second_page->back())) << c.what;
    }
  }
}

TEST_F(FetchListingsTest, RequestCarriesTheSelectFiltersAndTwoHeaders) {
  seed(3);
  ASSERT_TRUE(fetch(Json{{"access_token", "tok-1"}, {"user_id", "u-1"}, {"city", "Mesa"}}).ok());
  auto reqs = listing_requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& q = reqs[0];
  // The expected target comes from the program's own path builder, which spares this test a copy
  // of the select list. The filters are written out, with the city between '*' wildcards.
  EXPECT_EQ(q.target,
            listings_page_path(
                "&status=eq.A&listing_category=neq.Lease&listing_category=neq.Land&state_region=eq.AZ"
                "&city=ilike.*Mesa*",
                std::nullopt));
  EXPECT_EQ(q.header("apikey"), fakes::kFakeAnonKey);
  EXPECT_EQ(q.header("Authorization"), "Bearer tok-1");
  EXPECT_FALSE(q.has_header("Content-Type"));
  EXPECT_FALSE(q.has_header("Prefer"));
}

// 300 rows fit in one page, so the difference in size can come from the filters alone.
TEST_F(FetchListingsTest, FixedFiltersLeaveOutInactiveLeaseAndLand) {
  seed(300, false, /*with_excluded=*/true);
  auto r = fetch();
  ASSERT_TRUE(r.ok()) << r.error();
  std::size_t expected = 0;
  for (const auto& row : table)
    if (row["status"] == "A" && row["listing_category"] != "Lease" && row["listing_category"] != "Land")
      ++expected;
  // Makes sure the table does hold rows to leave out; otherwise the comparison that follows would
  // prove nothing.
  EXPECT_LT(expected, 300u);
  EXPECT_EQ(r->size(), expected);
  for (const auto& row : *r) {
    EXPECT_EQ(row["status"], "A");
    EXPECT_NE(row["listing_category"], "Lease");
    EXPECT_NE(row["listing_category"], "Land");
  }
}

// Uses the small shared data set because its values are written out and can be compared one by
// one.
TEST_F(FetchListingsTest, RowsUnderTheirListingKeysWithPhotoAddresses) {
  Json rows = fakes::default_seed_data().listings;
  rest.set_rows("listings", rows);
  auto r = fetch();
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 3u);
  const auto& first = (*r)[0];
  EXPECT_EQ(first["mls_number"], "6712345");
  EXPECT_EQ(first["zip_code"], "85251");
  EXPECT_EQ(first["list_price"], 685000.0);
  EXPECT_EQ(first["brokerage"], "Saguaro Realty Group");
  // The seed row has no posted_at, and the date shown is its created_at.
  EXPECT_EQ(first["list_date"], "2026-03-02T17:45:00Z");
  EXPECT_FALSE(first.contains("mls_id"));
  EXPECT_FALSE(first.contains("user_id"));
  EXPECT_EQ(first.size(), 28u);
  ASSERT_EQ(first["photo_urls"].size(), 4u);
  // Photo addresses are counted from 1, so index 3 ends in 4.jpg. The folders before it are the
  // row's state_region and its mls_id.
  EXPECT_EQ(first["photo_urls"][3], std::string(kPhotoBase) + "/AZ/6712345/4.jpg");
  // No photos: photo_urls stays null.
  EXPECT_TRUE((*r)[2]["photo_urls"].is_null());
  // Received objects reach the page with their keys in byte order.
  std::string previous;
  // fetch() reads the answer's text back without sorting it, so this sees the order in which the
  // keys were sent.
  for (const auto& [k, v] : first.items()) {
    EXPECT_LT(previous, k);
    previous = k;
  }
}

// A limit selects the batch form: one request sorted by price, with no walk and no progress
// events.
TEST_F(FetchListingsTest, LimitAsksOnceForTheHighestPrices) {
  seed(40);
  // Zero is a limit like any other. It is sent as limit=0 and answers an empty list; it does not
  // mean that no limit applies.
  for (std::uint32_t limit : {5u, 0u}) {
    server.clear_requests();
    auto r = fetch(Json{{"access_token", "t"}, {"user_id", "u"}, {"limit", limit}});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), limit);
    for (std::size_t i = 1; i < r->size(); ++i)
      EXPECT_GE((*r)[i - 1]["list_price"].get<double>(), (*r)[i]["list_price"].get<double>());
    auto reqs = listing_requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_NE(reqs[0].target.find("&order=price.desc&limit=" + std::to_string(limit)), std::string::npos);
    EXPECT_FALSE(reqs[0].query_param("id").has_value());
  }
  EXPECT_TRUE(events("listings_progress").empty());
}

// Unlike the detail command, both forms judge the status before the body, so a refusal is told by
// its status whatever the body holds. The walk adds the body to the message; the batch form leaves
// it out.
TEST_F(FetchListingsTest, ErrorReplies) {
  // The two-byte letter fills bytes 200 and 201, so a cut after 200 bytes would leave half of it.
  // The expected message stops after the 199 x's.
  const std::string long_body = std::string(199, 'x') + "\xC3\xA9" + std::string(100, 'y');
  struct Case {
    const char* what;
    Json params;
    FakeReply reply;
    std::size_t after;  // requests answered normally first
    std::string error;  // exact, or a prefix when it ends in '*'
  };
  const Json walk{{"access_token", "t"}, {"user_id", "u"}};
  const Json batch{{"access_token", "t"}, {"user_id", "u"}, {"limit", 10}};
  std::vector<Case> cases = {
      {"walk: error status with its body", walk, FakeReply::json(500, Json{{"message", "boom"}}), 0,
       R"(Failed to fetch listings page: 500 Internal Server Error {"message":"boom"})"},
      {"walk: empty error body ends in the space", walk, FakeReply::text(503, ""), 0,
       "Failed to fetch listings page: 503 Service Unavailable "},
      {"walk: long body cut before a split character", walk, FakeReply::text(502, long_body), 0,
       "Failed to fetch listings page: 502 Bad Gateway " + std::string(199, 'x')},
      {"walk: second page refused", walk, FakeReply::json(401, Json{{"message", "JWT expired"}}), 1,
       R"(Failed to fetch listings page: 401 Unauthorized {"message":"JWT expired"})"},
      {"walk: not JSON", walk, FakeReply::text(200, "<html>hi</html>", "text/html"), 0, "Parse error: *"},
      {"walk: not an array", walk, FakeReply::json(Json{{"rows", 1}}), 0, "Parse error: *"},
      {"walk: body cut short", walk, FakeReply::cut_body(200, "[{\"id\":\"a\"},{\"id\":\"b\"}]", 8), 0,
       "Parse error: *"},
      {"batch: error status, body not read", batch, FakeReply::json(404, Json{{"message", "no"}}), 0,
       "Failed to fetch listings: 404 Not Found"},
      {"batch: unknown status", batch, FakeReply::json(599, Json::object()), 0,
       "Failed to fetch listings: 599 <unknown status code>"},
      {"batch: not an array", batch, FakeReply::json(Json{{"message", "x"}}), 0, "Parse error: *"},
      // A refusal whose body is cut short is still told by its status; the unread body counts as empty.
      {"walk: error status, body cut short", walk, FakeReply::cut_body(500, R"({"message":"boom"})", 5), 0,
       "Failed to fetch listings page: 500 Internal Server Error "},
      {"walk: second page refused, body cut short", walk,
       FakeReply::cut_body(401, R"({"message":"JWT expired"})", 3), 1,
       "Failed to fetch listings page: 401 Unauthorized "},
      {"batch: error status, body cut short", batch, FakeReply::cut_body(404, R"({"message":"no"})", 2), 0,
       "Failed to fetch listings: 404 Not Found"},
  };
  // 1500 rows make a second page necessary, which the cases that refuse the second request depend
  // on.
  seed(1500);
  for (auto& c : cases) {
    // c.after requests are answered from the table before the cued reply is used.
    rest.cue("listings", c.reply, c.after);
    auto r = fetch(c.params);
    ASSERT_FALSE(r.ok()) << c.what;
    if (c.error.back() == '*') {
      EXPECT_EQ(r.error().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << c.what << ": " << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
  }
  // Only pages that arrived whole were announced: each refused second page's walk told of its first.
  auto seen = progress();
  // Two cases let one request through, and each announced its first 1000 rows. The others failed
  // on their first reply and announced nothing.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1000u), 2);
}

// A connection closed before any status leaves nothing to report but the transport, so the prefix
// differs from that of a bad body.
TEST_F(FetchListingsTest, NoReplyIsANetworkError) {
  server.route("GET", "/rest/v1/listings", FakeReply::close_before_status());
  auto r = fetch();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Network error: ", 0), 0u) << r.error();
  EXPECT_TRUE(events("listings_progress").empty());
}

TEST_F(FetchListingsTest, BodyThatNeverEndsTimesOutAsAParseError) {
  seed(10);
  rest.cue("listings", FakeReply::stall_after_headers(200, "[]"));
  // Calls the function beneath the command in order to pass a 300 ms time limit. The headers have
  // arrived by then, so running out of time counts as a failure to read the body.
  auto r = run(fetch_listings_from(state->config, FetchListingsParams{"t", "u"}, nullptr,
                                   std::chrono::milliseconds(300)));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("Parse error: ", 0), 0u) << r.error();
  server.release_stalls();
}

// Once a refusing status is known, a body that stalls must not change the error. It counts as
// empty, so the walk's message ends in a space; with a 200 there is no such status to tell, and
// the parse error stands.
TEST_F(FetchListingsTest, ARefusalWhoseBodyStallsIsToldByItsStatus) {
  struct Case {
    const char* what;
    std::optional<std::uint32_t> limit;
    unsigned status;
    std::string error;  // exact, or a prefix when it ends in '*'
  };
  const std::vector<Case> cases = {
      {"walk: service unavailable", std::nullopt, 503,
       "Failed to fetch listings page: 503 Service Unavailable "},
      {"walk: refused token", std::nullopt, 401, "Failed to fetch listings page: 401 Unauthorized "},
      {"batch: not found", 10, 404, "Failed to fetch listings: 404 Not Found"},
      {"walk: a stalled listing page is still a reading error", std::nullopt, 200, "Parse error: *"},
  };
  seed(10);
  for (const auto& c : cases) {
    rest.cue("listings", FakeReply::stall_after_headers(c.status, R"({"message":"slow"})"));
    FetchListingsParams params{"t", "u"};
    // An empty limit keeps the walk; the value 10 switches to the batch form and its shorter
    // message.
    params.limit = c.limit;
    auto r = run(fetch_listings_from(state->config, params, nullptr, std::chrono::milliseconds(300)));
    ASSERT_FALSE(r.ok()) << c.what;
    if (c.error.back() == '*') {
      EXPECT_EQ(r.error().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << c.what << ": " << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
  }
  // Frees the replies still held by the server, one from each case.
  server.release_stalls();
}

TEST_F(FetchListingsTest, BadArgumentsSendNothing) {
  seed(3);
  // The three arguments lack a required field, give a negative limit and give text for a price.
  // Each has to be refused while the arguments are read.
  for (const Json& params :
       {Json{{"access_token", "t"}}, Json{{"access_token", "t"}, {"user_id", "u"}, {"limit", -1}},
        Json{{"access_token", "t"}, {"user_id", "u"}, {"min_price", "cheap"}}}) {
    auto r = fetch(params);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("invalid args `params` for command `fetch_listings`: ", 0), 0u) << r.error();
  }
  // The table is seeded and would have answered, so zero requests shows that the check comes
  // before any traffic.
  EXPECT_EQ(server.request_count(), 0u);
}
