/*
 * Compares the project's JSON writer with the JSON library's own compact dump, value by value, for
 * both the insertion-ordered and the sorted object type. The second part covers values that hold
 * ready-made JSON text: the writer copies that text into its output unchanged, at the top level or
 * nested. Such values must stay distinguishable from ordinary strings, arrays and binaries.
 */
#include "support/json_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tressival::support {
namespace {

// The reference output: no indentation, non-ASCII characters left as they are, and broken UTF-8
// replaced instead of throwing, which the library does by default.
std::string library(const OrderedJson& v) {
  return v.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

TEST(JsonText, WritesWhatTheLibraryWrites) {
  const OrderedJson cases[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::uint64_t>::max(),
      1.5,
      -0.0,
      1e300,
      0.1,
      std::numeric_limits<double>::quiet_NaN(),
      "",
      "plain text, with ~ and 0x7f \x7f",
      "quote \" backslash \\ slash /",
      "controls \b\f\n\r\t \x01 \x1f",
      "accents: caf\xc3\xa9, \xe2\x82\xac, \xf0\x9f\x8f\xa0",
      "broken: \xc3 \xff\xfe \xed\xa0\x80 \xe2\x82",
      OrderedJson::array(),
      OrderedJson::object(),
      OrderedJson::parse(R"({"z":1,"a":[1,2.5,{"k":null}],"m":{"":""}})"),
      OrderedJson{{"key \"quoted\"", "v"}, {"caf\xc3\xa9", {1, "two", nullptr}}, {"\xff", true}},
      OrderedJson::binary({1, 2, 3}),
  };
  for (const auto& v : cases) {
    EXPECT_EQ(json_text(v), library(v)) << library(v);
    // Copying into the sorted type changes the key order, so `{"z":..,"a":..}` now has to come out
    // with `a` first.
    const Json sorted = v;
    EXPECT_EQ(json_text(sorted), sorted.dump(-1, ' ', false, Json::error_handler_t::replace)) << library(v);
  }
}

}  // namespace
}  // namespace tressival::support

namespace tressival::support {
namespace {

// Held text is written as it stands, wherever it sits in the value; nothing else reads as held text.
TEST(JsonText, HeldTextIsWrittenAsItStands) {
  struct Case {
    OrderedJson value;
    std::string text;
  };
  // Held text sits among ordinary values here: two held elements and a plain 3 must give
  // `[1,"x",3]`, with separators added around the held text but no quotes or escapes.
  const Case cases[] = {
      {written_json(R"({"b":1,"a":[2]})"), R"({"b":1,"a":[2]})"},
      {OrderedJson::array({written_json("1"), written_json(R"("x")"), 3}), R"([1,"x",3])"},
      {OrderedJson{{"rows", OrderedJson::array({written_json("{}"), written_json("[null]")})}, {"n", 2}},
       R"({"rows":[{},[null]],"n":2})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_text(c.value), c.text) << c.text;
  EXPECT_EQ(written_json_text(written_json("[1]")), std::optional<std::string_view>("[1]"));
  // Look-alikes: two binaries with the bytes `[]`, one of them with subtype 7, a string with the
  // same characters, and a real empty array. Each must be written as the library writes it.
  for (const OrderedJson& other : {OrderedJson::binary({'[', ']'}), OrderedJson::binary({'[', ']'}, 7),
                                   OrderedJson("[]"), OrderedJson::array()}) {
    EXPECT_FALSE(written_json_text(other).has_value()) << library(other);
    EXPECT_EQ(json_text(other), library(other));
  }
}

}  // namespace
}  // namespace tressival::support
