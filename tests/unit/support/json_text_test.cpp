#include "support/json_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tressival::support {
namespace {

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
    const Json sorted = v;
    EXPECT_EQ(json_text(sorted), sorted.dump(-1, ' ', false, Json::error_handler_t::replace)) << library(v);
  }
}

}  // namespace
}  // namespace tressival::support
