#include "support/pattern_gate.hpp"

#include <cstring>
#include <utility>

#include "support/regex.hpp"

namespace tressival::support {
namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// A set of literals one of which every match holds, and the length of its shortest.
struct Choice {
  std::vector<std::string> literals;
  std::size_t shortest = 0;
};

// Longer literals rule out more texts; between equals, fewer literals cost less to look up.
bool better(const Choice& a, const Choice& b) {
  if (a.shortest != b.shortest) return a.shortest > b.shortest;
  return a.literals.size() < b.literals.size();
}

// Reads a pattern as alternations of sequences of items and keeps, for each sequence, the best literal
// set it must contain: a run of literal characters, or a group whose every alternative has one. Items
// that match no fixed text (classes, escapes such as \s, anchors, optional parts) end a run.
class Parser {
 public:
  explicit Parser(std::string_view pattern) : m_s(pattern) {}

  std::optional<Choice> parse() {
    auto choice = alternation();
    if (m_failed || m_i != m_s.size()) return std::nullopt;
    return choice;
  }

 private:
  bool at_end() const { return m_i >= m_s.size(); }
  char peek() const { return m_s[m_i]; }
  std::nullopt_t fail() {
    m_failed = true;
    return std::nullopt;
  }

  std::optional<Choice> alternation() {
    Choice all;
    bool every_alternative_has_one = true;
    bool first = true;
    for (;;) {
      auto c = sequence();
      if (m_failed) return std::nullopt;
      if (!c) {
        every_alternative_has_one = false;
      } else {
        all.shortest = first ? c->shortest : std::min(all.shortest, c->shortest);
        for (auto& l : c->literals) all.literals.push_back(std::move(l));
      }
      first = false;
      if (at_end() || peek() != '|') break;
      ++m_i;
    }
    if (!every_alternative_has_one) return std::nullopt;
    return all;
  }

  // The minimum count of a quantifier at the read position, or none when there is none.
  std::optional<std::size_t> quantifier() {
    if (at_end()) return std::nullopt;
    std::size_t min = 0;
    const char c = peek();
    if (c == '?' || c == '*') {
      ++m_i;
    } else if (c == '+') {
      min = 1;
      ++m_i;
    } else if (c == '{') {
      std::size_t j = m_i + 1;
      const std::size_t digits = j;
      while (j < m_s.size() && m_s[j] >= '0' && m_s[j] <= '9')
        min = min * 10 + static_cast<std::size_t>(m_s[j++] - '0');
      if (j == digits) return fail();
      if (j < m_s.size() && m_s[j] == ',') {
        ++j;
        while (j < m_s.size() && m_s[j] >= '0' && m_s[j] <= '9') ++j;
      }
      if (j >= m_s.size() || m_s[j] != '}') return fail();
      m_i = j + 1;
    } else {
      return std::nullopt;
    }
    if (!at_end() && (peek() == '?' || peek() == '+')) ++m_i;  // lazy or possessive
    return min;
  }

  void skip_class() {
    ++m_i;  // [
    if (!at_end() && peek() == '^') ++m_i;
    if (!at_end() && peek() == ']') ++m_i;
    while (!at_end() && peek() != ']') {
      if (peek() == '\\') {
        m_i += 2;
      } else if (peek() == '[' && m_i + 1 < m_s.size() && m_s[m_i + 1] == ':') {
        const auto close = m_s.find(":]", m_i + 2);
        if (close == std::string_view::npos) {
          fail();
          return;
        }
        m_i = close + 2;
      } else {
        ++m_i;
      }
    }
    if (at_end()) {
      fail();
      return;
    }
    ++m_i;  // ]
  }

  // Inline flags "(?i)", "(?im)" or the flags of "(?i:"; extended mode would make spaces mean nothing.
  bool read_flags(std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      const char f = m_s[k];
      if (f == 'x') return false;
      if (!((f >= 'a' && f <= 'z') || f == '-')) return false;
    }
    return true;
  }

  std::optional<Choice> sequence() {
    std::optional<Choice> best;
    std::string run;
    const auto offer = [&](Choice c) {
      if (!best || better(c, *best)) best = std::move(c);
    };
    const auto close_run = [&] {
      if (run.empty()) return;
      const std::size_t n = run.size();
      offer(Choice{{std::move(run)}, n});
      run.clear();
    };
    while (!at_end() && peek() != '|' && peek() != ')') {
      enum class Kind { Char, Group, Other } kind = Kind::Other;
      char ch = 0;
      std::optional<Choice> group;
      const char c = peek();
      if (c == '(') {
        ++m_i;
        if (!at_end() && peek() == '?') {
          std::size_t j = m_i + 1;
          while (j < m_s.size() && ((m_s[j] >= 'a' && m_s[j] <= 'z') || m_s[j] == '-')) ++j;
          if (j >= m_s.size() || !read_flags(m_i + 1, j)) return fail();
          if (m_s[j] == ')') {  // flags for the rest: no text of its own
            m_i = j + 1;
            close_run();
            continue;
          }
          if (m_s[j] != ':') return fail();  // look-arounds, atomic and named groups
          m_i = j + 1;
        }
        group = alternation();
        if (m_failed) return std::nullopt;
        if (at_end() || peek() != ')') return fail();
        ++m_i;
        kind = Kind::Group;
      } else if (c == '[') {
        skip_class();
        if (m_failed) return std::nullopt;
      } else if (c == '\\') {
        if (m_i + 1 >= m_s.size()) return fail();
        const char e = m_s[m_i + 1];
        m_i += 2;
        const bool alnum = (e >= '0' && e <= '9') || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z');
        if (!alnum) {
          kind = Kind::Char;  // an escaped mark stands for itself
          ch = e;
        } else if (e == 'n' || e == 'r' || e == 't') {
          kind = Kind::Char;
          ch = e == 'n' ? '\n' : e == 'r' ? '\r' : '\t';
        } else if (e == 'x') {
          if (!at_end() && peek() == '{') {
            const auto close = m_s.find('}', m_i);
            if (close == std::string_view::npos) return fail();
            m_i = close + 1;
          } else {
            m_i = std::min(m_s.size(), m_i + 2);
          }
        } else if (std::string_view("bBsSwWdDhHvVRNnrtfe").find(e) == std::string_view::npos) {
          return fail();  // back references, \Q…\E, properties: not read here
        }
      } else if (c == '*' || c == '+' || c == '?' || c == '{') {
        return fail();
      } else {
        ++m_i;
        // A byte of a multi-byte character ends the run: literals stay ASCII.
        if (static_cast<unsigned char>(c) < 0x80 && c != '.' && c != '^' && c != '$') {
          kind = Kind::Char;
          ch = c;
        }
      }
      const auto min = quantifier();
      if (m_failed) return std::nullopt;
      switch (kind) {
        case Kind::Char:
          if (min && *min == 0) {  // optional: not part of the run
            close_run();
          } else {
            // Repeated: at least its minimum count in a row, and what follows is not next to it.
            run.append(min ? std::min<std::size_t>(*min, 16) : 1, ascii_lower(ch));
            if (min) close_run();
          }
          break;
        case Kind::Group:
          close_run();
          if (group && (!min || *min > 0)) offer(std::move(*group));
          break;
        case Kind::Other:
          close_run();
          break;
      }
    }
    close_run();
    return best;
  }

  std::string_view m_s;
  std::size_t m_i = 0;
  bool m_failed = false;
};

std::uint32_t gram_bit(std::uint32_t gram) {
  return (gram * 0x9e3779b1U) >> (32 - 13);
}

// Four bytes, the first the lowest, so that the next window is one shift and one byte away.
std::uint32_t gram_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return std::uint32_t{static_cast<unsigned char>(s[i + k])}; };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

}  // namespace

std::optional<std::vector<std::string>> required_literals(std::string_view pattern) {
  auto choice = Parser(pattern).parse();
  if (!choice || choice->literals.empty()) return std::nullopt;
  return std::move(choice->literals);
}

TextGrams::TextGrams(std::string_view text) : m_lower(text.size(), '\0') {
  // Without a branch per byte, so that the compiler lowercases many bytes at a time.
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char* out = m_lower.data();
  for (std::size_t k = 0; k < text.size(); ++k)
    out[k] = static_cast<char>(in[k] + (static_cast<unsigned char>(in[k] - 'A') < 26 ? 'a' - 'A' : 0));
  m_has_ascii_folds =
      text.find("\xC5\xBF") != std::string_view::npos || text.find("\xE2\x84\xAA") != std::string_view::npos;
  if (m_lower.size() < 4) return;
  std::uint32_t gram = gram_at(m_lower, 0);
  for (std::size_t k = 4;; ++k) {
    const std::uint32_t bit = gram_bit(gram);
    m_bits[bit >> 6] |= std::uint64_t{1} << (bit & 63);
    if (k == m_lower.size()) break;
    gram = (gram >> 8) | (std::uint32_t{static_cast<unsigned char>(m_lower[k])} << 24);
  }
}

bool TextGrams::has_gram(std::uint32_t gram) const {
  const std::uint32_t bit = gram_bit(gram);
  return (m_bits[bit >> 6] >> (bit & 63)) & 1;
}

bool TextGrams::may_contain(std::string_view literal) const {
  if (m_has_ascii_folds) return true;
  if (literal.size() < 4) return m_lower.find(literal) != std::string::npos;
  // Three windows of the literal rule most texts out at a glance; the common words of stock phrases
  // ("this", "rare", "here") often pass them apart, so the lowercased copy is searched for the whole
  // literal before the pattern runs for nothing.
  const std::size_t last = literal.size() - 4;
  return has_gram(gram_at(literal, 0)) && has_gram(gram_at(literal, last)) &&
         has_gram(gram_at(literal, last / 2)) && m_lower.find(literal) != std::string::npos;
}

bool TextGrams::may_contain_any(const std::vector<std::string>& literals) const {
  for (const auto& l : literals)
    if (may_contain(l)) return true;
  return false;
}

std::shared_ptr<const TextGrams> grams_of(std::string_view text) {
  // Most passes hand their text on unchanged, and the next pass, a step further on, gates the same text:
  // the grams last built on this thread serve it.
  thread_local std::string last_text;
  thread_local std::shared_ptr<const TextGrams> last;
  if (last && last_text == text) return last;
  last = std::make_shared<const TextGrams>(text);
  last_text.assign(text);
  return last;
}

bool may_match(const Regex& re, std::string_view text) {
  const auto& literals = re.required_literals();
  return !literals || grams_of(text)->may_contain_any(*literals);
}

bool GatedText::may_match(const Regex& re) {
  const auto& literals = re.required_literals();
  if (!literals) return true;
  if (!m_grams) m_grams = grams_of(m_text);
  return m_grams->may_contain_any(*literals);
}

void GatedText::update(std::string next) {
  if (next == m_text) return;
  m_text = std::move(next);
  m_grams.reset();
}

}  // namespace tressival::support
