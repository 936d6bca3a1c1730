#include <gtest/gtest.h>

#include "local_ai/wording_filters.hpp"
#include "unit/local_ai_text/text_cases.hpp"

namespace tressival::local_ai {
namespace {

TEST(DropPressureSentences, RemovesUrgingSentencesOnly) {
  const std::vector<TextCase> cases{
      {"Great yard. Act fast, this won't last! Call me.", "Great yard. Call me."},
      {"Serious buyers only. Quiet street.", "Quiet street."},
      {"A once-in-a-lifetime find.\n\n\n\nBig kitchen.", "Big kitchen."},
      {"Hurrying home is fine? No: hurry.", "Hurrying home is fine?"},
      {"Big yard. Hurry! 3 beds upstairs.", "Big yard. 3 beds upstairs."},
      {"Dream come true!", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_pressure_sentences(c.in), c.out) << c.in;
}

TEST(DropSchoolClaims, RemovesBulletsAndClaims) {
  const std::vector<TextCase> cases{
      {"Features:\n- Near Lincoln Elementary\n- Pool", "Features:\n- Pool"},
      {"Big yard. Close to top-rated schools. Quiet.", "Big yard. Quiet."},
      {"In a great school district!\nPool.", "Pool."},
      {"Schoolhouse charm.", "Schoolhouse charm."},
      // A bullet after blanks, a Unicode blank, or a blank line, and the bullets outside ASCII.
      {"Features:\n  • Near Lincoln Elementary\nPool", "Features:\nPool"},
      {"Features:\n– Top schools nearby\nPool", "Features:\nPool"},
      {"Features:\n\u00a0- Walk to Oak Middle School\nPool", "Features:\nPool"},
      {"Features:\n\t* Great school district.\nPool", "Features:\nPool"},
      {"Yard.\n\n   - Elementary school bus\n- Pool", "Yard.\n- Pool"},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_school_claims(c.in), c.out) << c.in;
}

TEST(DropEventExtras, RemovesPromisesAndFlourishes) {
  const std::vector<TextCase> cases{
      {"Tour the pool. Drinks on me! See the yard.", "Tour the pool. See the yard."},
      {"Refreshments will be served. Bring friends.", "Bring friends."},
      {"There will be a raffle. Enjoy.", "Enjoy."},
      {"I can put you in touch with the builder. Nice.", "Nice."},
      {"Great kitchen.\nIs it true?!", "Great kitchen."},
      {"Three beds. What's not to love?", "Three beds."},
      {"Saturday at noon. You in?", "Saturday at noon."},
      {"Come by.\nSee you there?", "Come by."},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_event_extras(c.in), c.out) << c.in;
}

TEST(DropHypePhrases, RemovesShowpieceWording) {
  const std::vector<TextCase> cases{
      {"This architectural showpiece shines. Two baths.", "Two baths."},
      {"Floor-to-ceiling windows everywhere. Pool.", "Pool."},
      {"A rare corner home. Yard.", "Yard."},
      {"Big yard.\nCome see for yourself!", "Big yard."},
      {"Two baths. Stop by", "Two baths."},
      {"Medituranean charm abounds. Pool.", "Pool."},
      {"Subterranean garage. Pool.", "Subterranean garage. Pool."},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_hype_phrases(c.in), c.out) << c.in;
}

TEST(DropStockPhrases, RemovesGenericPhrasesAndRepairsSpacing) {
  const std::vector<TextCase> cases{
      {"Nestled in the hills. It boasts a pool. Three beds.", "Three beds."},
      {"Three beds. You'll love the yard! Two baths.", "Three beds. Two baths."},
      {"Look no further.Big yard.Pool", "Big yard. Pool"},
      {"Drinks on me.\n\n\n\nThis home offers a pool. Big yard.", "Big yard."},
      {"Built by J.R.R. Smith.", "Built by J.R.R. Smith."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(drop_stock_phrases(c.in), c.out) << c.in;
}

TEST(FixSentenceSpacing, SeparatesGluedSentencesOnly) {
  const std::vector<TextCase> cases{
      {"Great home.Call now!Thanks", "Great home. Call now! Thanks"},
      {"Mr.A and U.S.A. stay", "Mr.A and U.S.A. stay"},
      {"2.5 baths.Nice", "2.5 baths. Nice"},
  };
  for (const auto& c : cases) EXPECT_EQ(fix_sentence_spacing(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tressival::local_ai
