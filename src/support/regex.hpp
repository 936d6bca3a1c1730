#pragma once

// Regular expressions on PCRE2 with Unicode-aware classes (UTF + UCP), JIT-compiled. `$` without (?m) matches
// only at the very end, `(?m)^` also after a final line feed, and `.` stops only at a line feed. Matches are
// found leftmost-first, left to right, without overlapping; an empty match right where the previous match
// ended is skipped. A subject that is not valid UTF-8 has no matches.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tressival::support {

class RegexMatch {
 public:
  RegexMatch(std::string_view subject, std::vector<std::size_t> offsets)
      : m_subject(subject), m_offsets(std::move(offsets)) {}

  std::size_t start() const { return m_offsets[0]; }
  std::size_t end() const { return m_offsets[1]; }
  std::string_view str() const { return m_subject.substr(start(), end() - start()); }
  // Capture group `i`, or none when it took no part in the match.
  std::optional<std::string_view> group(std::size_t i) const;
  std::size_t group_start(std::size_t i) const { return m_offsets[2 * i]; }
  std::size_t group_end(std::size_t i) const { return m_offsets[2 * i + 1]; }
  std::size_t group_count() const { return m_offsets.size() / 2; }
  std::string_view subject() const { return m_subject; }

 private:
  std::string_view m_subject;
  std::vector<std::size_t> m_offsets;  // start/end pairs; npos for a group without a match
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
  // Texts one of which every match contains (see pattern_gate.hpp); none when the pattern gives none.
  const std::optional<std::vector<std::string>>& required_literals() const { return m_literals; }

  bool is_match(std::string_view subject) const;
  std::optional<RegexMatch> find(std::string_view subject, std::size_t start = 0) const;
  // As find, for a subject an earlier call has already found to be UTF-8.
  std::optional<RegexMatch> find_in_checked(std::string_view subject, std::size_t start) const;
  // Every match, left to right; return false from `visit` to stop.
  void for_each_match(std::string_view subject, const std::function<bool(const RegexMatch&)>& visit) const;
  std::vector<RegexMatch> find_all(std::string_view subject) const;

  // Replacement texts: "$1" / "${1}" for a group ("$name" takes the longest run of letters, digits and "_"),
  // "$$" for a dollar sign; a group that did not take part gives the empty text.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;
  std::string replace_first(std::string_view subject, std::string_view replacement) const;
  std::string replace_all_with(std::string_view subject,
                               const std::function<std::string(const RegexMatch&)>& replace) const;
  std::string replace_first_with(std::string_view subject,
                                 const std::function<std::string(const RegexMatch&)>& replace) const;

 private:
  struct Code;
  Regex(std::string pattern, std::unique_ptr<Code> code);
  // What is known of the subject: nothing yet, valid UTF-8, or ASCII.
  enum class Subject { Unchecked, Utf8, Ascii };
  std::optional<RegexMatch> match_at(std::string_view subject, std::size_t start, Subject& known) const;
  std::string replace(std::string_view subject, std::size_t limit,
                      const std::function<std::string(const RegexMatch&)>& replace) const;

  std::string m_pattern;
  std::unique_ptr<Code> m_code;
  std::optional<std::vector<std::string>> m_literals;
};

// Expands "$1"-style references of `replacement` for one match.
std::string expand_replacement(std::string_view replacement, const RegexMatch& match);

// Whether the regex matcher uses its JIT-compiled code (on by default); the benchmark turns it off to
// compare.
void set_regex_jit_enabled(bool enabled);

}  // namespace tressival::support
