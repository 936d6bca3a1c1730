#pragma once

// Lines and sentence marks as the cleaning passes see them: lines are pieces split at "\n", a "\r" right
// before the "\n" dropped with it, and no empty last piece after a final "\n".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/unicode.hpp"

namespace tressival::local_ai {

// The lines one at a time, for a pass that reads only the first few.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : m_text(text) {}

  std::optional<std::string_view> next() {
    if (m_pos >= m_text.size()) return std::nullopt;
    const auto nl = m_text.find('\n', m_pos);
    if (nl == std::string_view::npos) {
      const std::string_view last = m_text.substr(m_pos);
      m_pos = m_text.size();
      return last;
    }
    std::size_t end = nl;
    if (end > m_pos && m_text[end - 1] == '\r') --end;
    const std::string_view line = m_text.substr(m_pos, end - m_pos);
    m_pos = nl + 1;
    return line;
  }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

// Whether some line opens, after the bytes `blank` accepts, with a byte `opens` accepts: the test a line
// pattern without a literal for its gate can be ruled out by.
template <class Blank, class Opens>
bool some_line_opens(std::string_view text, const Blank& blank, const Opens& opens) {
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && blank(text[at])) ++at;
    if (at < text.size() && opens(text[at])) return true;
    const auto nl = text.find('\n', at);
    if (nl == std::string_view::npos) return false;
    at = nl + 1;
  }
}

inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(16);  // most texts have fewer lines: one allocation
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    std::size_t end = nl;
    if (end > pos && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(pos, end - pos));
    pos = nl + 1;
  }
  return lines;
}

template <class It>
std::string join_lines(It first, It last);

// The lines from the first one `skip` does not accept, joined again and trimmed at the start; none when
// `skip` accepts every line. Most texts open with a line it does not accept, and their lines joined again
// are the text itself unless it holds a "\r" or ends with a line feed: then the text is not split.
template <class Skip>
std::optional<std::string> trimmed_lines_after(std::string_view text, const Skip& skip) {
  LineReader reader(text);
  const auto opening = reader.next();
  if (opening && !skip(*opening) && text.find('\r') == std::string_view::npos && text.back() != '\n')
    return std::string(support::trim_start(text));
  const auto lines = split_lines(text);
  std::size_t i = 0;
  while (i < lines.size() && skip(lines[i])) ++i;
  if (i == lines.size()) return std::nullopt;
  return std::string(
      support::trim_start(join_lines(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end())));
}

template <class It>
std::string join_lines(It first, It last) {
  std::string out;
  for (It it = first; it != last; ++it) {
    if (it != first) out.push_back('\n');
    out.append(*it);
  }
  return out;
}

// Any list of strings or string views.
template <class Lines>
std::string join_lines(const Lines& lines) {
  return join_lines(lines.begin(), lines.end());
}

inline bool is_sentence_mark(char ch) {
  return ch == '.' || ch == '!' || ch == '?';
}

}  // namespace tressival::local_ai
