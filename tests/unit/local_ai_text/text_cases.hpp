#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "local_ai/records.hpp"

namespace tressival::local_ai {

// A JSON value written out in a test.
inline Json j(std::string_view text) {
  return Json::parse(text);
}

// A listing record written out as JSON; a record that does not decode fails the test.
inline ListingInput listing_of(std::string_view json) {
  auto l = records::decode<ListingInput>(Json::parse(json));
  EXPECT_TRUE(l.ok()) << json;
  return l.ok() ? *l : ListingInput{};
}

// One row of a table of texts in and texts out.
struct TextCase {
  std::string in, out;
};

}  // namespace tressival::local_ai
