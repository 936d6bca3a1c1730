// The listings fetch's query texts, cursor, photo addresses and error excerpt, without a socket.

#include <gtest/gtest.h>

#include "commands/backend_request.hpp"
#include "commands/listings_query.hpp"
#include "commands/rest_requests.hpp"
#include "integration/fakes/listing_seed.hpp"
#include "log_capture.hpp"
#include "support/http_status.hpp"
#include "support/json_text.hpp"
#include "support/record.hpp"

using namespace tressival;
using namespace tressival::commands;

namespace {

// A failed decode is recorded as a test failure carrying the JSON and the decoder's error. The
// caller then goes on with default parameters, so an empty result is never dereferenced and the
// rest of a case table still runs.
FetchListingsParams params_of(const char* json) {
  auto p = records::decode<FetchListingsParams>(Json::parse(json));
  EXPECT_TRUE(p.ok()) << json << ": " << (p.ok() ? "" : p.error());
  return p.ok() ? *p : FetchListingsParams{};
}

// The conditions that open each expected filter text below. listing_category stands twice, once
// per excluded value, so the text cannot be built from a map with unique keys.
constexpr const char* kFixed = "&status=eq.A&listing_category=neq.Lease&listing_category=neq.Land";

}  // namespace

// Each case compares the whole filter text, so the order of the conditions counts as much as their
// values. The last case gives its JSON keys in another order than the expected text, which shows
// that the order comes from the builder and not from the input.
TEST(ListingsFilter, TextPerFilterCombination) {
  struct Case {
    const char* what;
    const char* params;
    std::string filter;
  };
  // What an absent, null or blank state comes to: the filter still names a state, and that state
  // is AZ.
  const std::string az = std::string(kFixed) + "&state_region=eq.AZ";
  // State and city are treated differently. The state is trimmed and then encoded, so " CA\t"
  // becomes CA, while the city keeps its spaces, so " San Tan" becomes *%20San%20Tan* between the
  // wildcards. For the property type, lowercase "all" adds no condition, but "All" is sent as a
  // value to match. Empty city and zip texts add nothing.
  std::vector<Case> cases = {
      {"only the session", R"({"access_token":"t","user_id":"u"})", az},
      {"state blank", R"({"access_token":"t","user_id":"u","state_region":"   "})", az},
      {"state null", R"({"access_token":"t","user_id":"u","state_region":null})", az},
      {"state trimmed", R"({"access_token":"t","user_id":"u","state_region":" CA\t"})",
       std::string(kFixed) + "&state_region=eq.CA"},
      {"state encoded", R"({"access_token":"t","user_id":"u","state_region":"N&M"})",
       std::string(kFixed) + "&state_region=eq.N%26M"},
      {"city empty", R"({"access_token":"t","user_id":"u","city":""})", az},
      {"city", R"({"access_token":"t","user_id":"u","city":"Mesa"})", az + "&city=ilike.*Mesa*"},
      {"city not trimmed, encoded", R"({"access_token":"t","user_id":"u","city":" San Tan"})",
       az + "&city=ilike.*%20San%20Tan*"},
      {"zip", R"({"access_token":"t","user_id":"u","zip_code":"85251"})", az + "&zip=eq.85251"},
      {"zip empty", R"({"access_token":"t","user_id":"u","zip_code":""})", az},
      {"type all", R"({"access_token":"t","user_id":"u","property_type":"all"})", az},
      {"type All is a value", R"({"access_token":"t","user_id":"u","property_type":"All"})",
       az + "&property_type=eq.All"},
      {"type encoded", R"({"access_token":"t","user_id":"u","property_type":"Single Family"})",
       az + "&property_type=eq.Single%20Family"},
      {"min price", R"({"access_token":"t","user_id":"u","min_price":250000})", az + "&price=gte.250000"},
      {"max price fraction", R"({"access_token":"t","user_id":"u","max_price":99.5})",
       az + "&price=lte.99.5"},
      {"negative whole price", R"({"access_token":"t","user_id":"u","min_price":-3.0})",
       az + "&price=gte.-3"},
      {"every filter, fixed order",
       R"({"max_price":500000,"min_price":100000,"property_type":"Condominium","zip_code":"85013",
           "city":"Phoenix","state_region":"AZ","access_token":"t","user_id":"u","offset":40})",
       az + "&city=ilike.*Phoenix*&zip=eq.85013&property_type=eq.Condominium&price=gte.100000&price=lte."
            "500000"},
  };
  for (const auto& c : cases) EXPECT_EQ(listings_filter_text(params_of(c.params)), c.filter) << c.what;
}

// The price goes into a URL as text, so each double must come out in plain decimal digits that
// still read back as the same value.
TEST(ListingsFilter, PricesAreShortestRoundTripWithoutExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole values lose their fraction, so 250000.0 gives "250000". Very large and very small values
  // are written out in full: 1e21 as a 1 with 21 zeros, 2.5e-7 as 0.00000025. 0.1 must not show
  // the digits of its binary approximation.
  for (auto c : std::vector<Case>{{250000, "250000"},
                                  {99.5, "99.5"},
                                  {-3, "-3"},
                                  {0.1, "0.1"},
                                  {1234567.25, "1234567.25"},
                                  {1e21, "1000000000000000000000"},
                                  {2.5e-7, "0.00000025"},
                                  {0, "0"}})
    EXPECT_EQ(format_price(c.value), c.text) << c.value;
}

// The walk over all listings and the single batch share the select list and the filter, and differ
// in sort order, limit and cursor.
TEST(ListingsFilter, RequestPaths) {
  const std::string filter = listings_filter_text(params_of(R"({"access_token":"t","user_id":"u"})"));
  // Shared by the page and batch paths. The filter text brings its own leading "&", so it is
  // appended straight after the select list.
  const std::string head = std::string("/rest/v1/listings?select=") + std::string(kListingSelect) + filter;
  // Without a cursor the first page is asked for. Sorting by id is what makes the later id=gt.
  // condition continue exactly where the page before ended.
  EXPECT_EQ(listings_page_path(filter, std::nullopt), head + "&order=id.asc&limit=1000");
  // The cursor is the last id already read, and gt excludes that row, so no row is fetched twice.
  EXPECT_EQ(listings_page_path(filter, std::string("b7e1-0001")),
            head + "&order=id.asc&limit=1000&id=gt.b7e1-0001");
  // The cursor is encoded like any other value. A raw "&" in "a b&c" would end the condition early
  // and start a new parameter.
  EXPECT_EQ(listings_page_path(filter, std::string("a b&c")),
            head + "&order=id.asc&limit=1000&id=gt.a%20b%26c");
  // The batch is sorted by falling price and takes its limit from the caller. The next line shows
  // that 0 is written as limit=0 and not taken to mean "no limit".
  EXPECT_EQ(listings_batch_path(filter, 25), head + "&order=price.desc&limit=25");
  EXPECT_EQ(listings_batch_path(filter, 0), head + "&order=price.desc&limit=0");
  EXPECT_EQ(listing_detail_path("id 1"), "/rest/v1/listings?id=eq.id%201&select=*");
  EXPECT_EQ(facebook_listings_path("u-1"),
            "/rest/v1/facebook_listings?user_id=eq.u-1&select=*&order=created_at.desc");
  // 28 entries, the renames where the table's columns differ.
  EXPECT_EQ(std::count(kListingSelect.begin(), kListingSelect.end(), ','), 27);
  // In a select list, "mls_number:mls_id" reads the column mls_id and returns it under the name
  // mls_number, the key that the photo address code looks for in a row.
  EXPECT_NE(kListingSelect.find("mls_number:mls_id"), std::string_view::npos);
}

namespace {
// Builds n rows, the last one carrying last_id and those before it the id "x". The loop tests i +
// 1 < n because n is unsigned: n - 1 would wrap round for n = 0, where the result must be an empty
// array.
OrderedJson page(std::size_t n, const Json& last_id) {
  OrderedJson p = OrderedJson::array();
  for (std::size_t i = 0; i + 1 < n; ++i) p.push_back(OrderedJson{{"id", "x"}});
  if (n > 0) p.push_back(OrderedJson{{"id", OrderedJson(last_id)}});
  return p;
}
}  // namespace

// A further page is asked for when the page is full, at the 1000 rows that the page path sets as
// its limit, and its last row has a text id to continue from. With 999 rows the walk ends. A last
// row without a text id ends it too, and also turns announce off, even on a short page of three
// rows. An empty page has no such row and keeps announce on.
TEST(ListingsWalk, StepAfterEachPage) {
  struct Case {
    const char* what;
    OrderedJson page;
    // nullopt ends the walk. An empty text is still a cursor, as the full page with an empty id
    // shows, so the two must not be mixed up.
    std::optional<std::string> cursor;
    bool announce;
  };
  // Swaps the whole last row for another value, for rows that page() cannot build because they
  // have no id or are not objects. n must be at least 1, since back() needs an element.
  auto ending_in = [](std::size_t n, OrderedJson last) {
    auto p = page(n, "x");
    p.back() = std::move(last);
    return p;
  };
  std::vector<Case> cases = {
      {"empty page", OrderedJson::array(), std::nullopt, true},
      {"999 rows, text id, is the last page", page(999, "z"), std::nullopt, true},
      {"full page, text id", page(1000, "b7e1-1000"), "b7e1-1000", true},
      {"full page, empty text id", page(1000, ""), "", true},
      {"full page, numeric id", page(1000, 1000), std::nullopt, false},
      {"short page, numeric id", page(3, 5), std::nullopt, false},
      {"full page, fractional id", page(1000, 10.5), std::nullopt, false},
      {"full page, null id", page(1000, nullptr), std::nullopt, false},
      {"full page, last row without id", ending_in(1000, OrderedJson{{"mls_number", "1"}}), std::nullopt,
       false},
      {"full page, last row not an object", ending_in(1000, 42), std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto step = next_listings_step(c.page);
    EXPECT_EQ(step.cursor, c.cursor) << c.what;
    EXPECT_EQ(step.announce, c.announce) << c.what;
  }
}

// A row gets addresses when photo_urls is absent or null, photo_count is a positive integer and
// mls_number is a non-empty text. In the other cases the row must stay exactly as it came.
TEST(ListingsPhotos, AddressesFilledOnlyWhereMissing) {
  const std::string r2 = "https://cdn.example/listing-photos";
  struct Case {
    const char* what;
    const char* row;
    const char* photo_urls;  // the row's photo_urls afterwards; null: key absent
  };
  // An existing list wins even when it is empty. The state falls back to AZ when it is absent or
  // not a text, but an empty text is used as it is and leaves a double slash in the address. A
  // count of 2.0 is a floating point number to the parser and does not count as an integer.
  std::vector<Case> cases = {
      {"empty list is kept", R"({"mls_number":"67","photo_count":3,"photo_urls":[]})", "[]"},
      {"null list is filled", R"({"mls_number":"67","photo_count":3,"photo_urls":null,"state_region":"AZ"})",
       R"(["https://cdn.example/listing-photos/AZ/67/1.jpg","https://cdn.example/listing-photos/AZ/67/2.jpg","https://cdn.example/listing-photos/AZ/67/3.jpg"])"},
      {"absent state is AZ", R"({"mls_number":"67","photo_count":1})",
       R"(["https://cdn.example/listing-photos/AZ/67/1.jpg"])"},
      {"empty state stays empty", R"({"mls_number":"67","photo_count":1,"state_region":""})",
       R"(["https://cdn.example/listing-photos//67/1.jpg"])"},
      {"state not a text is AZ", R"({"mls_number":"67","photo_count":1,"state_region":4})",
       R"(["https://cdn.example/listing-photos/AZ/67/1.jpg"])"},
      {"count written with a fraction", R"({"mls_number":"67","photo_count":2.0})", nullptr},
      {"negative count", R"({"mls_number":"67","photo_count":-2})", nullptr},
      {"count zero", R"({"mls_number":"67","photo_count":0,"photo_urls":null})", "null"},
      {"numeric MLS number", R"({"mls_number":67,"photo_count":2})", nullptr},
      {"empty MLS number", R"({"mls_number":"","photo_count":2})", nullptr},
      {"existing list is kept", R"({"mls_number":"67","photo_count":2,"photo_urls":["a"]})", R"(["a"])"},
  };
  for (const auto& c : cases) {
    // The function works on a whole page in place, so the single row is wrapped in an array and
    // read back from it afterwards.
    OrderedJson rows = OrderedJson::array({OrderedJson::parse(c.row)});
    fill_photo_urls(rows, r2);
    const auto& row = rows[0];
    // Tells an absent key from a null one. In the "count zero" case the null must survive, while
    // the rows that had no photo_urls and do not qualify must not gain the key.
    if (c.photo_urls == nullptr) {
      EXPECT_FALSE(row.contains("photo_urls")) << c.what;
    } else {
      ASSERT_TRUE(row.contains("photo_urls")) << c.what;
      EXPECT_EQ(row["photo_urls"], OrderedJson::parse(c.photo_urls)) << c.what;
    }
  }
  // Non-objects pass; an added key takes its place in byte order.
  OrderedJson rows = OrderedJson::array(
      {5, OrderedJson::parse(R"({"id":"1","mls_number":"9","photo_count":1,"zip_code":"8"})")});
  // The 5 at index 0 must come through unchanged and must not stop the row after it from being
  // filled.
  fill_photo_urls(rows, r2);
  EXPECT_EQ(rows[0], 5);
  // The written text is compared because the place of the new key matters: photo_urls has to stand
  // between photo_count and zip_code, although it was added after both were present.
  EXPECT_EQ(
      rows[1].dump(),
      R"({"id":"1","mls_number":"9","photo_count":1,"photo_urls":["https://cdn.example/listing-photos/AZ/9/1.jpg"],"zip_code":"8"})");
}

// A bad row must not make the fetch build millions of addresses.
TEST(ListingsPhotos, APhotoCountAboveWhatAListingHoldsIsCutAndLogged) {
  const std::string r2 = "https://cdn.example/listing-photos";
  struct Case {
    std::string count;  // as the row writes it
    std::size_t addresses;
    bool logged;
  };
  // The cut lies at 200: a count of 200 is built in full without a warning, and 201 is the first
  // to lose an address and to be logged.
  const std::vector<Case> cases = {
      {"5", 5, false},
      {"200", 200, false},
      {"201", 200, true},
      {"100000", 200, true},
  };
  for (const auto& c : cases) {
    OrderedJson rows =
        OrderedJson::array({OrderedJson::parse(R"({"mls_number":"67","photo_count":)" + c.count + "}")});
    // Created per case and before the call, so it sees the warning of this case and nothing from
    // the one before.
    testing_support::LogCapture log;
    fill_photo_urls(rows, r2);
    // This has to stop the test on a mismatch, because back() on the next line needs a list that
    // is not empty.
    ASSERT_EQ(rows[0]["photo_urls"].size(), c.addresses) << c.count;
    // The last address carries the number of addresses, so numbering starts at 1 and a cut list
    // keeps the first photos: a claim of 201 ends with 200.jpg.
    EXPECT_EQ(rows[0]["photo_urls"].back(), r2 + "/AZ/67/" + std::to_string(c.addresses) + ".jpg") << c.count;
    const std::string line =
        "warning [listings] Listing 67 claims " + c.count + " photos; building addresses for the first 200\n";
    // Compares the whole captured text with the one expected line, so a warning logged twice would
    // fail a logged case as well.
    EXPECT_EQ(log.text() == line, c.logged) << c.count << ": " << log.text();
  }
}

TEST(ListingsErrors, ExcerptEndsAtACharacterBoundary) {
  // A plain cut after 200 bytes would keep the first half of é and leave invalid UTF-8. The
  // excerpt drops the character as a whole and comes out at 199 bytes.
  std::string two_byte_at_200 = std::string(199, 'a') + "\xC3\xA9" + "tail";  // é in bytes 200 and 201
  EXPECT_EQ(error_excerpt(two_byte_at_200), std::string(199, 'a'));
  // When the limit falls between two characters, all 200 bytes stay. Nothing is appended to show
  // that the text was cut.
  std::string exactly_200 = std::string(200, 'b');
  EXPECT_EQ(error_excerpt(exactly_200 + "c"), exactly_200);
  EXPECT_EQ(error_excerpt("short"), "short");
  EXPECT_EQ(error_excerpt(""), "");
}

TEST(ListingsErrors, StatusTexts) {
  struct Case {
    long status;
    const char* text;
  };
  // The text is the number followed by the standard reason phrase. Codes without one, here 599 and
  // 799, keep their number and get a fixed placeholder, so the text never ends after the number.
  for (auto c : std::vector<Case>{{404, "404 Not Found"},
                                  {401, "401 Unauthorized"},
                                  {500, "500 Internal Server Error"},
                                  {502, "502 Bad Gateway"},
                                  {503, "503 Service Unavailable"},
                                  {599, "599 <unknown status code>"},
                                  {422, "422 Unprocessable Entity"},
                                  {429, "429 Too Many Requests"},
                                  {799, "799 <unknown status code>"}})
    EXPECT_EQ(support::http_status_text(c.status), c.text);
}

// The body comes out as UTF-8 whatever the server sent, so that it can go into messages and JSON.
TEST(ListingsErrors, BodyTextFollowsTheCharset) {
  support::HttpResponse latin;
  latin.headers["content-type"] = "text/plain; charset=ISO-8859-1";
  // In ISO-8859-1 the byte E9 is é, which takes the two bytes C3 A9 in UTF-8.
  latin.body = "caf\xE9";
  EXPECT_EQ(rest::body_text(latin), "caf\xC3\xA9");
  // Without a content type the body is read as UTF-8. FF can never occur there, so it is replaced
  // by U+FFFD, the bytes EF BF BD, and the text around it is kept.
  support::HttpResponse none;
  none.body = "bad \xFF byte";
  EXPECT_EQ(rest::body_text(none), "bad \xEF\xBF\xBD byte");
  // A charset name that nobody knows must not lose the body. The name is also given in quotes, a
  // form that the header's syntax allows.
  support::HttpResponse unknown;
  unknown.headers["content-type"] = "text/plain; charset=\"x-no-such-set\"";
  unknown.body = "plain";
  EXPECT_EQ(rest::body_text(unknown), "plain");
}

TEST(ListingsPage, ReadAsArrayWithSortedKeys) {
  auto page = parse_listings_page(R"([{"zip_code":"1","id":"a"},7])");
  ASSERT_TRUE(page.ok());
  // Keys are sorted within a row, the rows keep their order, and a row that is not an object stays
  // in place.
  EXPECT_EQ(page->dump(), R"([{"id":"a","zip_code":"1"},7])");
  // Three ways to be no page: valid JSON that is an object and not an array, text that is not
  // JSON, and an array cut short. All three answer with the same prefix.
  for (const char* bad : {R"({"message":"no"})", "<html>", "[1,"}) {
    auto r = parse_listings_page(bad);
    ASSERT_FALSE(r.ok()) << bad;
    // rfind with start position 0 can match at the very beginning only, so this is a check for the
    // prefix.
    EXPECT_EQ(r.error().rfind("Parse error: ", 0), 0u) << bad;
  }
}

// Read straight into the ordered form, a page comes out as reading it with sorted keys and converting did:
// nested objects sorted too, a repeated key keeping its last value, byte order for non-ASCII keys.
TEST(ListingsPage, SortedReadMatchesTheSortedTree) {
  for (const char* text : {
           R"([])",
           R"([{"b":1,"a":{"z":[{"y":1,"x":2}],"m":null},"c":"t"}])",
           R"([{"k":1,"j":2,"k":3}])",
           R"([{"\u00e9":1,"z":2,"Z":3,"_":4,"":5}])",
           R"([{"a":1.5e300,"b":-0,"c":18446744073709551615,"d":-9223372036854775808,"e":true}])",
           R"([[{"q":1,"p":2}],{"s":{},"r":[]}])",
       }) {
    auto page = parse_listings_page(text);
    ASSERT_TRUE(page.ok()) << text;
    // The expected text is worked out from the same input by way of the sorting Json type, so no
    // key order or number format has to be spelled out here.
    EXPECT_EQ(page->dump(), OrderedJson(Json::parse(text)).dump()) << text;
  }
}

namespace {
// Pages of generated rows under the row keys the fetch selects, every key in reverse order, half of the
// rows still without photo addresses.
std::vector<std::string> generated_pages(std::size_t count, std::size_t page_size) {
  fakes::ListingsSpec spec;
  spec.count = count;
  const Json rows = fakes::generated_listings(spec);
  std::vector<std::string> pages;
  OrderedJson page = OrderedJson::array();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Json row = rows[i];
    // The generator names the column mls_id, while the select list returns it as mls_number.
    // Without the rename no generated row would qualify for photo addresses.
    row["mls_number"] = row["mls_id"];
    row.erase("mls_id");
    // Rows with an even index must have their addresses built, and the others keep what the
    // generator gave them, so each page mixes both kinds.
    if (i % 2 == 0) row["photo_urls"] = nullptr;
    OrderedJson backwards = OrderedJson::object();
    // Json iterates its keys in sorted order, so walking it from the end and inserting into the
    // ordered type gives descending keys. The reader then has to reorder every row that has more
    // than one key.
    for (auto it = row.rbegin(); it != row.rend(); ++it) backwards[it.key()] = OrderedJson(it.value());
    page.push_back(std::move(backwards));
    // Closes a page when it is full or when the rows run out. 1200 rows at 500 a page give pages
    // of 500, 500 and 200, and an exact multiple leaves no empty page at the end.
    if (page.size() == page_size || i + 1 == rows.size()) {
      pages.push_back(page.dump());
      page = OrderedJson::array();
    }
  }
  return pages;
}
}  // namespace

// Rows held as their text answer the page exactly what the rows as trees did: the pages read, their rows
// gathered, photo addresses filled over all of them, the whole written once.
TEST(ListingsPage, RowsHeldAsTextAnswerTheSameText) {
  const std::string r2 = "https://cdn.example/listing-photos";
  struct Case {
    const char* what;
    std::vector<std::string> pages;
  };
  const std::vector<Case> cases = {
      {"generated rows over three pages, keys arriving backwards", generated_pages(1200, 500)},
      {"no page", {}},
      {"one empty page", {"[]"}},
      {"empty pages", {"[]", " [ ] ", "[]"}},
      {"empty members", {R"([{},[],"",{"a":{},"b":[],"c":""}])"}},
      {"nested objects sorted at every depth",
       {R"([{"b":1,"a":{"z":[{"y":1,"x":{"w":2,"v":3}}],"m":null},"c":"t"}])"}},
      {"a repeated key keeps its first place and its last value",
       {R"([{"k":1,"j":2,"k":3},{"z":{"q":1,"p":2,"q":[4]}}])"}},
      {"keys in byte order", {R"([{"\u00e9":1,"z":2,"Z":3,"_":4,"":5,"a b":6,"\u00e0":7,"~":8}])"}},
      {"numbers as the reader keeps them",
       {R"([{"a":1.5e300,"b":-0,"c":18446744073709551615,"d":-9223372036854775808,"e":true,"f":false}])",
        R"([{"g":1.0,"h":-0.0,"i":1E5,"j":1e-7,"k":0.1,"l":18446744073709551616,"m":123456789012345678901}])",
        R"([{"n":5e-324,"o":1.7976931348623157e308,"p":9007199254740993,"q":-1,"r":0}])"}},
      {"text escapes and characters",
       {R"(["caf\u00e9","\ud83c\udfe0","\"\\\/\b\f\n\r\t","\u0001\u001f\u007f","\u2028\u2029",)"
        "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8f\xa0\","
        R"({"\u00fc":"\u00fc","\n":"\t"}])"}},
      {"rows that are not objects", {R"([5,"x",null,true,[{"b":1,"a":2}],{"id":"a"}])"}},
      {"photo addresses over several pages",
       {R"([{"mls_number":"67","photo_count":3,"state_region":"CA","id":"a"},
            {"mls_number":"68","photo_count":2,"photo_urls":null},
            {"mls_number":"69","photo_count":1,"photo_urls":["kept"]}])",
        R"([{"zip_code":"8","mls_number":"9","photo_count":1,"id":"b"},
            {"mls_number":"","photo_count":4},{"mls_number":"70","photo_count":0},
            {"mls_number":"71","photo_count":2.0},{"mls_number":"72","photo_count":-1},
            {"mls_number":73,"photo_count":1},{"mls_number":"74","photo_count":1,"state_region":5}])"}},
      {"a photo count above what a listing holds", {R"([{"mls_number":"67","photo_count":250}])"}},
  };
  for (const auto& c : cases) {
    testing_support::LogCapture log;  // the cut photo count warns on both sides
    // The same pages go down two paths: trees gathers the parsed rows and fills the addresses at
    // the end, while held takes each page as it arrives. Both must give the same text.
    OrderedJson trees = OrderedJson::array();
    OrderedJson held = OrderedJson::array();
    for (const auto& body : c.pages) {
      auto page = parse_listings_page(body);
      ASSERT_TRUE(page.ok()) << c.what << ": " << page.error();
      // The rows are copied here because the next line moves the page away. The two lines cannot
      // change places.
      for (const auto& row : *page) trees.push_back(row);
      // The photo base goes in with each page, since a row already turned into text can no longer
      // be given addresses afterwards.
      hold_listing_rows(held, std::move(*page), r2);
    }
    fill_photo_urls(trees, r2);
    ASSERT_EQ(held.size(), trees.size()) << c.what;
    EXPECT_EQ(support::json_text(held), support::json_text(trees)) << c.what;
    // Checks json_text against the library's own writer too, so that both sides cannot agree on
    // the same wrong text.
    EXPECT_EQ(support::json_text(held), trees.dump()) << c.what;
    // Equal output alone would not show that a row is held as text, so each one is asked for it,
    // including rows that are numbers, null or empty.
    for (const auto& row : held) EXPECT_TRUE(support::written_json_text(row).has_value()) << c.what;
  }
}

TEST(ListingsParams, Decoding) {
  struct Case {
    const char* json;
    bool ok;
  };
  // limit must be an unsigned 32-bit integer: 4294967296 is one above the largest, and 5.0 fails
  // for being a floating point number although its value is whole. Unknown keys are ignored
  // whatever their type, so "cityName":3 does no harm. The array form goes by position and needs
  // all ten entries, even where the last is null.
  for (auto c : std::vector<Case>{
           {R"({"access_token":"t","user_id":"u"})", true},
           {R"({"access_token":"t","user_id":"u","limit":null,"city":null})", true},
           {R"({"access_token":"t","user_id":"u","min_price":100})", true},
           {R"({"access_token":"t","user_id":"u","limit":5.0})", false},
           {R"({"access_token":"t","user_id":"u","limit":-1})", false},
           {R"({"access_token":"t","user_id":"u","limit":4294967296})", false},
           {R"({"access_token":"t","user_id":"u","offset":"3"})", false},
           {R"({"access_token":"t","user_id":"u","userId":"x","cityName":3})", true},
           {R"({"access_token":"t"})", false},
           {R"(["t","u",null,null,null,null,null,null,7,null])", true},
           {R"(["t","u",null,null,null,null,null,null,7])", false},
       }) {
    auto r = records::decode<FetchListingsParams>(Json::parse(c.json));
    EXPECT_EQ(r.ok(), c.ok) << c.json;
  }
  auto arr =
      records::decode<FetchListingsParams>(Json::parse(R"(["t","u",null,null,null,null,null,null,7,"CA"])"));
  ASSERT_TRUE(arr.ok());
  // limit is the ninth entry and state_region the tenth. Changing the order of the record's fields
  // would change what such an array means.
  EXPECT_EQ(arr->limit, 7u);
  EXPECT_EQ(arr->state_region, "CA");
}

// The listings reads, the campaign insert and the import each carry these sets.
TEST(BackendHeaders, SetsPerKindOfRequest) {
  using H = Headers;
  // A read carries no body and so no Content-Type.
  EXPECT_EQ(backend_headers(BackendRequestKind::Read, "anon", "tok"),
            (H{{"apikey", "anon"}, {"Authorization", "Bearer tok"}}));
  // An empty token still gives an Authorization header, "Bearer " with nothing after it. Prefer
  // asks the server to answer with the inserted row instead of an empty body.
  EXPECT_EQ(backend_headers(BackendRequestKind::Insert, "anon", ""),
            (H{{"apikey", "anon"},
               {"Authorization", "Bearer "},
               {"Content-Type", "application/json"},
               {"Prefer", "return=representation"}}));
  // The app server's set has no apikey.
  EXPECT_EQ(app_server_headers(Bearer::Caller, ""),
            (H{{"Authorization", "Bearer "}, {"Content-Type", "application/json"}}));
  EXPECT_EQ(access_token_of(Json{{"access_token", "t"}}), "t");
  // A token that is not a text, or parameters that are not an object, give an empty token and not
  // an exception.
  EXPECT_EQ(access_token_of(Json{{"access_token", 1}}), "");
  EXPECT_EQ(access_token_of(Json::array({"t"})), "");
}
