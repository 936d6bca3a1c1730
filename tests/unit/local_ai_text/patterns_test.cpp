/*
 * Checks the table of fixed patterns from three sides: that each source compiles under a name of
 * its own and the tables keep their sizes, that threads asking for one pattern at once get the
 * same object, and that chosen patterns accept or refuse sample texts. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "local_ai/patterns.hpp"

namespace tressival::local_ai {
namespace {

TEST(FixedPatterns, AllCompileUnderTheirOwnNames) {
  std::set<std::string_view> names;
  for (const auto& p : patterns::all_pattern_sources()) {
    EXPECT_TRUE(support::Regex::compile(p.source).ok()) << p.name;
    // insert gives false in second for a name already in the set. The set may hold views, so the
    // names' characters must outlive this loop.
    EXPECT_TRUE(names.insert(p.name).second) << "twice: " << p.name;
  }
  // The sum is 91: the last four terms are the table sizes checked below, so a pattern added to a
  // table changes two numbers here.
  EXPECT_EQ(names.size(), 43u + 3u + 11u + 12u + 22u);
  EXPECT_EQ(patterns::PRESSURE_PATTERNS().size(), 3u);
  EXPECT_EQ(patterns::HYPE_PATTERNS().size(), 11u);
  EXPECT_EQ(patterns::EVENT_EXTRA_PATTERNS().size(), 12u);
  EXPECT_EQ(patterns::STOCK_PHRASE_PATTERNS().size(), 22u);
  // Indexes in names count from zero, so 22 entries end at 21.
  EXPECT_TRUE(names.contains("STOCK_PHRASE_PATTERNS[21]"));
  EXPECT_EQ(patterns::THINK_BLOCK().pattern(), "(?is)<think>.*?</think>");
}

TEST(FixedPatterns, AreCompiledOnceAndSharedAcrossThreads) {
  std::vector<const support::Regex*> seen(8);
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // i is captured by value because the loop goes on changing it; each thread writes only its own
    // slot of vectors sized beforehand, so no lock is needed.
    threads.emplace_back([&, i] {
      seen[i] = &patterns::SCHOOL_SENTENCE();
      results[i] = patterns::SCHOOL_SENTENCE().replace_all("Pool. Near schools. Yard.", "");
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    // The spaces on both sides of the removed sentence go with it.
    EXPECT_EQ(results[i], "Pool.Yard.");
  }
}

TEST(FixedPatterns, MatchAsWritten) {
  struct Case {
    const support::Regex& re;
    std::string subject;
    bool matches;
  };
  const std::vector<Case> cases{
      {patterns::REASONING_HEADER(), "Thinking Process:", true},
      {patterns::REASONING_HEADER(), "thinking about the yard", false},
      {patterns::REASONING_HEADER(), "First, I", true},
      {patterns::REASONING_LIST_LINE(), "  12) step", true},
      {patterns::REASONING_LIST_LINE(), "Sunny kitchen", false},
      {patterns::LABEL_LINE(), "License #: 123", true},
      {patterns::OPEN_HOUSE_LINE(), "  open   house!", true},
      {patterns::OPEN_HOUSE_LINE(), "open housewarming", false},
      {patterns::STAT_BLOCK(), "x\n$450,000\n3 bd / 2 ba", true},
      {patterns::STAT_BLOCK(), "x\n$450,000\n3 bd / 2 ba\n", false},  // "$" only at the very end
      {patterns::BEDS_CLAIM(), "4BD", true},
      {patterns::BATHS_CLAIM(), "2.5-bath", true},
      {patterns::AREA_IN_WORDS(), "just under two thousand sq. ft", true},
      {patterns::ACRES_IN_WORDS(), "two and a half acres", true},
      {patterns::PRICE_SENTENCE(), "Only $2.5 million!", true},
      {patterns::TRANSLATION_PREAMBLE(), "Here is the translation:", false},  // needs its line break
  };
  for (const auto& c : cases) EXPECT_EQ(c.re.is_match(c.subject), c.matches) << c.re.pattern() << " / " << c.subject;
}

}  // namespace
}  // namespace tressival::local_ai
