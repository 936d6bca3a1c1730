#pragma once

// A cheap test that rules a pattern out before it runs. Most cleaning patterns hunt for stock words that
// most texts do not hold, yet each search reads the whole text; the gate knows the literal texts every
// match must contain, and a text that holds none of them is not searched.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/pattern_literals.hpp"
#include "support/text_edit.hpp"
#include "support/utf8.hpp"

namespace tressival::support {

// A literal (ASCII-lowercased) that gates look up in text after text, with the marks of the windows that
// rule it out at a glance worked out once instead of at every look.
class GateLiteral {
 public:
  explicit GateLiteral(std::string literal);

  const std::string& text() const { return m_text; }

 private:
  friend class TextGrams;
  std::string m_text;
  std::array<std::uint16_t, 3> m_marks{};  // of its first, middle and last windows, when it has four bytes
};

// What a gate looks up in one text: its ASCII-lowercased copy and a set of its four-byte windows.
class TextGrams {
 public:
  explicit TextGrams(std::string_view text);

  // False only when the text cannot contain `literal` (ASCII-lowercased) under any ASCII casing.
  bool may_contain(std::string_view literal) const;
  bool may_contain(const GateLiteral& literal) const;
  bool may_contain_any(std::span<const GateLiteral> literals) const;
  // Where `literal` (ASCII-lowercased) first stands in the lowercased copy from `from` on; npos when
  // nowhere. A caseless ASCII letter that matches outside ASCII (see has_ascii_folds) is not seen.
  std::size_t find_lower(std::string_view literal, std::size_t from) const;

  // Becomes the grams of `text`, which `edits` made of the text these grams are of. Only the windows that
  // touch the new bytes are added; those of the removed bytes stay and can only make a window's test
  // pass where the lowercased copy, which is exact, then rules the literal out.
  void apply(std::string_view text, std::span<const TextEdit> edits);
  // Becomes the grams of another text, built whole, in the storage it has.
  void rebuild(std::string_view text);
  // Bytes removed by apply since the grams were built whole.
  std::size_t removed_since_built() const { return m_removed; }

  // The text with ASCII letters lowercased, byte for byte.
  std::string_view lower() const { return m_lower; }
  // Whether a caseless ASCII letter could match a character outside ASCII in the text.
  bool has_ascii_folds() const { return m_has_ascii_folds; }
  Utf8Kind utf8_kind() const { return m_kind; }

 private:
  bool has_gram(std::uint32_t gram) const;
  // Marks the windows that start in [from, to).
  void add_windows(std::size_t from, std::size_t to);
  void find_ascii_folds();
  // Whether a caseless-folding character stands where `inserted` bytes came in at `at`, or across its ends.
  bool seam_has_ascii_fold(std::size_t at, std::size_t inserted) const;

  std::string m_lower;
  // A caseless pattern's "s" and "k" also match U+017F and U+212A, which the ASCII copy cannot see.
  bool m_has_ascii_folds = false;
  Utf8Kind m_kind = Utf8Kind::Ascii;
  std::size_t m_removed = 0;
  // A byte per hashed window rather than a bit: one store per window where a bit cost a load as well.
  std::array<std::uint8_t, 8192> m_seen;
};

// A stretch of a text where a match may start, both ends included.
struct StartWindow {
  std::size_t start = 0;
  std::size_t last = 0;
};

// Where the matches of a pattern can start in the text of a set of grams: a match holds one of the
// pattern's anchors, and starts no further before it than the anchor allows. A search asks again each
// time it moves on.
class MatchStarts {
 public:
  MatchStarts(std::span<const MatchAnchor> anchors, const TextGrams& grams);

  // The first stretch at or after `pos` where a match can start, and outside which none starts before
  // its end; none when no match starts at or after `pos`. Unbounded when the text tells nothing.
  std::optional<StartWindow> next_window(std::size_t pos);

  std::span<const MatchAnchor> anchors() const { return m_anchors; }
  const TextGrams& grams() const { return m_grams; }

 private:
  static constexpr std::size_t kMostAnchors = 32;
  // The earliest place a match holding `anchor` at `at` can start, however early the search asks.
  static std::size_t earliest_start(const MatchAnchor& anchor, std::string_view lower, std::size_t at);
  std::span<const MatchAnchor> m_anchors;
  const TextGrams& m_grams;
  bool m_usable;
  std::size_t m_asked = 0;  // the last `pos`: the places kept below hold from there on
  bool m_looked = false;
  std::array<std::size_t, kMostAnchors> m_next{};      // each anchor's first place at or after m_asked
  std::array<std::size_t, kMostAnchors> m_earliest{};  // earliest_start of each place in m_next
};

class Regex;

// Where `literal` first stands in `text` from `from` on; npos when nowhere. A block of places at a time,
// where std::string_view::find stops at every byte that matches the literal's first ("\n\n\n" in a text
// of paragraphs).
std::size_t find_text(std::string_view text, std::string_view literal, std::size_t from = 0);

// The grams of a text; the last text's are kept on each thread and handed out again, or brought up to
// date when the text differs from it in one short span.
std::shared_ptr<const TextGrams> grams_of(std::string_view text);

// The grams of `text`, which `edits` made of the text whose grams are `before`: the grams kept on this
// thread are brought up to date at the edits when they are `before`, else as grams_of finds them.
std::shared_ptr<const TextGrams> grams_after(std::shared_ptr<const TextGrams> before, std::string_view text,
                                             std::span<const TextEdit> edits);

// For a single pass over a text: false only when the text cannot hold a match of `re`.
bool may_match(const Regex& re, std::string_view text);

// A text going through a series of passes: a pattern's pass is run only when the text may hold one of
// its literals; the grams are built when first asked for and again after a pass that changed the text.
class GatedText {
 public:
  explicit GatedText(std::string text) : m_text(std::move(text)) {}

  const std::string& text() const { return m_text; }
  bool may_match(const Regex& re);
  // The grams of the text as it is now, for a search of it.
  const TextGrams& grams();
  // The outcome of a pass.
  void update(std::string next);
  // The outcome of a pass that tells what it changed: the grams follow the edits.
  void update(Rewrite next);
  std::string take() && { return std::move(m_text); }

 private:
  std::string m_text;
  std::shared_ptr<const TextGrams> m_grams;
};

}  // namespace tressival::support
