/*
 * Feeds byte pieces in order to one decoder, which appends finished characters to a shared output,
 * then checks the joined text, the count of bytes still held and that the output is valid UTF-8.
 * No call ends the stream, so a character cut off at the end shows up only in pending.
 */
#include "local_ai/utf8_stream.hpp"

#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tressival::local_ai {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

struct StreamCase {
  const char* name;
  std::vector<std::string> pieces;
  std::string text;      // what the pieces decode to
  std::size_t pending;   // bytes of an unfinished character held at the end
};

class Utf8Stream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Utf8Stream, DecodesPiecesAsOneStream) {
  const auto& c = GetParam();
  Utf8StreamDecoder d;
  std::string out;
  for (const auto& p : c.pieces) d.push(p, out);
  EXPECT_EQ(out, c.text);
  EXPECT_EQ(d.pending(), c.pending);
  EXPECT_TRUE(support::is_valid_utf8(out));
}

// Malformed bytes become U+FFFD. E2 82 before "x" gives one, because both bytes began a possible
// character; ED A0 80 gives three, because A0 cannot follow ED. Literals such as "\xFF" "b" are
// split so that "b" is not read as a hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Stream,
    ::testing::Values(
        StreamCase{"ascii", {" Hi", " there"}, " Hi there", 0},
        StreamCase{"emoji_in_one_piece", {"\xF0\x9F\x98\x80"}, "\xF0\x9F\x98\x80", 0},
        StreamCase{"emoji_over_two_pieces", {"a\xF0\x9F", "\x98\x80" "b"}, "a\xF0\x9F\x98\x80" "b", 0},
        StreamCase{"emoji_byte_by_byte", {"\xF0", "\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80", 0},
        StreamCase{"unfinished_at_the_end_is_held", {"ok", "\xE2\x82"}, "ok", 2},
        StreamCase{"invalid_byte", {"a\xFF" "b"}, "a" + kFffd + "b", 0},
        StreamCase{"lone_continuation_byte", {"\x80"}, kFffd, 0},
        StreamCase{"overlong_lead", {"\xC0\xAF"}, kFffd + kFffd, 0},
        StreamCase{"cut_character_then_ascii", {"\xE2\x82", "x"}, kFffd + "x", 0},
        StreamCase{"surrogate_is_malformed", {"\xED\xA0\x80"}, kFffd + kFffd + kFffd, 0},
        StreamCase{"beyond_u10ffff", {"\xF4\x90\x80\x80"}, kFffd + kFffd + kFffd + kFffd, 0},
        StreamCase{"euro_split_after_lead", {"\xE2", "\x82\xAC"}, "\xE2\x82\xAC", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tressival::local_ai
