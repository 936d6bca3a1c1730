#include "support/utf8.hpp"

#include <gtest/gtest.h>

using namespace tressival::support;

namespace {
const std::string kR = "\xEF\xBF\xBD";  // U+FFFD
}

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  };
  std::vector<Case> cases = {
      {"", ""},
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8F\xA0", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8F\xA0"},
      {"a\xFF"
       "b",
       "a" + kR + "b"},
      {"\x80\x80", kR + kR},  // lone continuation bytes, one each
      {"\xE2\x82", kR},       // a truncated sequence is one subpart
      {"\xE2\x82"
       "A",
       kR + "A"},
      {"\xF0\x9F\x8F", kR},                        // cut four-byte sequence at the end
      {"\xC0\xAF", kR + kR},                       // overlong: C0 never starts a sequence
      {"\xE0\x80\xAF", kR + kR + kR},              // overlong three-byte form
      {"\xED\xA0\x80", kR + kR + kR},              // a surrogate
      {"\xF4\x90\x80\x80", kR + kR + kR + kR},     // above U+10FFFF
      {"\xF1\x80\x80\xE1\x80\xC2", kR + kR + kR},  // three truncated sequences in a row
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.in)));
  }
}

TEST(Utf8, CutEndsOnACharacterBoundary) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8F\xA0";  // 1 + 2 + 3 + 4 bytes
  struct Case {
    std::size_t max;
    std::size_t kept;
  };
  std::vector<Case> cases = {{0, 0}, {1, 1}, {2, 1}, {3, 3},   {4, 3},
                             {5, 3}, {6, 6}, {9, 6}, {10, 10}, {99, 10}};
  for (const auto& c : cases) EXPECT_EQ(utf8_cut(text, c.max), text.substr(0, c.kept)) << c.max;
}

TEST(Utf8, LengthAndPrefixCountCharacters) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8F\xA0z";
  EXPECT_EQ(utf8_length(""), 0u);
  EXPECT_EQ(utf8_length(text), 5u);
  EXPECT_EQ(utf8_prefix_chars(text, 0), "");
  EXPECT_EQ(utf8_prefix_chars(text, 2), "a\xC3\xA9");
  EXPECT_EQ(utf8_prefix_chars(text, 4), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8F\xA0");
  EXPECT_EQ(utf8_prefix_chars(text, 5), text);
  EXPECT_EQ(utf8_prefix_chars(text, 50), text);
}

// ASCII is skipped a run of words at a time: a character outside ASCII, valid or not, is seen wherever
// it sits in a text of any length around the run sizes.
TEST(Utf8, ClassifyFindsWhatSitsAnywhere) {
  const struct {
    const char* piece;
    Utf8Kind kind;
  } pieces[] = {
      {"\xC3\xA9", Utf8Kind::Utf8},    {"\xE2\x82\xAC", Utf8Kind::Utf8}, {"\xF0\x9F\x8F\xA0", Utf8Kind::Utf8},
      {"\xFF", Utf8Kind::Invalid},     {"\xC3", Utf8Kind::Invalid},      {"\xED\xA0\x80", Utf8Kind::Invalid},
      {"\xE2\x82", Utf8Kind::Invalid}, {"\x80", Utf8Kind::Invalid},
  };
  for (std::size_t n = 0; n <= 70; ++n) {
    const std::string ascii(n, 'a');
    EXPECT_EQ(classify_utf8(ascii), Utf8Kind::Ascii) << n;
    EXPECT_TRUE(is_ascii(ascii)) << n;
    for (std::size_t at = 0; at <= n; ++at) {
      for (const auto& p : pieces) {
        const std::string text = ascii.substr(0, at) + p.piece + ascii.substr(at);
        EXPECT_EQ(classify_utf8(text), p.kind) << n << " " << at << " " << testing::PrintToString(text);
        EXPECT_FALSE(is_ascii(text)) << n << " " << at;
        EXPECT_EQ(is_valid_utf8(text), p.kind != Utf8Kind::Invalid) << n << " " << at;
      }
    }
  }
}
