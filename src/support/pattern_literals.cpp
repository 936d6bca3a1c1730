#include "support/pattern_literals.hpp"

#include <algorithm>
#include <utility>

namespace tressival::support {
namespace {

using ByteSet = std::bitset<256>;
// A count of bytes; none when unbounded.
using Bytes = std::optional<std::size_t>;
// A set of bytes; none for any byte.
using Chars = std::optional<ByteSet>;

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

Bytes add_bytes(Bytes a, Bytes b) {
  if (!a || !b) return std::nullopt;
  return *a + *b;
}

Bytes times_bytes(Bytes width, Bytes count) {
  if (width && *width == 0) return 0;
  if (!width || !count) return std::nullopt;
  return *width * *count;
}

Chars unite_chars(const Chars& a, const Chars& b) {
  if (!a || !b) return std::nullopt;
  return *a | *b;
}

// The byte and, for a letter, the other case of it.
ByteSet byte_and_case(char c) {
  ByteSet s;
  s.set(static_cast<unsigned char>(c));
  if (c >= 'a' && c <= 'z') s.set(static_cast<unsigned char>(c - 'a' + 'A'));
  if (c >= 'A' && c <= 'Z') s.set(static_cast<unsigned char>(c - 'A' + 'a'));
  return s;
}

ByteSet bytes_of(std::string_view bytes) {
  ByteSet s;
  for (char c : bytes) s |= byte_and_case(c);
  return s;
}

// The bytes of characters outside ASCII, which Unicode classes hold; a caseless "s" or "k" outside ASCII
// also matches the ASCII letter.
ByteSet high_bytes() {
  ByteSet s = bytes_of("sk");
  for (std::size_t b = 0x80; b < 256; ++b) s.set(b);
  return s;
}

// A set that holds every letter rules out too little to search from.
bool holds_every_letter(const ByteSet& s) {
  for (char c = 'a'; c <= 'z'; ++c)
    if (!s.test(static_cast<unsigned char>(c))) return false;
  return true;
}

// What the gate looks for: literals one of which every match holds, and the length of the shortest.
struct Choice {
  std::vector<std::string> literals;
  std::size_t shortest = 0;
};

// What a search starts from: anchors one of which every match holds, and the length of the shortest.
struct Anchors {
  std::vector<MatchAnchor> anchors;
  std::size_t shortest = 0;
};

// Longer literals rule out more texts; between equals, fewer literals cost less to look up.
bool better(std::size_t shortest_a, std::size_t count_a, std::size_t shortest_b, std::size_t count_b) {
  if (shortest_a != shortest_b) return shortest_a > shortest_b;
  return count_a < count_b;
}
bool better(const Choice& a, const Choice& b) {
  return better(a.shortest, a.literals.size(), b.shortest, b.literals.size());
}
bool better(const Anchors& a, const Anchors& b) {
  return better(a.shortest, a.anchors.size(), b.shortest, b.anchors.size());
}

void join_sets(Choice& all, Choice c) {
  all.shortest = std::min(all.shortest, c.shortest);
  for (auto& l : c.literals) all.literals.push_back(std::move(l));
}
void join_sets(Anchors& all, Anchors c) {
  all.shortest = std::min(all.shortest, c.shortest);
  for (auto& a : c.anchors) all.anchors.push_back(std::move(a));
}

// The anchors of a piece found after at most `at` bytes, each of `before`, from the start of a match;
// none when one of them is then bounded neither way.
std::optional<Anchors> shifted(const Anchors& piece, Bytes at, const Chars& before) {
  Anchors out{{}, piece.shortest};
  for (const auto& a : piece.anchors) {
    MatchAnchor moved{a.literal, add_bytes(at, a.reach), unite_chars(before, a.before)};
    if (moved.before && holds_every_letter(*moved.before)) moved.before.reset();
    if (!moved.reach && !moved.before) return std::nullopt;
    out.anchors.push_back(std::move(moved));
  }
  return out;
}

// What is read of a piece of pattern: the gate's best literal set, the best anchors relative to the
// piece's start, the most bytes a match of it takes, and the bytes it can match.
struct Piece {
  std::optional<Choice> gate;
  std::optional<Anchors> anchors;
  Bytes longest = 0;
  Chars chars = ByteSet{};
};

// Where in a sequence an item starts: after at most `longest` bytes of `chars`, and the same with the
// forked optional groups (see Parser::sequence) left out.
struct Place {
  Bytes longest = 0;
  Chars chars = ByteSet{};
  Bytes skip_longest = 0;
  Chars skip_chars = ByteSet{};
};

struct Quantifier {
  std::size_t min = 0;
  Bytes max;
};

// The most bytes one character takes in UTF-8: what a class, an escape or "." stands for.
constexpr std::size_t kCharBytes = 4;

// Reads a pattern as alternations of sequences of items and keeps, for each sequence, the best literal
// set it must contain: a run of literal characters, or a group whose every alternative has one. Items
// that match no fixed text (classes, escapes such as \s, anchors, optional parts) end a run.
//
// Beside it, the best set of anchors: literals as above, each with how many bytes and which bytes the
// items before it can match. An ASCII literal character counts one byte and its two cases, as it matches
// in a text where no caseless letter folds to a character outside ASCII; any other character four bytes.
// An optional group with anchors of its own forks the sequence: a match either holds the group, and so
// one of its anchors, or lacks it, and the anchors after it are then nearer the start.
class Parser {
 public:
  explicit Parser(std::string_view pattern) : m_s(pattern) {}

  std::optional<Piece> parse() {
    auto piece = alternation();
    if (m_failed || m_i != m_s.size()) return std::nullopt;
    return piece;
  }

 private:
  bool at_end() const { return m_i >= m_s.size(); }
  char peek() const { return m_s[m_i]; }
  std::nullopt_t fail() {
    m_failed = true;
    return std::nullopt;
  }

  // A set stands for the alternation only when every alternative has one.
  template <class Set>
  static void merge(std::optional<Set>& all, bool& every, bool first, std::optional<Set> next) {
    if (!next) {
      every = false;
    } else if (first) {
      all = std::move(next);
    } else if (all) {
      join_sets(*all, std::move(*next));
    }
  }

  std::optional<Piece> alternation() {
    Piece all;
    bool every_gate = true;
    bool every_anchor = true;
    bool first = true;
    for (;;) {
      auto p = sequence();
      if (m_failed) return std::nullopt;
      merge(all.gate, every_gate, first, std::move(p->gate));
      merge(all.anchors, every_anchor, first, std::move(p->anchors));
      if (first) {
        all.longest = p->longest;
        all.chars = p->chars;
      } else {
        all.longest = all.longest && p->longest ? Bytes{std::max(*all.longest, *p->longest)} : Bytes{};
        all.chars = unite_chars(all.chars, p->chars);
      }
      first = false;
      if (at_end() || peek() != '|') break;
      ++m_i;
    }
    if (!every_gate) all.gate.reset();
    if (!every_anchor) all.anchors.reset();
    return all;
  }

  // The counts of a quantifier at the read position, or none when there is none.
  std::optional<Quantifier> quantifier() {
    if (at_end()) return std::nullopt;
    Quantifier q;
    const char c = peek();
    if (c == '?') {
      q.max = 1;
      ++m_i;
    } else if (c == '*') {
      ++m_i;
    } else if (c == '+') {
      q.min = 1;
      ++m_i;
    } else if (c == '{') {
      std::size_t j = m_i + 1;
      const std::size_t digits = j;
      while (j < m_s.size() && m_s[j] >= '0' && m_s[j] <= '9')
        q.min = q.min * 10 + static_cast<std::size_t>(m_s[j++] - '0');
      if (j == digits) return fail();
      q.max = q.min;
      if (j < m_s.size() && m_s[j] == ',') {
        ++j;
        const std::size_t upper = j;
        std::size_t max = 0;
        while (j < m_s.size() && m_s[j] >= '0' && m_s[j] <= '9')
          max = max * 10 + static_cast<std::size_t>(m_s[j++] - '0');
        q.max = j == upper ? Bytes{} : Bytes{max};
      }
      if (j >= m_s.size() || m_s[j] != '}') return fail();
      m_i = j + 1;
    } else {
      return std::nullopt;
    }
    if (!at_end() && (peek() == '?' || peek() == '+')) ++m_i;  // lazy or possessive
    return q;
  }

  // The bytes an escape letter's class matches; none for any byte.
  static Chars escape_chars(char e) {
    switch (e) {
      case 'd':
        return bytes_of("0123456789") | high_bytes();
      case 's':
        return bytes_of(" \t\n\v\f\r") | high_bytes();
      case 'h':
        return bytes_of(" \t") | high_bytes();
      case 'v':
      case 'R':
        return bytes_of("\n\v\f\r") | high_bytes();
      case 'w':
        return bytes_of("abcdefghijklmnopqrstuvwxyz0123456789_") | high_bytes();
      case 'n':
        return bytes_of("\n");
      case 'r':
        return bytes_of("\r");
      case 't':
        return bytes_of("\t");
      case 'f':
        return bytes_of("\f");
      case 'e':
        return bytes_of("\x1b");
      default:
        return std::nullopt;
    }
  }

  // Reads a class and gives the bytes it matches: none for any byte, as for a negated class.
  Chars read_class() {
    ++m_i;  // [
    bool negated = false;
    if (!at_end() && peek() == '^') {
      negated = true;
      ++m_i;
    }
    Chars set = ByteSet{};
    bool first = true;
    while (!at_end() && (peek() != ']' || first)) {
      first = false;
      // One member: a character, an escape or a POSIX class; a character may start a range.
      std::optional<char> single;
      if (peek() == '\\') {
        if (m_i + 1 >= m_s.size()) return fail();
        const char e = m_s[m_i + 1];
        m_i += 2;
        const bool alnum = (e >= '0' && e <= '9') || (e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z');
        if (!alnum) {
          single = e;
        } else {
          set = unite_chars(set, escape_chars(e));
        }
      } else if (peek() == '[' && m_i + 1 < m_s.size() && m_s[m_i + 1] == ':') {
        const auto close = m_s.find(":]", m_i + 2);
        if (close == std::string_view::npos) return fail();
        m_i = close + 2;
        set = std::nullopt;
      } else {
        const char c = peek();
        ++m_i;
        if (static_cast<unsigned char>(c) >= 0x80) {
          set = unite_chars(set, high_bytes());
        } else {
          single = c;
        }
      }
      if (!single) continue;
      if (m_i + 1 < m_s.size() && peek() == '-' && m_s[m_i + 1] != ']') {
        const char hi = m_s[m_i + 1];
        m_i += 2;
        if (hi == '\\' || static_cast<unsigned char>(hi) >= 0x80 || hi < *single) {
          if (hi == '\\') ++m_i;
          set = std::nullopt;  // not read closely: any byte
        } else if (set) {
          for (int b = static_cast<unsigned char>(*single); b <= static_cast<unsigned char>(hi); ++b)
            *set |= byte_and_case(static_cast<char>(b));
        }
      } else if (set) {
        *set |= byte_and_case(*single);
      }
    }
    if (at_end()) return fail();
    ++m_i;  // ]
    if (negated) return std::nullopt;
    return set;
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

  std::optional<Piece> sequence() {
    Piece out;
    Place here;                   // where the next item starts
    std::optional<Anchors> fork;  // the forked optional groups' anchors so far
    std::string run;
    Place run_at;
    const auto offer_gate = [&](Choice c) {
      if (!out.gate || better(c, *out.gate)) out.gate = std::move(c);
    };
    const auto consider = [&](std::optional<Anchors> c) {
      if (c && (!out.anchors || better(*c, *out.anchors))) out.anchors = std::move(c);
    };
    // Anchors of an item that starts at `at`, and with the forks, those of a match that holds none of the
    // forked groups.
    const auto offer_anchors = [&](const Anchors& item, const Place& at) {
      consider(shifted(item, at.longest, at.chars));
      if (!fork) return;
      if (auto tail = shifted(item, at.skip_longest, at.skip_chars)) {
        Anchors both = *fork;
        join_sets(both, std::move(*tail));
        consider(std::move(both));
      }
    };
    const auto close_run = [&] {
      if (run.empty()) return;
      const std::size_t n = run.size();
      offer_anchors(Anchors{{MatchAnchor{run, 0, ByteSet{}}}, n}, run_at);
      offer_gate(Choice{{std::move(run)}, n});
      run.clear();
    };
    while (!at_end() && peek() != '|' && peek() != ')') {
      enum class Kind { Char, Group, Other } kind = Kind::Other;
      char ch = 0;
      std::optional<Piece> group;
      Bytes width = kCharBytes;  // the bytes of one repetition of the item
      Chars chars;               // and the bytes it can match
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
        width = group->longest;
        chars = group->chars;
      } else if (c == '[') {
        chars = read_class();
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
        } else if (e == 'b' || e == 'B') {
          width = 0;
          chars = ByteSet{};
        } else {
          chars = escape_chars(e);
        }
      } else if (c == '*' || c == '+' || c == '?' || c == '{') {
        return fail();
      } else {
        ++m_i;
        // A byte of a multi-byte character ends the run: literals stay ASCII.
        if (static_cast<unsigned char>(c) >= 0x80) {
          chars = high_bytes();
        } else if (c == '^' || c == '$') {
          width = 0;
          chars = ByteSet{};
        } else if (c != '.') {
          kind = Kind::Char;
          ch = c;
        }
      }
      if (kind == Kind::Char) {
        width = 1;
        chars = byte_and_case(ch);
      } else if (kind == Kind::Other && width && *width == kCharBytes && chars && !chars->test(0x80)) {
        width = 1;  // a class of ASCII bytes only
      }
      const auto q = quantifier();
      if (m_failed) return std::nullopt;
      const Place at = here;
      bool forked = false;
      switch (kind) {
        case Kind::Char:
          if (q && q->min == 0) {  // optional: not part of the run
            close_run();
          } else {
            if (run.empty()) run_at = at;
            // Repeated: at least its minimum count in a row, and what follows is not next to it.
            run.append(q ? std::min<std::size_t>(q->min, 16) : 1, ascii_lower(ch));
            if (q) close_run();
          }
          break;
        case Kind::Group:
          close_run();
          if (!q || q->min > 0) {
            if (group->gate) offer_gate(std::move(*group->gate));
            if (group->anchors) offer_anchors(*group->anchors, at);
          } else if (group->anchors) {
            if (auto own = shifted(*group->anchors, at.skip_longest, at.skip_chars)) {
              if (fork) {
                join_sets(*fork, std::move(*own));
              } else {
                fork = std::move(own);
              }
              forked = true;
            }
          }
          break;
        case Kind::Other:
          close_run();
          break;
      }
      const Bytes longest = times_bytes(width, q ? q->max : Bytes{1});
      here.longest = add_bytes(here.longest, longest);
      here.chars = unite_chars(here.chars, chars);
      if (!forked) {
        here.skip_longest = add_bytes(here.skip_longest, longest);
        here.skip_chars = unite_chars(here.skip_chars, chars);
      }
    }
    close_run();
    out.longest = here.longest;
    out.chars = here.chars;
    return out;
  }

  std::string_view m_s;
  std::size_t m_i = 0;
  bool m_failed = false;
};

}  // namespace

std::optional<std::vector<std::string>> required_literals(std::string_view pattern) {
  auto piece = Parser(pattern).parse();
  if (!piece || !piece->gate || piece->gate->literals.empty()) return std::nullopt;
  return std::move(piece->gate->literals);
}

std::optional<std::vector<MatchAnchor>> match_anchors(std::string_view pattern) {
  auto piece = Parser(pattern).parse();
  if (!piece || !piece->anchors || piece->anchors->anchors.empty()) return std::nullopt;
  return std::move(piece->anchors->anchors);
}

std::vector<std::string> fewest_literals(const std::vector<std::string>& literals) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < literals.size(); ++i) {
    bool needed = true;
    for (std::size_t j = 0; j < literals.size() && needed; ++j) {
      if (i == j) continue;
      // Of two equal literals, the first stays.
      const bool holds_other = literals[i].find(literals[j]) != std::string::npos;
      needed = !holds_other || (literals[i] == literals[j] && i < j);
    }
    if (needed) out.push_back(literals[i]);
  }
  return out;
}

}  // namespace tressival::support
