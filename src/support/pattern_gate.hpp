#pragma once

// A cheap test that rules a pattern out before it runs. Most cleaning patterns hunt for stock words that
// most texts do not hold, yet each search reads the whole text; the gate knows the literal texts every
// match must contain, and a text that holds none of them is not searched.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tressival::support {

// Texts, ASCII-lowercased, of which every match of the pattern contains at least one; none when the
// pattern's form gives no such set (the pattern then always runs). Only the regex syntax the program's
// patterns use is read; anything else gives none.
std::optional<std::vector<std::string>> required_literals(std::string_view pattern);

// What a gate looks up in one text: its ASCII-lowercased copy and a bit set of its four-byte windows.
class TextGrams {
 public:
  explicit TextGrams(std::string_view text);

  // False only when the text cannot contain `literal` (ASCII-lowercased) under any ASCII casing.
  bool may_contain(std::string_view literal) const;
  bool may_contain_any(const std::vector<std::string>& literals) const;

 private:
  bool has_gram(std::uint32_t gram) const;

  std::string m_lower;
  // A caseless pattern's "s" and "k" also match U+017F and U+212A, which the ASCII copy cannot see.
  bool m_has_ascii_folds = false;
  std::array<std::uint64_t, 128> m_bits{};
};

class Regex;

// The grams of a text; the last text's are kept on each thread and handed out again.
std::shared_ptr<const TextGrams> grams_of(std::string_view text);

// For a single pass over a text: false only when the text cannot hold a match of `re`.
bool may_match(const Regex& re, std::string_view text);

// A text going through a series of passes: a pattern's pass is run only when the text may hold one of
// its literals; the grams are built when first asked for and again after a pass that changed the text.
class GatedText {
 public:
  explicit GatedText(std::string text) : m_text(std::move(text)) {}

  const std::string& text() const { return m_text; }
  bool may_match(const Regex& re);
  // The outcome of a pass.
  void update(std::string next);
  std::string take() && { return std::move(m_text); }

 private:
  std::string m_text;
  std::shared_ptr<const TextGrams> m_grams;
};

}  // namespace tressival::support
