#include "support/pattern_gate.hpp"

#include <gtest/gtest.h>

#include <random>

#include "local_ai/patterns.hpp"
#include "local_ai/sentence_removal.hpp"
#include "support/regex.hpp"

namespace tressival {
namespace {

using Literals = std::optional<std::vector<std::string>>;

// What every match must hold; a wrong literal would let a pass skip a text it had to change.
TEST(RequiredLiterals, AreWhatEveryMatchHolds) {
  const struct {
    const char* pattern;
    Literals literals;
  } cases[] = {
      {R"((?i)[^.!?\n]*\b(?:boasts?|boasting)\b[^.!?\n]*[.!?]?\s*)", {{"boast", "boasting"}}},
      {R"((?i)\bwon'?t last)", {{"t last"}}},  // the optional mark splits the text
      {R"(act (?:fast|now))", {{"act "}}},     // "now" is shorter than "act "
      {R"(\*\*(.*?)\*\*)", {{"**"}}},
      {R"(\n{3,})", {{"\n\n\n"}}},         // a repeat holds its minimum count
      {R"(ab+c)", {{"ab"}}},               // what follows a repeat is not next to it
      {R"(x(?:abcd)?y)", {{"x"}}},         // an optional group holds nothing
      {R"(Foo|BARS)", {{"foo", "bars"}}},  // lowercased, either side
      {R"(abc|\d+)", std::nullopt},        // one side holds no text
      {R"(\$\s?\d)", {{"$"}}},
      {R"((?:^|\s)the end)", {{"the end"}}},
      {R"([·•][\w\d]+[·•])", std::nullopt},
      {R"(café au lait)", {{" au lait"}}},  // ASCII only
      {R"((?=abcd)abcd)", std::nullopt},    // look-arounds are not read
      {R"((?x)a b c d)", std::nullopt},     // extended mode ignores spaces
      {R"(\Qabcd\E)", std::nullopt},
      {R"((abcd)\1)", std::nullopt},
      {R"(a{2}b)", {{"aa"}}},
      {R"(walk[s]? into)", {{" into"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(support::required_literals(c.pattern), c.literals) << c.pattern;
}

TEST(TextGrams, RuleOutOnlyWhatTheTextCannotHold) {
  const support::TextGrams grams("A Home That BOASTS a pool; $450,000.\n\n\nEnd");
  EXPECT_TRUE(grams.may_contain("boast"));
  EXPECT_TRUE(grams.may_contain("$"));
  EXPECT_TRUE(grams.may_contain("\n\n\n"));
  EXPECT_FALSE(grams.may_contain("nestled in"));
  EXPECT_FALSE(grams.may_contain("**"));
  // A caseless "s" or "k" also matches U+017F and U+212A: such a text rules nothing out.
  EXPECT_TRUE(support::TextGrams("bo\u017Fts").may_contain("boasts"));
  EXPECT_TRUE(support::TextGrams("\u212Aitchen").may_contain("kitchen"));
  // The words of a literal apart, or its windows spread over the text, do not let it through.
  EXPECT_FALSE(support::TextGrams("This home is rare.").may_contain("this rare"));
  EXPECT_FALSE(support::TextGrams("is it there? here it is").may_contain("it is there"));
  EXPECT_TRUE(support::TextGrams("IT IS THERE").may_contain("it is there"));
  const support::Regex boasts = support::Regex::compile("(?i)boasts").value();
  EXPECT_TRUE(boasts.is_match("BOA\u017FTS"));
  EXPECT_TRUE(support::may_match(boasts, "BOA\u017FTS"));
}

// The grams kept for the last text serve only that text.
TEST(TextGrams, KeptGramsServeOnlyTheirOwnText) {
  const auto first = support::grams_of("The home boasts a pool.");
  EXPECT_EQ(support::grams_of("The home boasts a pool."), first);
  EXPECT_TRUE(first->may_contain("boasts"));
  const auto second = support::grams_of("The home has a pool.");
  EXPECT_FALSE(second->may_contain("boasts"));
  EXPECT_TRUE(first->may_contain("boasts"));  // still whole while a gate holds it
  const support::Regex boasts = support::Regex::compile("(?i)boasts").value();
  EXPECT_TRUE(support::may_match(boasts, "It BOASTS."));
  EXPECT_FALSE(support::may_match(boasts, "It has."));
  EXPECT_TRUE(support::may_match(boasts, "It BOASTS."));
}

// ASCII subjects run the pattern built without Unicode classes: both must find the same, and a subject
// with any other character still gets the Unicode classes.
TEST(RegexWrapper, AsciiAndUnicodeSubjectsMatchAsUnicodeClassesSay) {
  const struct {
    const char* pattern;
    const char* subject;
    const char* out;
  } cases[] = {
      {R"(\d+)", "a 34 b 12", "a # b #"},
      {R"(\d+)", "a ٣٤ b 12", "a # b #"},
      {R"(\bcaf\w*)", "un cafe noir", "un # noir"},
      {R"(\bcaf\w*)", "un café noir", "un # noir"},
      {R"(\w+)", "ab_1 c", "# #"},
      {R"(\s+)", "a\t\v\fb", "a#b"},
      {R"(\s+)", "a\u00a0b", "a#b"},
      {R"((?i)kiss)", "KISS", "#"},
      {R"((?i)kiss)", "\u212AI\u017F\u017F", "#"},
      {R"((?i)\bbed\b)", "3 BED, 2 bath", "3 #, 2 bath"},
      {R"([-–]\d)", "a-1 b–2", "a# b#"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(support::Regex::compile(c.pattern).value().replace_all(c.subject, "#"), c.out)
        << c.pattern << " on " << c.subject;
}

// Pieces that make the sentence patterns fire, in other casings, next to the characters a caseless
// match folds to ASCII and to the marks that end a sentence.
const std::vector<std::string> kPieces{"boasts",
                                       "BOASTS",
                                       "bo\u017Fts",
                                       "nestled in",
                                       "Nestled In",
                                       "look no further",
                                       "act fast",
                                       "won't last",
                                       "wont last",
                                       "hurry",
                                       "something special",
                                       "this stunning",
                                       "you'll love",
                                       "youll find",
                                       "the opportunity to",
                                       "it's right there",
                                       "walk into the den and you'll",
                                       "in this 3-bedroom in Mesa.",
                                       "one big thing",
                                       "stop by",
                                       "come by",
                                       "see you there?",
                                       "you in?",
                                       "cocktails on us",
                                       "bring snacks",
                                       "raffle",
                                       "free gift",
                                       "top-rated schools",
                                       "school district",
                                       "near schools",
                                       "\u212Aitchen",
                                       "rare mid-century gem",
                                       "what makes this home special",
                                       "this home offers",
                                       "is it true?!",
                                       "Mediterranean charm",
                                       "must see",
                                       "floor-to-ceiling windows",
                                       "a",
                                       "the",
                                       "home",
                                       "yard",
                                       ".",
                                       "!",
                                       "?",
                                       ", ",
                                       "; ",
                                       " ",
                                       " ",
                                       "\n",
                                       "\n\n",
                                       "\u00a0",
                                       "é",
                                       "\xff"};

std::string random_text(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
  std::string out;
  for (std::size_t i = std::uniform_int_distribution<std::size_t>(0, 30)(rng); i > 0; --i)
    out += kPieces[pick(rng)];
  return out;
}

TEST(SentenceTable, RemovesWhatEachPatternInTurnRemoves) {
  const std::vector<std::span<const support::Regex>> tables{
      local_ai::patterns::PRESSURE_PATTERNS(), local_ai::patterns::HYPE_PATTERNS(),
      local_ai::patterns::EVENT_EXTRA_PATTERNS(), local_ai::patterns::STOCK_PHRASE_PATTERNS(),
      std::span(&local_ai::patterns::SCHOOL_SENTENCE(), 1)};
  std::mt19937 rng(7);
  for (const auto& patterns : tables) {
    const local_ai::SentenceTable table(patterns);
    for (int round = 0; round < 400; ++round) {
      const std::string text = random_text(rng);
      std::string one_by_one = text;
      for (const auto& p : patterns) one_by_one = local_ai::remove_sentences(one_by_one, p);
      ASSERT_EQ(table.remove_all(text), one_by_one) << text;
    }
  }
}

}  // namespace
}  // namespace tressival
