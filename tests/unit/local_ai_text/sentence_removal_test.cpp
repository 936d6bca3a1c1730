#include "local_ai/sentence_removal.hpp"

#include <gtest/gtest.h>

namespace tressival::local_ai {
namespace {

// Sentence patterns open with a run of non-stop characters; the removal finds their matches through
// what follows the run, and must find exactly the matches a plain search finds.
TEST(RemoveSentences, LeadingRunPatternsRemoveWhatAPlainSearchRemoves) {
  const struct {
    const char* pattern;
    const char* in;
    const char* out;
  } cases[] = {
      {R"((?i)[^.!?\n]*\bact now\b[^.!?\n]*[.!?]?\s*)", "Nice. Please act now! Bye.", "Nice. Bye."},
      {R"((?i)[^.!?\n]*\bact now\b[^.!?\n]*[.!?]?\s*)", "Line one\nyou must ACT NOW\nnext", "Line one\nnext"},
      {R"((?i)[^.!?\n]*\bact now\b[^.!?\n]*[.!?]?\s*)", "Act now.", ""},
      {R"((?i)[^.!?\n]*\bact now\b[^.!?\n]*[.!?]?\s*)", "Twice: act now. Act now! End.", "End."},
      {R"((?i)[^.!?\n]*\bact now\b[^.!?\n]*[.!?]?\s*)", "Exact now. Reacting now is fine.",
       "Exact now. Reacting now is fine."},
      // Not UTF-8: no matches, the text as it was.
      {R"((?i)[^.!?\n]*\bact now\b[^.!?\n]*[.!?]?\s*)", "bad \xff act now. x", "bad \xff act now. x"},
      // A run that crosses line breaks starts after the last stop before the phrase.
      {R"((?i)[^.!?]*\byou'?ll love\b[^.!?]*[.!?]?\s*)", "Big yard.\nYou'll love it. Pool.",
       "Big yard. Pool."},
      {R"((?im)[^.!?\n]*\bstop by[.!?]?\s*$)", "Pool. Stop by!\nBeds.", "Pool.\nBeds."},
      {R"((?im)[^.!?\n]*\bstop by[.!?]?\s*$)", "Pool. Stop by soon.", "Pool. Stop by soon."},
      // No leading run: the plain search.
      {R"((?i)(?:^|\s)one big thing[^.!?\n]*[.!?]\s*)", "Yard. One big thing: light. Pool.", "Yard. Pool."},
  };
  for (const auto& c : cases) {
    auto re = support::Regex::compile(c.pattern);
    ASSERT_TRUE(re) << c.pattern;
    EXPECT_EQ(remove_sentences(c.in, *re), c.out) << c.pattern << " on " << c.in;
  }
}

}  // namespace
}  // namespace tressival::local_ai
