#include <gtest/gtest.h>

#include <cmath>

#include "support/number_text.hpp"
#include "support/regex.hpp"
#include "support/unicode.hpp"

namespace tressival::support {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, both, start, end;
  };
  const std::vector<Case> cases{
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\t\n\v\f\r a \r\n", "a", "a \r\n", "\t\n\v\f\r a"},
      {"\u00a0\u2003x\u3000\u2028", "x", "x\u3000\u2028", "\u00a0\u2003x"},
      {"\u0085x\u202f\u205f\u1680", "x", "x\u202f\u205f\u1680", "\u0085x"},
      {"\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b"},  // zero width space is not White_Space
      {"   ", "", "", ""},
      {"", "", "", ""},
      {"x\xff ", "x\xff", "x\xff ", "x\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.both) << c.in;
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
}

TEST(Scalars, CountAndCutByCharacterNotByte) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("abc"), 3u);
  EXPECT_EQ(char_count("é🏠x"), 3u);
  EXPECT_EQ(char_count("\xff\xfe"), 2u);  // each stray byte reads as one character
  // Runs of ASCII are counted a word at a time: characters and stray bytes on either side of one.
  EXPECT_EQ(char_count("abcdefgh"), 8u);
  EXPECT_EQ(char_count("abcdefghé🏠ijklmnopq\xff"), 20u);
  EXPECT_EQ(char_count("\xe2\x82"
                       "abcdefghijk"),
            13u);
  EXPECT_EQ(char_count("abcdefg\xc3"), 8u);
  EXPECT_EQ(char_count("12345678\xf0\x9f\x8f"), 11u);
  EXPECT_EQ(prefix_chars("é🏠x", 2), "é🏠");
  EXPECT_EQ(prefix_chars("ab", 5), "ab");
  EXPECT_EQ(prefix_chars("\xe2\x82", 1), "\xe2");
}

TEST(CaseMapping, UsesFullUnicodeMappings) {
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_upper("123 main st, méxico"), "123 MAIN ST, MÉXICO");
  EXPECT_EQ(to_lower("ΌΣΟΣ"), "όσος");  // final sigma
  EXPECT_EQ(to_lower("Chain Of THOUGHT"), "chain of thought");
  EXPECT_EQ(capitalize_first("ßaint"), "SSaint");
  EXPECT_EQ(capitalize_first("louis"), "Louis");
  EXPECT_EQ(capitalize_first(""), "");
  EXPECT_EQ(ascii_lower("ÉCOLE Ab"), "École ab");
  EXPECT_TRUE(equals_ignore_ascii_case("TOUR", "tour"));
  EXPECT_FALSE(equals_ignore_ascii_case("tour", "tours"));
}

TEST(LetterClasses, FollowUnicodeProperties) {
  EXPECT_TRUE(is_alphabetic(U'é'));
  EXPECT_TRUE(is_alphabetic(U'中'));
  EXPECT_FALSE(is_uppercase(U'中'));
  EXPECT_TRUE(is_uppercase(U'Ä'));
  EXPECT_FALSE(is_alphabetic(U'7'));
  EXPECT_TRUE(is_alphanumeric(U'٣'));
  EXPECT_TRUE(is_alphanumeric(U'½'));
  EXPECT_FALSE(is_alphanumeric(U'-'));
  EXPECT_FALSE(is_alphanumeric(U'🏠'));
}

TEST(NumberText, WritesNumbersAsJsonDoes) {
  struct Case {
    Json in;
    std::string out;
  };
  const std::vector<Case> cases{
      {Json(3), "3"},         {Json(-5), "-5"},         {Json(2.0), "2.0"},     {Json(2.5), "2.5"},
      {Json(0.1), "0.1"},     {Json(1e21), "1e21"},     {Json(1.5e-7), "1.5e-7"}, {Json(1e15), "1000000000000000.0"},
      {Json(1e16), "1e16"},   {Json(0.0001), "0.0001"}, {Json(1e-5), "0.00001"}, {Json(1e-6), "1e-6"},
      {Json(123456.789), "123456.789"}, {Json(-0.5), "-0.5"}, {Json(18446744073709551615ull), "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_number_text(c.in), c.out) << c.in.dump();
}

TEST(NumberText, GroupsThousandsAndTruncates) {
  EXPECT_EQ(group_thousands(0), "0");
  EXPECT_EQ(group_thousands(999), "999");
  EXPECT_EQ(group_thousands(1850), "1,850");
  EXPECT_EQ(group_thousands(1234567), "1,234,567");
  EXPECT_EQ(group_thousands(-1234), "-1,234");
  EXPECT_EQ(group_thousands(INT64_MIN), "-9,223,372,036,854,775,808");
  EXPECT_EQ(group_digit_string("2150"), "2,150");
  EXPECT_EQ(truncate_to_i64(2500.99), 2500);
  EXPECT_EQ(truncate_to_i64(-2.7), -2);
  EXPECT_EQ(truncate_to_i64(NAN), 0);
  EXPECT_EQ(truncate_to_i64(1e30), INT64_MAX);
  EXPECT_EQ(truncate_to_i64(-1e30), INT64_MIN);
  EXPECT_EQ(fixed_decimals(0.5, 2), "0.50");
  EXPECT_EQ(fixed_decimals(1.005, 2), "1.00");  // 1.005 is just below in binary
  EXPECT_EQ(fixed_decimals(0.125, 2), "0.12");  // an exact tie goes to even
}

TEST(NumberText, ParsesOnlyAWholeDecimalNumber) {
  struct Case {
    std::string in;
    std::optional<double> out;
  };
  const std::vector<Case> cases{
      {"450000", 450000},   {"1250000.75", 1250000.75}, {"-5", -5},        {"+5", 5},
      {".5", 0.5},          {"5.", 5},                  {"1e3", 1000},     {"2.5E-1", 0.25},
      {" 450000", {}},      {"450000 ", {}},            {"", {}},          {".", {}},
      {"1,000", {}},        {"1e", {}},                 {"abc", {}},       {"1.2.3", {}},
      {"0x10", {}},         {"1e400", INFINITY},        {"1e-400", 0.0},
  };
  for (const auto& c : cases) {
    auto got = parse_decimal(c.in);
    ASSERT_EQ(got.has_value(), c.out.has_value()) << c.in;
    if (got) {
      EXPECT_EQ(*got, *c.out) << c.in;
    }
  }
  EXPECT_TRUE(std::isinf(*parse_decimal("inf")));
  EXPECT_TRUE(std::isinf(*parse_decimal("-Infinity")));
  EXPECT_TRUE(std::isnan(*parse_decimal("NaN")));
}

Regex re(std::string_view pattern) {
  auto r = Regex::compile(pattern);
  EXPECT_TRUE(r.ok()) << pattern << ": " << (r.ok() ? "" : r.error());
  return std::move(r).value();
}

TEST(RegexWrapper, MatchesWithUnicodeClassesAndEndOnlyDollar) {
  struct Case {
    std::string pattern, subject, replacement, out;
  };
  const std::vector<Case> cases{
      {R"(\d+)", "a ٣٤ b 12", "#", "a # b #"},                      // Unicode digits
      {R"(\bcafé\b)", "un café noir", "x", "un x noir"},           // Unicode word boundaries
      {R"(\s+)", "a\u00a0\u3000b", "_", "a_b"},                    // Unicode spaces
      {R"((?i)ÉCOLE)", "école", "ok", "ok"},                       // Unicode case folding
      {"a$", "a\n", "X", "a\n"},                                   // $ only at the very end
      {"(?m)a$", "a\na", "X", "X\nX"},
      {"(?m)^", "a\n", ">", ">a\n>"},                              // also after a final line feed
      {"a.b", "a\nb a\rb", "X", "a\nb X"},                         // dot stops only at a line feed
      {"(?s)a.b", "a\nb", "X", "X"},
      {R"(\*\*(.*?)\*\*)", "**x** and **y**", "$1", "x and y"},     // lazy groups
      {"(a)(b)?", "a", "[$1|$2]", "[a|]"},                         // unset group is empty
      {"(a)", "a", "$$1 ${1}x $1x", "$1 ax "},                     // $$ and ${1}; $1x names group "1x"
      {"x*", "axxb", "-", "-a-b-"},                                // no empty match right after a match
      {"", "ab", "-", "-a-b-"},
      {"é*", "aé", "-", "-a-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(re(c.pattern).replace_all(c.subject, c.replacement), c.out) << c.pattern << " on " << c.subject;
  }
}

TEST(RegexWrapper, FirstAllAndCallbacks) {
  const Regex digits = re(R"(\d+)");
  EXPECT_EQ(digits.replace_first("a1b22c333", "#"), "a#b22c333");
  EXPECT_EQ(digits.replace_all_with("a1b22", [](const RegexMatch& m) { return "<" + std::string(m.str()) + ">"; }),
            "a<1>b<22>");
  EXPECT_EQ(digits.replace_first_with("1 2", [](const RegexMatch&) { return std::string("x"); }), "x 2");
  EXPECT_EQ(digits.find_all("1 22 333").size(), 3u);
  EXPECT_EQ(digits.replace_all("none", "#"), "none");
  auto m = digits.find("ab 42", 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start(), 3u);
  EXPECT_EQ(m->str(), "42");
  EXPECT_FALSE(digits.find("ab 42", 5));
}

TEST(RegexWrapper, InvalidInputNeverFails) {
  EXPECT_FALSE(Regex::compile("(unclosed").ok());
  const Regex any = re("a");
  EXPECT_EQ(any.replace_all("a\xff" "a", "b"), "a\xff" "a");  // not UTF-8: no matches
  EXPECT_FALSE(any.is_match("\xc3"));
}

TEST(RegexWrapper, EscapesLiteralText) {
  for (std::string literal : {"21018 N 104th ST #1491", "1 (Main) St. [A]*+?{2}|^$\\", "a\nb\tc", "Rue d'Été"}) {
    const Regex exact = re("^" + Regex::escape(literal) + "$");
    EXPECT_TRUE(exact.is_match(literal)) << literal;
    EXPECT_FALSE(exact.is_match(literal + "x")) << literal;
  }
}

TEST(RegexWrapper, InterpreterAndJitAgree) {
  const Regex sentence = re(R"((?i)[^.!?\n]*\b(?:act fast|hurry)\b[^.!?\n]*[.!?]?\s*)");
  const std::string text = "Great home. Hurry, act fast! Call now.";
  const std::string with_jit = sentence.replace_all(text, "");
  set_regex_jit_enabled(false);
  const std::string without_jit = sentence.replace_all(text, "");
  set_regex_jit_enabled(true);
  EXPECT_EQ(with_jit, "Great home.Call now.");
  EXPECT_EQ(with_jit, without_jit);
}

}  // namespace
}  // namespace tressival::support
