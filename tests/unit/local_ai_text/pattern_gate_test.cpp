#include "support/pattern_gate.hpp"

#include <gtest/gtest.h>

#include <bitset>
#include <optional>
#include <random>

#include "local_ai/patterns.hpp"
#include "local_ai/sentence_removal.hpp"
#include "support/regex.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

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

// A gate needs a literal once: a repeat, or one that holds another, tells nothing more.
TEST(RequiredLiterals, FewestSayTheSame) {
  using List = std::vector<std::string>;
  const struct {
    List in;
    List out;
  } cases[] = {
      {{"school", "schools", "school district", "middle school"}, {"school"}},
      {{"boast", "boasting"}, {"boast"}},
      {{"here", "there", "where"}, {"here"}},
      {{"a", "a", "b"}, {"a", "b"}},
      {{"ab", "cd"}, {"ab", "cd"}},
      {{}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(support::fewest_literals(c.in), c.out) << testing::PrintToString(c.in);
}

// The gate's search rules out many places at once: it must find a literal wherever it stands, and
// nothing where only part of it stands, however long the text and wherever the literal ends. The texts
// run past two turns of two blocks each.
TEST(TextGrams, FindALiteralWhereverItStands) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789!#%&";
  for (std::size_t n : {1, 2, 3, 4, 5, 7, 16, 17, 31, 32, 33}) {
    const std::string literal = letters.substr(0, n);
    std::string near_miss = literal;
    near_miss.back() = '.';
    for (std::size_t size = n; size < n + 140; ++size) {
      for (std::size_t at = 0; at + n <= size; ++at) {
        std::string text(size, '.');
        text.replace(at, n, literal);
        ASSERT_TRUE(support::TextGrams(text).may_contain(literal)) << n << " at " << at << " of " << size;
        ASSERT_TRUE(support::TextGrams(text).may_contain(support::GateLiteral(literal))) << n << " at " << at;
        text.replace(at, n, near_miss);
        ASSERT_FALSE(support::TextGrams(text).may_contain(literal)) << n << " at " << at << " of " << size;
        ASSERT_FALSE(support::TextGrams(text).may_contain(support::GateLiteral(literal)))
            << n << " at " << at;
      }
    }
  }
}

// Where a match can start, read from the pattern: a wrong bound would let a search skip a match.
TEST(MatchAnchors, BoundHowFarBeforeItsLiteralAMatchStarts) {
  // `before` lists the lowercase bytes allowed before the literal ("" for none; '+' for every byte
  // outside ASCII, and with it "s" and "k"); null when any byte may stand there.
  struct Expected {
    const char* literal;
    std::optional<std::size_t> reach;
    const char* before;
  };
  const struct {
    const char* pattern;
    std::optional<std::vector<Expected>> anchors;
  } cases[] = {
      {R"((?i)\bwon'?t last)", {{{"t last", 4, "'now"}}}},
      {R"(\*\*(.*?)\*\*)", {{{"**", 0, ""}}}},
      {R"((\d+(?:\.\d+)?)\s*(?:bed|bd)\b)",
       {{{"bed", std::nullopt, " .0123456789\t\n\v\f\r+"}, {"bd", std::nullopt, " .0123456789\t\n\v\f\r+"}}}},
      {R"(\b(\d{4})[- ]build)", {{{"build", 17, " -0123456789+"}}}},
      {R"((?:nearly\s+|about\s+)?\d+\s*acres?)",
       {{{"acre", std::nullopt, "abelnortuy 0123456789\t\n\v\f\r+"}}}},
      // An optional group with anchors forks: either it is there, or what follows is nearer the start.
      {R"((?:the quick brown fox jumps over a lazy dog\s+)?(?:one|two) acres)",
       {{{"the quick brown fox jumps over a lazy dog", 0, ""}, {" acres", 3, "enotw"}}}},
      {R"((?:^|\s)(?:the )?one big thing)", {{{"one big thing", 8, " eht\t\n\v\f\r+"}}}},
      {R"(\[(?:add|put)[^\]]*\])", {{{"add", 1, "["}, {"put", 1, "["}}}},
      {R"(a[^x]*b)", {{{"a", 0, ""}}}},
      // A negated class or "." lets any byte stand before what follows: no bound.
      {R"([^.!?\n]*\bboasts?)", std::nullopt},
      {R"(.*done)", std::nullopt},
      {R"(\w+ing)", std::nullopt},
      {R"(abc|\d+)", std::nullopt},
      {R"((?=abcd)abcd)", std::nullopt},
  };
  const auto bytes_of = [](const char* before) {
    std::bitset<256> set;
    for (const char* c = before; *c; ++c) {
      if (*c == '+') {
        for (std::size_t b = 0x80; b < 256; ++b) set.set(b);
        set.set('s').set('S').set('k').set('K');
        continue;
      }
      set.set(static_cast<unsigned char>(*c));
      if (*c >= 'a' && *c <= 'z') set.set(static_cast<unsigned char>(*c - 'a' + 'A'));
    }
    return set;
  };
  for (const auto& c : cases) {
    const auto anchors = support::match_anchors(c.pattern);
    ASSERT_EQ(anchors.has_value(), c.anchors.has_value()) << c.pattern;
    if (!anchors) continue;
    ASSERT_EQ(anchors->size(), c.anchors->size()) << c.pattern;
    for (std::size_t i = 0; i < anchors->size(); ++i) {
      const auto& got = (*anchors)[i];
      const auto& want = (*c.anchors)[i];
      EXPECT_EQ(got.literal, want.literal) << c.pattern;
      EXPECT_EQ(got.reach, want.reach) << c.pattern << " " << want.literal;
      ASSERT_TRUE(got.before.has_value()) << c.pattern << " " << want.literal;
      EXPECT_EQ(*got.before, bytes_of(want.before)) << c.pattern << " " << want.literal;
    }
  }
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

// The literals every fixed pattern's gate looks for, and some it does not.
std::vector<std::string> gate_literals() {
  std::vector<std::string> out{"boasts", "**", "$", "a", "\n\n\n", "kitchen", "this rare", "it is there"};
  for (const auto& source : local_ai::patterns::all_pattern_sources())
    if (auto literals = support::required_literals(source.source))
      out.insert(out.end(), literals->begin(), literals->end());
  return out;
}

// What grams answer for the gate literals, with where each first stands, and what they tell of the text.
struct GramsAnswers {
  std::vector<std::string> literals = gate_literals();

  std::vector<std::size_t> operator()(const support::TextGrams& grams) const {
    std::vector<std::size_t> out;
    for (const auto& l : literals) {
      out.push_back(grams.may_contain(l));
      out.push_back(grams.find_lower(l, 0));
    }
    out.push_back(grams.has_ascii_folds());
    out.push_back(static_cast<std::size_t>(grams.utf8_kind()));
    return out;
  }
};

// Grams a gate holds now and then, as the kept ones move on to other texts.
struct HeldGrams {
  std::shared_ptr<const support::TextGrams> grams;
  std::string text;

  // The held grams still answer for the text they were made for; then, now and then, the grams of the
  // text at hand are held instead, or none.
  void check_then_turn(std::mt19937& rng, const GramsAnswers& answers,
                       const std::shared_ptr<const support::TextGrams>& now, const std::string& now_text) {
    if (grams) {
      ASSERT_EQ(answers(*grams), answers(support::TextGrams(text))) << testing::PrintToString(text);
    }
    if (rng() % 4 == 0) {
      grams = now;
      text = now_text;
    } else if (rng() % 4 == 0) {
      grams.reset();
    }
  }
};

// A pass that changes one span of the text has the kept grams brought up to date there: they answer for
// every literal as grams built anew over the new text, and grams a gate still holds keep answering for
// the text they were built for.
TEST(TextGrams, KeptGramsBroughtUpToDateAnswerAsNewOnes) {
  const GramsAnswers answers;
  std::mt19937 rng(23);
  std::string text = random_text(rng);
  HeldGrams held;
  for (int round = 0; round < 3000; ++round) {
    const std::size_t kind = rng() % 8;
    if (kind == 0) {
      text = random_text(rng);  // another text altogether
    } else {
      // One span replaced: cut, put in, or both; anywhere, even inside a character.
      const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
      const std::size_t cut = std::min<std::size_t>(text.size() - at, kind == 1 ? 0 : rng() % 40);
      const std::string put = kind == 2 ? std::string() : random_text(rng).substr(0, rng() % 30);
      text.replace(at, cut, put);
    }
    const auto grams = support::grams_of(text);
    ASSERT_EQ(answers(*grams), answers(support::TextGrams(text))) << testing::PrintToString(text);
    held.check_then_turn(rng, answers, grams, text);
    if (HasFatalFailure()) return;
  }
}

// The text a list of edits makes of `before`, each edit's bytes taken from `put`, in turn.
std::string edited(const std::string& before, const std::vector<support::TextEdit>& edits,
                   const std::vector<std::string>& put) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    out += before.substr(copied, edits[i].at - copied);
    out += put[i];
    copied = edits[i].at + edits[i].removed;
  }
  return out + before.substr(copied);
}

// A pass that tells its edits has the kept grams brought up to date at each of them: however many, and
// wherever they stand (side by side, at either end, inside a character), the grams answer as grams built
// anew over the new text, tell its casing and UTF-8 as those do, and grams a gate still holds keep
// answering for their own text. Grams that are no longer the kept ones are found anew.
TEST(TextGrams, GramsAfterEditsAnswerAsNewOnes) {
  const GramsAnswers answers;
  std::mt19937 rng(29);
  std::string text = random_text(rng);
  std::shared_ptr<const support::TextGrams> grams = support::grams_of(text);
  HeldGrams held;
  for (int round = 0; round < 3000; ++round) {
    std::vector<support::TextEdit> edits;
    std::vector<std::string> put;
    for (std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1); at <= text.size();) {
      const std::size_t cut = std::min<std::size_t>(text.size() - at, rng() % 3 == 0 ? 0 : rng() % 20);
      put.push_back(rng() % 3 == 0 ? std::string() : random_text(rng).substr(0, rng() % 12));
      edits.push_back({at, cut, put.back().size()});
      at += cut + rng() % 60;  // the next edit may start where this one ends
    }
    const std::string next = edited(text, edits, put);
    if (rng() % 8 == 0) support::grams_of(random_text(rng));  // the kept grams are another text's now
    grams = support::grams_after(std::move(grams), next, edits);
    text = next;
    ASSERT_EQ(grams->lower(), support::TextGrams(text).lower());
    ASSERT_EQ(answers(*grams), answers(support::TextGrams(text))) << testing::PrintToString(text);
    held.check_then_turn(rng, answers, grams, text);
    if (HasFatalFailure()) return;
    if (rng() % 16 == 0) {
      text = random_text(rng);
      grams = support::grams_of(text);
    }
  }
}

// Pieces of the texts the fact and markdown passes read: figures, units, years, marks.
const std::vector<std::string> kFactPieces{"3 bedrooms",
                                           "2.5-bath",
                                           "4 BD",
                                           "1,200 sq ft",
                                           "1200 square feet",
                                           "sqft",
                                           "two thousand",
                                           "nearly",
                                           "about ",
                                           "acres",
                                           "1 acre",
                                           " of land",
                                           "built in 1988",
                                           "Built 2001",
                                           "circa 1920",
                                           "1988 construction",
                                           "2010-build",
                                           "vintage",
                                           "$450,000",
                                           "$ 2,100/mo",
                                           "per month",
                                           "**bold**",
                                           "__u__",
                                           "~~x~~",
                                           "`code`",
                                           "![img](a.png)",
                                           "[link](b)",
                                           "[insert photo]",
                                           "[ ]",
                                           "# ",
                                           "\n> ",
                                           "\n---\n",
                                           "\n* ",
                                           "·x·",
                                           "Title: ",
                                           "\u212A",
                                           "\u017F",
                                           "é",
                                           "٣",
                                           "\xff",
                                           "0",
                                           "9",
                                           " ",
                                           "\n",
                                           ".",
                                           ",",
                                           "-",
                                           "–"};

std::string random_mixed_text(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() + kFactPieces.size() - 1);
  std::string out;
  for (std::size_t i = std::uniform_int_distribution<std::size_t>(0, 40)(rng); i > 0; --i) {
    const std::size_t k = pick(rng);
    out += k < kPieces.size() ? kPieces[k] : kFactPieces[k - kPieces.size()];
  }
  return out;
}

// What a search reports of a match, for comparing two searches.
std::vector<std::size_t> offsets_of(const support::RegexMatch& m) {
  std::vector<std::size_t> out;
  for (std::size_t g = 0; g < m.group_count(); ++g) {
    out.push_back(m.group_start(g));
    out.push_back(m.group_end(g));
  }
  return out;
}

// A search that starts from its anchors, with the grams of the text, finds every match the whole
// search finds, groups and all, for every fixed pattern and the rest of each sentence pattern after its
// leading run.
TEST(MatchStarts, SearchesFromAnchorsFindWhatWholeSearchesFind) {
  std::vector<support::Regex> patterns;
  for (const auto& source : local_ai::patterns::all_pattern_sources()) {
    patterns.push_back(support::Regex::compile(source.source).value());
    const std::string_view s = source.source;
    const auto run = s.find("[^");
    const auto rest = s.find("]*", run);
    if (run != std::string_view::npos && run <= 6 && rest != std::string_view::npos) {
      const std::string flags(s.substr(0, run));
      if (auto re = support::Regex::compile(flags + std::string(s.substr(rest + 2))))
        patterns.push_back(std::move(*re));
    }
  }
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    const std::string text = random_mixed_text(rng);
    const support::TextGrams grams(text);
    const bool utf8 = support::is_valid_utf8(text);
    for (const auto& re : patterns) {
      std::vector<std::vector<std::size_t>> whole, anchored;
      for (const auto& m : re.find_all(text)) whole.push_back(offsets_of(m));
      for (const auto& m : re.find_all(text, &grams)) anchored.push_back(offsets_of(m));
      ASSERT_EQ(anchored, whole) << re.pattern() << " on " << testing::PrintToString(text);
      ASSERT_EQ(re.replace_all(text, "<$1>", &grams), re.replace_all(text, "<$1>")) << re.pattern();
      // A rewrite gives the same text, and its edits make that text of this one; a match left as it
      // stood is no edit.
      for (const auto& rewrite :
           {re.rewrite_all(text, "<$1>", &grams), re.rewrite_all_with(text, [](const support::RegexMatch& m) {
              return m.str().size() % 2 == 0 ? std::string(m.str()) : std::string("|");
            })}) {
        std::vector<std::string> put;
        std::size_t added = 0, dropped = 0;
        for (const auto& e : rewrite.edits) {
          put.push_back(rewrite.text.substr(e.at - dropped + added, e.inserted));
          ASSERT_NE(put.back(), text.substr(e.at, e.removed)) << re.pattern();
          added += e.inserted;
          dropped += e.removed;
        }
        ASSERT_EQ(edited(text, rewrite.edits, put), rewrite.text) << re.pattern();
      }
      ASSERT_EQ(re.rewrite_all(text, "<$1>", &grams).text, re.replace_all(text, "<$1>")) << re.pattern();
      // Not UTF-8 has no matches from any start with the grams; PCRE2 alone checks only from its start.
      if (!utf8) continue;
      // One set of starts asked again and again, further on each time, as a search of many matches
      // asks it, and a fresh one for each start.
      std::optional<support::MatchStarts> kept;
      if (re.anchors()) kept.emplace(*re.anchors(), grams);
      for (std::size_t start = 0; start <= text.size(); start += 1 + rng() % 7) {
        const auto b = re.find(text, start);
        for (const auto& a : {re.find(text, start, &grams),
                              kept ? re.find(text, start, *kept) : re.find(text, start, &grams)}) {
          ASSERT_EQ(a.has_value(), b.has_value()) << re.pattern() << " from " << start << " on " << text;
          if (a) {
            ASSERT_EQ(offsets_of(*a), offsets_of(*b)) << re.pattern() << " from " << start;
          }
        }
      }
    }
  }
}

// What removing sentences gives when done plainly: every match of the whole pattern, left to right, with
// the separator its neighbours call for (see remove_sentences).
std::string remove_plainly(const std::string& text, const support::Regex& sentence) {
  return sentence.replace_all_with(text, [](const support::RegexMatch& m) {
    const std::string_view before = m.subject().substr(0, m.start());
    const std::string_view after = m.subject().substr(m.end());
    if (before.empty() || support::trim_end(before).size() != before.size()) return std::string();
    if (after.empty() || support::trim_start(after).size() != after.size()) return std::string();
    const std::string_view tail = m.str().substr(support::trim_end(m.str()).size());
    const auto nl = tail.find('\n');
    return nl == std::string_view::npos ? std::string(" ") : std::string(tail.substr(nl));
  });
}

// Sentence patterns are searched through what follows their leading run, and each sentence's end is
// found from the rest's anchors: the removal must match the plain search's, sentence for sentence.
TEST(SentenceTable, RemovesWhatThePlainSearchOfEachPatternFinds) {
  std::vector<const support::Regex*> patterns{&local_ai::patterns::SCHOOL_SENTENCE(),
                                              &local_ai::patterns::PRICE_SENTENCE()};
  for (const auto table :
       {local_ai::patterns::PRESSURE_PATTERNS(), local_ai::patterns::HYPE_PATTERNS(),
        local_ai::patterns::EVENT_EXTRA_PATTERNS(), local_ai::patterns::STOCK_PHRASE_PATTERNS()})
    for (const auto& p : table) patterns.push_back(&p);
  std::mt19937 rng(5);
  for (int round = 0; round < 400; ++round) {
    const std::string text = random_mixed_text(rng);
    for (const auto* p : patterns)
      ASSERT_EQ(local_ai::remove_sentences(text, *p), remove_plainly(text, *p))
          << p->pattern() << " on " << testing::PrintToString(text);
  }
  // Rests whose match ends elsewhere the further right it starts: the sentence ends where the rightmost
  // one does.
  const support::Regex ends_vary = support::Regex::compile(R"((?i)[^.!?\n]*\b(?:foo|bar)\d?)").value();
  const support::Regex reaches_back = support::Regex::compile(R"((?i)[^.!?]*\b(?:\d\d?-)?xy?)").value();
  const std::vector<std::string> pieces{"foo", "bar",   "bar1", "Foo2", "x",  "xy",
                                        "1-x", "12-xy", " ",    ".",    "\n", "a"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (std::size_t i = rng() % 12; i > 0; --i) text += pieces[rng() % pieces.size()];
    for (const auto* p : {&ends_vary, &reaches_back})
      ASSERT_EQ(local_ai::remove_sentences(text, *p), remove_plainly(text, *p))
          << p->pattern() << " on " << testing::PrintToString(text);
  }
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
