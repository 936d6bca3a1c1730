#pragma once

// Regular expressions on PCRE2 with Unicode-aware classes (UTF + UCP), JIT-compiled. `$` without (?m) matches
// only at the very end, `(?m)^` also after a final line feed, and `.` stops only at a line feed. Matches are
// found leftmost-first, left to right, without overlapping; an empty match right where the previous match
// ended is skipped. A subject that is not valid UTF-8 has no matches.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/pattern_gate.hpp"
#include "support/pattern_literals.hpp"
#include "support/result.hpp"
#include "support/text_edit.hpp"

namespace tressival::support {

class RegexMatch {
 public:
  // `offsets` holds start/end pairs, npos for a group without a match.
  RegexMatch(std::string_view subject, std::span<const std::size_t> offsets);

  std::size_t start() const { return offsets()[0]; }
  std::size_t end() const { return offsets()[1]; }
  std::string_view str() const { return m_subject.substr(start(), end() - start()); }
  // Capture group `i`, or none when it took no part in the match.
  std::optional<std::string_view> group(std::size_t i) const;
  std::size_t group_start(std::size_t i) const { return offsets()[2 * i]; }
  std::size_t group_end(std::size_t i) const { return offsets()[2 * i + 1]; }
  std::size_t group_count() const { return m_count / 2; }
  std::string_view subject() const { return m_subject; }

 private:
  // The patterns here have a few groups: their offsets stay in the match, with no allocation per match.
  static constexpr std::size_t kInlineOffsets = 16;
  const std::size_t* offsets() const { return m_more.empty() ? m_inline.data() : m_more.data(); }

  std::string_view m_subject;
  std::size_t m_count = 0;
  std::array<std::size_t, kInlineOffsets> m_inline;
  std::vector<std::size_t> m_more;  // only for more offsets than fit inline
};

class Regex {
 public:
  static Result<Regex> compile(std::string_view pattern);
  // The literal text as a pattern that matches exactly it.
  static std::string escape(std::string_view literal);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  const std::string& pattern() const { return m_pattern; }
  // Texts one of which every match contains, the fewest that say so (see pattern_gate.hpp); none when
  // the pattern gives none.
  const std::optional<std::vector<GateLiteral>>& required_literals() const { return m_literals; }
  // Literals one of which every match holds near its start (see pattern_literals.hpp); none when the
  // pattern gives none.
  const std::optional<std::vector<MatchAnchor>>& anchors() const { return m_anchors; }

  // The searches below take the grams of their subject when the caller has them (see pattern_gate.hpp):
  // they then skip the stretches where no match can start and check no UTF-8 of their own. The grams
  // must be those of exactly `subject`.
  bool is_match(std::string_view subject) const;
  std::optional<RegexMatch> find(std::string_view subject, std::size_t start = 0,
                                 const TextGrams* grams = nullptr) const;
  // As find with the grams `starts` was made with, for `starts` made with this pattern's anchors: what it
  // has learnt of where they stand serves search after search of one subject.
  std::optional<RegexMatch> find(std::string_view subject, std::size_t start, MatchStarts& starts) const;
  // The first match that starts in [from, last]; none when none does.
  std::optional<RegexMatch> find_starting_by(std::string_view subject, std::size_t from, std::size_t last,
                                             const TextGrams* grams = nullptr) const;
  // Every match, left to right; return false from `visit` to stop.
  void for_each_match(std::string_view subject, const std::function<bool(const RegexMatch&)>& visit,
                      const TextGrams* grams = nullptr) const;
  std::vector<RegexMatch> find_all(std::string_view subject, const TextGrams* grams = nullptr) const;

  // Replacement texts: "$1" / "${1}" for a group ("$name" takes the longest run of letters, digits and "_"),
  // "$$" for a dollar sign; a group that did not take part gives the empty text.
  std::string replace_all(std::string_view subject, std::string_view replacement,
                          const TextGrams* grams = nullptr) const;
  std::string replace_first(std::string_view subject, std::string_view replacement,
                            const TextGrams* grams = nullptr) const;
  std::string replace_all_with(std::string_view subject,
                               const std::function<std::string(const RegexMatch&)>& replace,
                               const TextGrams* grams = nullptr) const;
  std::string replace_first_with(std::string_view subject,
                                 const std::function<std::string(const RegexMatch&)>& replace,
                                 const TextGrams* grams = nullptr) const;
  // replace_all and replace_all_with, with the edits that made the text; a match replaced by its own
  // text is no edit.
  Rewrite rewrite_all(std::string_view subject, std::string_view replacement,
                      const TextGrams* grams = nullptr) const;
  Rewrite rewrite_all_with(std::string_view subject,
                           const std::function<std::string(const RegexMatch&)>& replace,
                           const TextGrams* grams = nullptr) const;

 private:
  struct Code;
  Regex(std::string pattern, std::unique_ptr<Code> code);
  // What is known of the subject: nothing yet, valid UTF-8, or ASCII.
  enum class Subject { Unchecked, Utf8, Ascii };
  // A match that starts at or after `start` and, with a `limit`, not after it.
  std::optional<RegexMatch> match_at(std::string_view subject, std::size_t start, Subject& known,
                                     std::size_t limit = std::string_view::npos) const;
  template <class Visit>
  void each_match(std::string_view subject, const TextGrams* grams, const Visit& visit) const;
  // Each match appended to the text by `append`; each that changed, recorded in `edits` when asked.
  template <class Append>
  std::string replace(std::string_view subject, std::size_t limit, const TextGrams* grams,
                      const Append& append, std::vector<TextEdit>* edits = nullptr) const;

  std::string m_pattern;
  std::unique_ptr<Code> m_code;
  std::optional<std::vector<GateLiteral>> m_literals;
  std::optional<std::vector<MatchAnchor>> m_anchors;
};

// Expands "$1"-style references of `replacement` for one match.
std::string expand_replacement(std::string_view replacement, const RegexMatch& match);

// Whether the regex matcher uses its JIT-compiled code (on by default); the benchmark turns it off to
// compare.
void set_regex_jit_enabled(bool enabled);

}  // namespace tressival::support
