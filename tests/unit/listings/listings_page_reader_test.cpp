// Pages read from their text straight to held rows answer exactly what reading them as trees did: the same
// row texts, the same step of the walk, the same error texts and the same warnings in the log.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "commands/listings_page_reader.hpp"
#include "commands/listings_query.hpp"
#include "log_capture.hpp"
#include "support/json_text.hpp"

using namespace tressival;
using namespace tressival::commands;

namespace {

// Photo address prefix for the cases that do not set their own.
constexpr const char* kR2 = "https://cdn.example/listing-photos";

// What a walk took from its pages, and what it logged meanwhile.
struct Taken {
  std::vector<std::string> rows;   // each row's held text
  std::vector<std::string> pages;  // each page's step, or its error
  // Kept as one text, so an extra, missing or reordered warning makes two walks differ.
  std::string log;
};

// The first argument comes from the text reader, the second from the trees, which are the expected
// side. The row counts must agree before the loop, which indexes both lists by the size of the
// first. ASSERT leaves only this function, so the caller goes on to its next check.
void expect_same(const Taken& text, const Taken& trees, const std::string& what) {
  EXPECT_EQ(text.pages, trees.pages) << what;
  EXPECT_EQ(text.log, trees.log) << what;
  ASSERT_EQ(text.rows.size(), trees.rows.size()) << what;
  for (std::size_t i = 0; i < text.rows.size(); ++i)
    EXPECT_EQ(text.rows[i], trees.rows[i]) << what << ", row " << i;
}

// A cursor is printed in quotes, so an empty id used as a cursor reads differently from no cursor
// at all.
std::string step_text(const ListingsPageStep& step) {
  return fmt::format("cursor {} announce {}", step.cursor ? "\"" + *step.cursor + "\"" : "none",
                     step.announce);
}

// A row that has no held text is marked "not held", so a row left as a tree on one side fails the
// comparison even when its JSON is the same.
std::vector<std::string> held_texts(const OrderedJson& rows) {
  std::vector<std::string> texts;
  for (const auto& row : rows) {
    auto text = support::written_json_text(row);
    texts.push_back(text ? std::string(*text) : "not held: " + row.dump());
  }
  return texts;
}

// A walk over the pages, each taken by `take_page`, which answers the page's step or its error as text.
template <typename TakePage>
Taken walk(const std::vector<std::string>& bodies, TakePage take_page) {
  // One capture spans all pages of the walk, so the order of the warnings across pages is compared
  // as well.
  testing_support::LogCapture log;
  Taken taken;
  // All pages add to this one array, as in a real walk. A page that fails is noted in pages, and
  // the walk here goes on with the next body.
  OrderedJson rows = OrderedJson::array();
  for (const auto& body : bodies) taken.pages.push_back(take_page(rows, body));
  taken.rows = held_texts(rows);
  taken.log = log.text();
  return taken;
}

// The fetch's reading as it was: each page read as a tree, its step taken, its rows then held.
Taken taken_as_trees(const std::vector<std::string>& bodies, const std::string& r2) {
  return walk(bodies, [&](OrderedJson& rows, const std::string& body) {
    auto page = parse_listings_page(body);
    if (!page) return "error " + page.error();
    // The step is worked out and turned into text first, because holding the rows below moves the
    // page away.
    const std::string step = step_text(next_listings_step(*page));
    hold_listing_rows(rows, std::move(*page), r2);
    return step;
  });
}

Taken taken_from_text(const std::vector<std::string>& bodies, const std::string& r2) {
  return walk(bodies, [&](OrderedJson& rows, const std::string& body) {
    // One call adds the rows and gives the step. It has to agree with the tree path whether the
    // text reader took the page itself or left it to the tree reader.
    auto step = take_listings_page(rows, body, r2);
    return step ? step_text(*step) : "error " + step.error();
  });
}

// Counts the pages that the text reader handles without help; has_value adds 0 or 1 per page. The
// capture takes what this extra reading logs, which no check looks at.
std::size_t read_in_one_pass(const std::vector<std::string>& bodies, const std::string& r2) {
  testing_support::LogCapture quiet;
  std::size_t n = 0;
  for (const auto& body : bodies) n += read_held_listings_page(body, r2).has_value();
  return n;
}

// Who reads the case's pages: the text reader, or the tree reader it leaves them to.
enum class ReadBy { Text, Tree };

struct Case {
  std::string what;
  std::vector<std::string> pages;
  // Holds for the whole case: either every page is read from its text or none is, so pages of both
  // kinds need separate cases.
  ReadBy read_by;
  std::string r2 = kR2;
};

// Equal answers alone would prove little, since a text reader that gave up on every page would
// pass by way of the trees. The count pins who did the reading: a Text case of three pages must
// give 3, a Tree case 0.
void check(const Case& c) {
  expect_same(taken_from_text(c.pages, c.r2), taken_as_trees(c.pages, c.r2), c.what);
  EXPECT_EQ(read_in_one_pass(c.pages, c.r2), c.read_by == ReadBy::Text ? c.pages.size() : 0u) << c.what;
}

// Builds exactly kListingsPageSize rows: fillers r0000, r0001 and so on, each with its comma, then
// last_row. Doubled braces are how fmt writes a literal brace. Writing the bound as i + 1 < size
// avoids subtracting from an unsigned number.
std::string full_page(const std::string& last_row) {
  std::string body = "[";
  for (std::size_t i = 0; i + 1 < kListingsPageSize; ++i) body += fmt::format(R"({{"id":"r{:04}"}},)", i);
  return body + last_row + "]";
}

}  // namespace

TEST(ListingsPageReader, StringsAsTheTreeWritesThem) {
  const std::vector<Case> cases = {
      {"plain and empty", {R"([{"a":"","b":"plain text, with: punctuation {}[]"}])"}, ReadBy::Text},
      {"short escapes", {R"([{"a":"\"\\\/\b\f\n\r\t","b":"x\/y"}])"}, ReadBy::Text},
      {"\\u escapes in either case",
       {R"([{"a":"caf\u00e9 \u20AC \u20ac","b":"\u0041\u007f"}])"},
       ReadBy::Text},
      {"\\u escapes of control characters, the quote and the backslash",
       {R"([{"a":"\u0000\u0001\u0008\u0009\u000a\u000c\u000d\u001f","b":"\u0022\u005c\u002f"}])"},
       ReadBy::Text},
      {"surrogate pairs",
       {R"([{"a":"\ud83c\udfe0","b":"x\uD83D\uDE00y","c":"\udbff\udfff"}])"},
       ReadBy::Text},
      {"line and paragraph separators",
       {"[{\"a\":\"\\u2028\\u2029\",\"b\":\"\xe2\x80\xa8\"}]"},
       ReadBy::Text},
      {"UTF-8 as it comes",
       {"[{\"a\":\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8f\xa0 \xf4\x8f\xbf\xbf\",\"b\":\"\x7f\"}]"},
       ReadBy::Text},
      {"a long string past several words",
       {"[\"" + std::string(1000, 'x') + "\xc3\xa9" + std::string(77, 'y') + "\"]"},
       ReadBy::Text},
      {"a lone high surrogate", {R"([{"a":"\ud83c"}])"}, ReadBy::Tree},
      {"a high surrogate before a letter", {R"([{"a":"\ud83cx"}])"}, ReadBy::Tree},
      {"a high surrogate before another escape", {R"([{"a":"\ud83c\u0041"}])"}, ReadBy::Tree},
      {"a lone low surrogate", {R"([{"a":"\udfe0"}])"}, ReadBy::Tree},
      {"an unknown escape", {R"([{"a":"\x41"}])"}, ReadBy::Tree},
      {"a short \\u", {R"([{"a":"\u12"}])"}, ReadBy::Tree},
      {"a \\u that is not hex", {R"([{"a":"\u12G4"}])"}, ReadBy::Tree},
      {"a backslash at the end", {"[{\"a\":\"x\\"}, ReadBy::Tree},
      {"a raw tab", {"[{\"a\":\"x\ty\"}]"}, ReadBy::Tree},
      {"a raw line break", {"[{\"a\":\"x\ny\"}]"}, ReadBy::Tree},
      {"a stray continuation byte", {"[{\"a\":\"x\x80y\"}]"}, ReadBy::Tree},
      {"a cut sequence", {"[{\"a\":\"x\xc3\"}]"}, ReadBy::Tree},
      {"an overlong slash", {"[{\"a\":\"\xc0\xaf\"}]"}, ReadBy::Tree},
      {"an encoded surrogate", {"[{\"a\":\"\xed\xa0\x80\"}]"}, ReadBy::Tree},
      {"past U+10FFFF", {"[{\"a\":\"\xf4\x90\x80\x80\"}]"}, ReadBy::Tree},
      {"a byte no sequence starts with", {"[\"\xff\"]"}, ReadBy::Tree},
      {"broken UTF-8 in a key", {"[{\"\xff\":1}]"}, ReadBy::Tree},
      {"a key with an escape", {R"([{"\u00e9":1,"z":2,"a\"b":3}])"}, ReadBy::Tree},
      {"keys in byte order, non-ASCII ones last",
       {"[{\"\xc3\xa9\":1,\"z\":2,\"Z\":3,\"_\":4,\"\":5,\"a b\":6,\"\xc3\xa0\":7,\"~\":8}]"},
       ReadBy::Text},
  };
  // A failed check does not stop the loop, so one run reports every case that differs.
  for (const auto& c : cases) check(c);
}

TEST(ListingsPageReader, NumbersAsTheTreeKeepsThem) {
  // The first two cases sit on either side of the 64-bit limits: 18446744073709551615 is the
  // largest unsigned value, and one more becomes a double. 9007199254740993 is 2^53 + 1, which a
  // double cannot hold, so it shows up any integer that takes a detour through one. Doubles out of
  // range and forms JSON does not allow are left to the tree reader.
  const std::vector<Case> cases = {
      {"integers",
       {R"([{"a":0,"b":-1,"c":42,"d":-0,"e":18446744073709551615,"f":-9223372036854775808}])"},
       ReadBy::Text},
      {"integers past 64 bits become doubles",
       {R"([{"a":18446744073709551616,"b":-9223372036854775809,"c":123456789012345678901234567890}])"},
       ReadBy::Text},
      {"fractions and exponents",
       {R"([{"a":1.0,"b":-0.0,"c":0.0,"d":1E5,"e":1e+5,"f":1e-7,"g":2.5e-7,"h":0.1,"i":100.50,"j":-3.25e2}])"},
       ReadBy::Text},
      {"extremes and long digit runs",
       {R"([{"a":1.5e300,"b":1.7976931348623157e308,"c":2.2250738585072014e-308,"d":9007199254740993,)"
        R"("e":3.14159265358979323846264338327950288,"f":0.30000000000000004,"g":1e21,"h":1e-5,"i":1e15,"j":1e16}])"},
       ReadBy::Text},
      {"a double that overflows", {R"([{"a":1e400}])"}, ReadBy::Tree},
      {"a negative double that overflows", {R"([{"a":-1e400}])"}, ReadBy::Tree},
      {"a double that underflows", {R"([{"a":1e-400}])"}, ReadBy::Tree},
      {"a leading zero", {R"([{"a":01}])"}, ReadBy::Tree},
      {"a sign alone", {R"([{"a":-}])"}, ReadBy::Tree},
      {"a plus sign", {R"([{"a":+1}])"}, ReadBy::Tree},
      {"a point without digits after", {R"([{"a":1.}])"}, ReadBy::Tree},
      {"a point without digits before", {R"([{"a":.5}])"}, ReadBy::Tree},
      {"an exponent without digits", {R"([{"a":1e}])"}, ReadBy::Tree},
      {"an exponent sign without digits", {R"([{"a":1e+}])"}, ReadBy::Tree},
      {"a letter after the digits", {R"([{"a":12a}])"}, ReadBy::Tree},
      {"not a number", {R"([NaN])"}, ReadBy::Tree},
      {"infinity", {R"([-Infinity])"}, ReadBy::Tree},
  };
  for (const auto& c : cases) check(c);
}

TEST(ListingsPageReader, RowShapesAsTheTreeSortsThem) {
  // A row may itself be an object, even an empty one, but any object inside a row sends the page
  // to the tree reader. Lists six deep are still read from the text, lists 40 deep are not. Rows
  // with the same keys in another order, or with fewer or more keys, follow each other so that a
  // key order wrongly carried over from the previous row would show. Form feed and vertical tab
  // are not JSON whitespace.
  const std::vector<Case> cases = {
      {"keys arriving backwards",
       {R"([{"zip_code":"85251","state":"AZ","id":"b","city":"Mesa"},{"zip_code":"1","id":"a"}])"},
       ReadBy::Text},
      {"rows sharing their keys, then one that does not",
       {R"([{"b":1,"a":2},{"b":3,"a":4},{"a":5,"b":6},{"b":7},{"b":8,"a":9,"c":0}])"},
       ReadBy::Text},
      {"a repeated key keeps its last value",
       {R"([{"k":1,"j":2,"k":3},{"k":[1],"k":"x","k":null}])"},
       ReadBy::Text},
      {"an empty object in a row", {R"([{},{"a":{}}])"}, ReadBy::Tree},
      {"empty members", {R"([{},{"a":[],"b":""},[],""])"}, ReadBy::Text},
      {"rows that are not objects",
       {R"([5,"x",null,true,false,-0,1.50,[1,[2,[]],"y"],{"id":"a"}])"},
       ReadBy::Text},
      {"nested arrays",
       {R"([{"a":[[1,[2,[3,[4,[5]]]]],[]],"b":[true,false,null,"s",-0,2.50]}])"},
       ReadBy::Text},
      {"arrays nested deeper than rows have reason to",
       {"[{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}]"},
       ReadBy::Tree},
      {"an object in a row", {R"([{"b":1,"a":{"z":[{"y":1,"x":2}],"m":null}}])"}, ReadBy::Tree},
      {"an object in a list in a row", {R"([{"a":[{"q":1,"p":2}]}])"}, ReadBy::Tree},
      {"an object in a list of rows", {R"([[{"q":1,"p":2}]])"}, ReadBy::Tree},
      {"whitespace everywhere",
       {" \t\n\r[ \n{ \"b\" :\t[ 1 ,\r\n2 ] ,\n\"a\" : \"x\" } ,\t5 , [ ] , { } \n] \r\n"},
       ReadBy::Text},
      {"whitespace JSON does not know", {"[\f{\"a\":1}]", "[{\"a\":1}\v]"}, ReadBy::Tree},
      {"a byte order mark", {"\xef\xbb\xbf[{\"b\":1,\"a\":2}]"}, ReadBy::Tree},
  };
  for (const auto& c : cases) check(c);
}

TEST(ListingsPageReader, PhotoAddressesAsFillPhotoUrlsGivesThem) {
  // A line break inside a raw literal is part of the page, as whitespace between rows. The
  // neighbours photo_url and photo_urlsz sort just before and just after photo_urls, so a list
  // added in the wrong place shows. With a repeated key, photo_count 0 then 2 and mls_number "3"
  // then "33" must act as 2 and "33". A trailing string replaces the photo address; one that is
  // not UTF-8 does not keep the page from being read from its text.
  const std::vector<Case> cases = {
      {"absent, null, present and empty lists",
       {R"([{"mls_number":"67","photo_count":3,"state_region":"CA","id":"a"},
            {"photo_urls":null,"mls_number":"68","photo_count":2},
            {"mls_number":"69","photo_count":1,"photo_urls":["kept"]},
            {"mls_number":"70","photo_count":1,"photo_urls":[]},
            {"mls_number":"71","photo_count":1,"photo_urls":false},
            {"zip_code":"8","mls_number":"9","photo_count":1}])"},
       ReadBy::Text},
      {"the added list in its place among keys on either side",
       {R"([{"photo_count":1,"mls_number":"1"},{"mls_number":"2","photo_count":1,"photo_urlsz":0},)"
        R"({"photo_count":1,"photo_url":0,"mls_number":"3"},{"mls_number":"4","photo_count":1,"a":0,"zzz":0}])"},
       ReadBy::Text},
      {"counts that give no photos",
       {R"([{"mls_number":"1","photo_count":0},{"mls_number":"2","photo_count":-2},
            {"mls_number":"3","photo_count":2.0},{"mls_number":"4","photo_count":-0},
            {"mls_number":"5","photo_count":"3"},{"mls_number":"6","photo_count":null},
            {"mls_number":"7","photo_count":18446744073709551616},{"mls_number":"8"}])"},
       ReadBy::Text},
      {"counts above what a listing holds, cut and logged",
       {R"([{"mls_number":"67","photo_count":200},{"mls_number":"68","photo_count":201},
            {"mls_number":"69","photo_count":18446744073709551615},{"mls_number":"","photo_count":500}])"},
       ReadBy::Text},
      {"a cut count logged once, by whichever reader reads the page",
       {R"([{"mls_number":"67","photo_count":250},{"a":{"b":1}}])"},
       ReadBy::Tree},
      {"nothing logged for a page that does not read",
       {R"([{"mls_number":"67","photo_count":250},{"id":"a"} x])"},
       ReadBy::Tree},
      {"MLS numbers that give no photos",
       {R"([{"photo_count":2},{"mls_number":"","photo_count":2},{"mls_number":67,"photo_count":2},
            {"mls_number":null,"photo_count":2},{"mls_number":["6"],"photo_count":2}])"},
       ReadBy::Text},
      {"states that are not texts",
       {R"([{"mls_number":"1","photo_count":1,"state_region":4},{"mls_number":"2","photo_count":1,"state_region":null},
            {"mls_number":"3","photo_count":1,"state_region":["CA"]},{"mls_number":"4","photo_count":1,"state_region":""}])"},
       ReadBy::Text},
      {"escaped and non-ASCII MLS numbers and states",
       {R"([{"mls_number":"6\u00e97","photo_count":2},{"mls_number":"6\"7","photo_count":1,"state_region":"C\\A"},
            {"mls_number":"6\u00007","photo_count":1},{"mls_number":"x","photo_count":1,"state_region":"C\u0041"},)"
        "{\"mls_number\":\"\xc3\xa9\",\"photo_count\":1,\"state_region\":\"\xe2\x82\xac\"}]"},
       ReadBy::Text},
      {"repeated photo keys: the last value counts",
       {R"([{"photo_urls":["a"],"mls_number":"1","photo_count":1,"photo_urls":null},
            {"photo_urls":null,"mls_number":"2","photo_count":1,"photo_urls":["b"]},
            {"mls_number":"3","photo_count":0,"photo_count":2,"mls_number":"33"}])"},
       ReadBy::Text},
      {"a photo address that needs escapes",
       {R"([{"mls_number":"1","photo_count":2}])"},
       ReadBy::Text,
       "https://cdn.example/\"q\"\\"},
      {"a photo address in UTF-8",
       {R"([{"mls_number":"1","photo_count":2}])"},
       ReadBy::Text,
       "https://cdn.example/caf\xc3\xa9"},
      {"a photo address that is not UTF-8",
       {R"([{"mls_number":"1","photo_count":2}])"},
       ReadBy::Text,
       "https://cdn.example/\xff"},
      {"no photo address", {R"([{"mls_number":"1","photo_count":2}])"}, ReadBy::Text, ""},
  };
  for (const auto& c : cases) check(c);
}

TEST(ListingsPageReader, TheWalksStepAsFromTheTree) {
  const std::vector<Case> cases = {
      {"empty pages", {"[]", " [ ] ", "[\n]"}, ReadBy::Text},
      {"a short page", {R"([{"id":"a"},{"id":"b"}])"}, ReadBy::Text},
      {"a full page ending in a text id", {full_page(R"({"id":"b7e1-1000"})")}, ReadBy::Text},
      {"a full page ending in an escaped id", {full_page(R"({"id":"a\u0062\"c"})")}, ReadBy::Text},
      {"a full page ending in an empty id", {full_page(R"({"id":""})")}, ReadBy::Text},
      {"a full page ending in a numeric id", {full_page(R"({"id":1000})")}, ReadBy::Text},
      {"a full page ending in a null id", {full_page(R"({"id":null})")}, ReadBy::Text},
      {"a full page ending in a repeated id",
       {full_page(R"({"id":"x","id":5})"), full_page(R"({"id":5,"id":"y"})")},
       ReadBy::Text},
      {"a full page ending without an id", {full_page(R"({"mls_number":"1"})")}, ReadBy::Text},
      {"a full page ending in a row that is not an object",
       {full_page("42"), full_page(R"("id")")},
       ReadBy::Text},
      {"a page ending in a text id after others that are not", {R"([{"id":1},5,{"id":"z"}])"}, ReadBy::Text},
  };
  for (const auto& c : cases) check(c);
}

TEST(ListingsPageReader, TextsThatDoNotReadGiveTheTreesErrors) {
  // Each page here is a text of its own, and its error has to match word for word. The two with a
  // NUL inside pass their lengths, 7 and 5, because a literal taken without one would end at the
  // NUL.
  const std::vector<Case> cases = {
      {"empty", {""}, ReadBy::Tree},
      {"blank", {" \n"}, ReadBy::Tree},
      {"not arrays", {R"({"message":"no"})", "5", R"("x")", "null", "<html>"}, ReadBy::Tree},
      {"a broken byte order mark", {"\xef\xbb[]"}, ReadBy::Tree},
      {"misplaced commas", {"[1,]", "[,1]", "[1,,2]", R"([{"a":1,}])", R"([{,"a":1}])"}, ReadBy::Tree},
      {"missing commas and colons", {"[1 2]", R"([{"a" 1}])", R"([{"a":1 "b":2}])"}, ReadBy::Tree},
      {"keys that are not strings", {"[{1:2}]", "[{a:2}]", "[{'a':2}]"}, ReadBy::Tree},
      {"brackets that do not match", {"[}", R"([{"a":1]])", "[[1}]", "[]]", "[[]"}, ReadBy::Tree},
      {"broken literals", {"[tru]", "[nul]", "[nullx]", "[True]", "[falsey]"}, ReadBy::Tree},
      {"something after the array", {"[] x", "[][]", "[],"}, ReadBy::Tree},
      {"a NUL inside", {std::string("[\"a\0b\"]", 7), std::string("[1,\0]", 5)}, ReadBy::Tree},
  };
  for (const auto& c : cases) check(c);
  // A page cut anywhere is an error of the tree reader's, never a shorter page.
  const std::string page =
      R"([{"id":"b7e1-1","mls_number":"67","photo_count":2,"state_region":"AZ","list_price":250000.0,)"
      R"("address":"12 E \"Main\" St \u00e9","photo_urls":null,"beds":3,"geo_lat":-33.5,"tags":["a",1,[]]},)"
      R"( {"id":"b7e1-2","flag":true,"none":null,"n":-0,"big":18446744073709551616} ])";
  // Tries every proper prefix, the empty one included. This relies on the page ending in its
  // closing bracket: with whitespace after it, the longest cuts would still be whole arrays and
  // read well.
  for (std::size_t cut = 0; cut < page.size(); ++cut) {
    const std::string shorter = page.substr(0, cut);
    check({fmt::format("cut after {} bytes", cut), {shorter}, ReadBy::Tree});
  }
  // Shows that the cuts above failed because of the cut, not because something in the page keeps
  // the text reader from taking it.
  check({"the whole page", {page}, ReadBy::Text});
}

namespace {

// Pages of random rows: keys from a small pool, given twice now and then, values of every kind, escapes and
// characters of every width, whitespace between any two tokens, and once in a while a byte broken.
class RandomPages {
 public:
  // A fixed seed repeats the same pages on each run of a build. Another standard library may draw
  // others from it, since the distributions are not specified to the bit.
  explicit RandomPages(std::uint64_t seed) : m_rng(seed) {}

  std::string page() {
    std::string out = space() + "[";
    // From 0 to 24 rows, so empty pages turn up as well.
    const std::size_t rows = below(25);
    for (std::size_t i = 0; i < rows; ++i) {
      if (i > 0) out += space() + ",";
      // About one row in twelve is a bare value instead of an object.
      out += space() + (below(12) == 0 ? value(1) : row());
    }
    out += space() + "]" + space();
    // About one page in fifteen has one byte overwritten, its length unchanged. The page may still
    // be valid, for instance when the byte falls inside a string, so the test expects the same
    // answer from both readers rather than an error.
    if (below(15) == 0 && !out.empty())
      out[below(out.size())] = pick<const char*>({"\"", "}", "\xff", ",", "\\"})[0];
    return out;
  }

 private:
  // Both ends of the distribution are inclusive, hence n - 1. The argument must be at least 1,
  // because 0 - 1 wraps around to the largest size_t.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_rng); }

  template <typename T>
  T pick(std::initializer_list<T> items) {
    return *(items.begin() + static_cast<std::ptrdiff_t>(below(items.size())));
  }

  // Adds whitespace about one time in three, and only the four characters that JSON allows between
  // tokens.
  std::string space() { return below(3) == 0 ? pick<const char*>({" ", "\n", "\t ", "\r\n", "  "}) : ""; }

  std::string row() {
    std::string out = "{";
    const std::size_t members = below(10);
    for (std::size_t i = 0; i < members; ++i) {
      if (i > 0) out += space() + ",";
      // Up to nine members draw from thirteen keys, so repeated keys come up by themselves.
      const std::string key =
          pick<const char*>({"id", "mls_number", "photo_count", "photo_urls", "state_region", "zip_code",
                             "city", "a", "Z", "_", "", "\xc3\xa9", "photo"});
      // The escaped key is rare because a single one sends the whole page to the tree reader.
      out +=
          space() + "\"" + (below(500) == 0 ? std::string("\\u0061") : key) + "\"" + space() + ":" + space();
      // The value follows the key that was drawn, even when the escaped key was written in its
      // place.
      out += member_value(key);
    }
    return out + space() + "}";
  }

  std::string member_value(const std::string& key) {
    // Half the time the keys that matter for photos and cursors get fitting values, otherwise few
    // rows would have photo addresses to fill. The other half falls through to a value of any
    // kind.
    if (key == "photo_count" && below(2) == 0)
      return pick<const char*>({"0", "1", "3", "-1", "2.0", "200", "201", "-0", "\"2\"", "null"});
    if ((key == "mls_number" || key == "state_region" || key == "id") && below(2) == 0) return text();
    if (key == "photo_urls" && below(2) == 0) return "null";
    return value(1);
  }

  std::string value(int depth) {
    // Past depth 3 only the first five cases can be drawn, all without nesting, which ends the
    // recursion. Starting from depth 1, lists nest at most three deep. Text and number have two
    // cases each and so come up more often.
    switch (below(depth > 3 ? 5 : 7)) {
      case 0:
        return text();
      case 1:
        return number();
      case 2:
        return pick<const char*>({"true", "false", "null"});
      case 3:
        return text();
      case 4:
        return number();
      case 5: {
        std::string out = "[";
        const std::size_t n = below(4);
        for (std::size_t i = 0; i < n; ++i) out += (i > 0 ? "," : "") + space() + value(depth + 1) + space();
        return out + "]";
      }
      default:
        // Case 6 is mostly one more text. The object stays rare, since it leaves the page to the
        // tree reader.
        return below(40) == 0 ? R"({"y":1,"x":[2]})" : text();
    }
  }

  // The pieces are already in written JSON form: "\\n" is a backslash and an n, not a line break.
  // Both halves of the surrogate pair form one piece, so joining pieces at random cannot split
  // them.
  std::string text() {
    std::string out = "\"";
    const std::size_t pieces = below(6);
    for (std::size_t i = 0; i < pieces; ++i)
      out +=
          pick<const char*>({"AZ",      "6812345",  "Main St",      "a",
                             " ",       "\\n",      "\\\"",         "\\\\",
                             "\\/",     "\\u00e9",  "\\u20AC",      "\\ud83c\\udfe0",
                             "\\u0000", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8f\xa0",
                             "\x7f",    "'",        "{}[],:",       "b7e1c0de-0000-4000-8000-000000000001"});
    // About one text in 500 gets a fault: a lone surrogate, a cut UTF-8 sequence, an unknown
    // escape or a raw control character.
    if (below(500) == 0) out += pick<const char*>({"\\ud800", "\xc3", "\\q", "\x01"});
    return out + "\"";
  }

  std::string number() {
    // Exponents beyond what a double can hold, kept rare because they too leave the page to the
    // tree reader.
    if (below(200) == 0) return pick<const char*>({"1e400", "-1e400", "1e-400"});
    switch (below(4)) {
      case 0:
        // Shifting a random 64-bit value right by 0 to 63 bits gives integers of many lengths and
        // both signs. Without the shift nearly all of them would have 18 or 19 digits.
        return std::to_string(static_cast<std::int64_t>(m_rng()) >> below(64));
      case 1:
        // Seventeen significant digits are enough to tell any two doubles apart.
        return fmt::format("{:.17g}", std::uniform_real_distribution<double>(-1e6, 1e6)(m_rng));
      case 2:
        // A mantissa from 0 to 999 with an exponent from -40 to 39. The cast comes before the
        // subtraction so that it can go below zero.
        return fmt::format("{}e{}", below(1000), static_cast<int>(below(80)) - 40);
      default:
        return pick<const char*>({"0", "-0", "0.0", "-0.0", "1.5", "2.50", "18446744073709551616", "1E+2",
                                  "123456789012345678901", "5e-324", "0.1", "100"});
    }
  }

  // Shared by every method, so one more draw anywhere changes all that follows it, including the
  // later pages.
  std::mt19937_64 m_rng;
};

}  // namespace

TEST(ListingsPageReader, RandomPagesReadAsTheTreeReadsThem) {
  RandomPages random(20240611);
  std::size_t pages = 0, in_one_pass = 0;
  for (int walk = 0; walk < 150; ++walk) {
    std::vector<std::string> bodies;
    // Walks take one, two and three pages in turn, so 150 walks read 300 pages and rows also
    // gather across pages.
    for (std::size_t n = 1 + walk % 3; n > 0; --n) bodies.push_back(random.page());
    expect_same(taken_from_text(bodies, kR2), taken_as_trees(bodies, kR2), fmt::format("walk {}", walk));
    pages += bodies.size();
    // Reads the pages once more just for the count. With 300 pages, more than 100 have to be read
    // from their text for the check at the end to pass, so making the rare faults above more
    // common can fail this test.
    in_one_pass += read_in_one_pass(bodies, kR2);
    // Stops at the first walk that differs and prints its pages, which makes them easy to copy
    // into a case of their own.
    if (testing::Test::HasFailure()) {
      for (const auto& body : bodies) ADD_FAILURE() << "page: " << body;
      break;
    }
  }
  // The pages must try the text reader, not only the tree reader it leaves the odd page to.
  EXPECT_GT(in_one_pass, pages / 3) << in_one_pass << " of " << pages;
}
