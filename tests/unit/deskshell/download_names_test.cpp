/*
 * Checks how a suggested download name becomes a usable file name. clean_download_name maps one
 * string to another, and free_download_name asks a caller-supplied predicate which names are
 * taken. The predicates here are lambdas over strings and sets, so no disk is touched. Lengths are
 * counted in bytes, not characters, in both functions.
 */
#include "deskshell/download_names.hpp"

#include <gtest/gtest.h>

#include <set>

namespace deskshell {
namespace {

// Separators become underscores before leading dots are dropped: "../../.bashrc" turns into
// ".._.._.bashrc", then "_.._.bashrc". Control characters vanish, U+0085 included, while other
// multi-byte text stays. A name with nothing left becomes "download".
TEST(CleanDownloadName, KeepsTheNameInsideTheFolder) {
  const struct {
    std::string suggested;
    std::string expected;
  } cases[] = {
      {"listings-export-2026-12-16.csv", "listings-export-2026-12-16.csv"},
      {"just-listed-12-elm-st-4-.png", "just-listed-12-elm-st-4-.png"},
      {"../../.bashrc", "_.._.bashrc"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"   ", "download"},
      {"/etc/passwd", "_etc_passwd"},
      {"a\\b\\c.txt", "a_b_c.txt"},
      {".hidden.json", "hidden.json"},
      {"report.csv. . ", "report.csv"},
      {std::string("tab\there\nnew\x7f.csv"), "tabherenew.csv"},
      {std::string("nul\0byte.csv", 12), "nulbyte.csv"},
      {"c1\xc2\x85mark.csv", "c1mark.csv"},
      {"caf\xc3\xa9 \xe2\x80\x94 listings.csv", "caf\xc3\xa9 \xe2\x80\x94 listings.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_download_name(c.suggested), c.expected) << c.suggested;
}

// The cut comes out of the stem: 300 letters plus ".csv" is 304 bytes, so 251 letters and the
// 4-byte extension remain.
TEST(CleanDownloadName, ShortensLongNamesKeepingTheExtensionAndWholeCharacters) {
  const struct {
    std::string suggested;
    std::size_t expected_size;
    std::string expected_end;
  } cases[] = {
      {std::string(300, 'a') + ".csv", 255, "a.csv"},
      {std::string(300, 'b'), 255, "b"},
      // 2-byte characters: 127 of them fill 254 bytes, the 128th would split.
      {[] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "\xc3\xa9";
         return s;
       }(),
       254, "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    const std::string cleaned = clean_download_name(c.suggested);
    EXPECT_EQ(cleaned.size(), c.expected_size);
    EXPECT_TRUE(cleaned.ends_with(c.expected_end)) << cleaned;
  }
}

// Only the last dot starts the extension, which is why "archive.tar.gz" gets its number before
// ".gz". A taken "listings (1).csv" doesn't matter while the plain name is free.
TEST(FreeDownloadName, CountsUpFromOneBeforeTheExtension) {
  const struct {
    std::string name;
    std::set<std::string> taken;
    std::string expected;
  } cases[] = {
      {"listings.csv", {}, "listings.csv"},
      {"listings.csv", {"listings.csv"}, "listings (1).csv"},
      {"listings.csv", {"listings.csv", "listings (1).csv", "listings (2).csv"}, "listings (3).csv"},
      {"listings.csv", {"listings (1).csv"}, "listings.csv"},
      {"README", {"README"}, "README (1)"},
      {"card.png", {"card.png", "card (1).png"}, "card (2).png"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
  };
  for (const auto& c : cases) {
    auto free = free_download_name(c.name, [&](const std::string& n) { return c.taken.count(n) > 0; });
    ASSERT_TRUE(free) << free.error();
    EXPECT_EQ(*free, c.expected) << c.name;
  }
}

// The name is already 255 bytes. The added " (1)" takes 4, so the stem must shrink from 251 to 247
// letters.
TEST(FreeDownloadName, AFullLengthNameStaysWithinTheLimit) {
  const std::string name = std::string(251, 'x') + ".csv";
  auto free = free_download_name(name, [&](const std::string& n) { return n == name; });
  ASSERT_TRUE(free) << free.error();
  EXPECT_EQ(free->size(), kMaxFileNameBytes);
  EXPECT_TRUE(free->ends_with("x (1).csv")) << *free;
}

// A predicate that never yields must end in an error naming the requested file, not in an endless
// count.
TEST(FreeDownloadName, GivesUpWhenEveryNameIsTaken) {
  auto free = free_download_name("busy.csv", [](const std::string&) { return true; });
  ASSERT_FALSE(free);
  EXPECT_EQ(free.error(), "no free file name for busy.csv in the downloads folder");
}

}  // namespace
}  // namespace deskshell
