#define PCRE2_CODE_UNIT_WIDTH 8
#include "support/regex.hpp"

#include <pcre2.h>

#include <atomic>
#include <cstdio>

#include "support/pattern_gate.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace tressival::support {
namespace {

std::atomic<bool> g_jit_enabled{true};

// Per thread: the match context with a JIT stack big enough for long sentence patterns, and match data.
struct MatchResources {
  static constexpr std::uint32_t kPairs = 32;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* data = nullptr;

  MatchResources() {
    context = pcre2_match_context_create(nullptr);
    jit_stack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
    if (context && jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
    data = pcre2_match_data_create(kPairs, nullptr);
  }
  ~MatchResources() {
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
  MatchResources(const MatchResources&) = delete;
  MatchResources& operator=(const MatchResources&) = delete;
};

MatchResources& match_resources() {
  thread_local MatchResources resources;
  return resources;
}

std::size_t char_len_at(std::string_view s, std::size_t pos) {
  std::size_t next = pos;
  decode_utf8_at(s, next);
  return next - pos;
}

bool is_name_char(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

}  // namespace

struct Regex::Code {
  pcre2_code* code = nullptr;
  pcre2_code* ascii = nullptr;  // the same pattern without Unicode classes, for ASCII subjects
  std::uint32_t pairs = 1;
  ~Code() {
    pcre2_code_free(code);
    pcre2_code_free(ascii);
  }
};

std::optional<std::string_view> RegexMatch::group(std::size_t i) const {
  if (i >= group_count() || m_offsets[2 * i] == std::string_view::npos) return std::nullopt;
  return m_subject.substr(m_offsets[2 * i], m_offsets[2 * i + 1] - m_offsets[2 * i]);
}

Regex::Regex(std::string pattern, std::unique_ptr<Code> code)
    : m_pattern(std::move(pattern)),
      m_code(std::move(code)),
      m_literals(support::required_literals(m_pattern)) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

Result<Regex> Regex::compile(std::string_view pattern) {
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  constexpr std::uint32_t kOptions = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   kOptions | PCRE2_UCP, &error_code, &error_offset, cc);
  // \d, \w, \s and \b with Unicode properties cost the JIT code a property look-up at every position;
  // without them (still UTF, so the pattern reads the same) they agree on any ASCII subject.
  pcre2_code* ascii = code ? pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                           kOptions, &error_code, &error_offset, cc)
                           : nullptr;
  pcre2_compile_context_free(cc);
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    return err("regex parse error at offset " + std::to_string(error_offset) + ": " +
               reinterpret_cast<const char*>(message));
  }
  // Without JIT support the interpreter runs the same pattern.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  if (ascii) pcre2_jit_compile(ascii, PCRE2_JIT_COMPLETE);
  auto holder = std::make_unique<Code>();
  holder->code = code;
  holder->ascii = ascii;
  std::uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  holder->pairs = captures + 1;
  return Regex(std::string(pattern), std::move(holder));
}

std::string Regex::escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() * 2);
  for (char ch : literal) {
    const auto u = static_cast<unsigned char>(ch);
    if (u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
      out.push_back(ch);
    } else if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x{%02x}", u);
      out += buf;
    } else {
      out.push_back('\\');
      out.push_back(ch);
    }
  }
  return out;
}

std::optional<RegexMatch> Regex::match_at(std::string_view subject, std::size_t start, Subject& known) const {
  if (start > subject.size()) return std::nullopt;
  // From the start, our own check, which skips ASCII a word at a time where PCRE2's reads every byte and
  // also tells an ASCII subject apart.
  if (known == Subject::Unchecked && start == 0) {
    const Utf8Kind kind = classify_utf8(subject);
    if (kind == Utf8Kind::Invalid) return std::nullopt;
    known = kind == Utf8Kind::Ascii ? Subject::Ascii : Subject::Utf8;
  }
  MatchResources& res = match_resources();
  pcre2_match_data* data = res.data;
  pcre2_match_data* own = nullptr;
  if (!data || m_code->pairs > MatchResources::kPairs) {
    own = pcre2_match_data_create(m_code->pairs, nullptr);
    data = own;
  }
  std::uint32_t options = known == Subject::Unchecked ? 0 : PCRE2_NO_UTF_CHECK;
  if (!g_jit_enabled.load(std::memory_order_relaxed)) options |= PCRE2_NO_JIT;
  // On ASCII the Unicode classes are the ASCII ones, and the code built without them runs faster.
  pcre2_code* code = known == Subject::Ascii && m_code->ascii ? m_code->ascii : m_code->code;
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                             options, data, res.context);
  std::optional<RegexMatch> result;
  // No match, a subject that is not UTF-8 and a matching limit reached all count as no match.
  if (rc >= 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    std::vector<std::size_t> offsets(2 * m_code->pairs, std::string_view::npos);
    const std::uint32_t filled = rc == 0 ? pcre2_get_ovector_count(data) : static_cast<std::uint32_t>(rc);
    for (std::uint32_t i = 0; i < filled && i < m_code->pairs; ++i) {
      if (ov[2 * i] == PCRE2_UNSET) continue;
      offsets[2 * i] = ov[2 * i];
      offsets[2 * i + 1] = ov[2 * i + 1];
    }
    result.emplace(subject, std::move(offsets));
  }
  if (own) pcre2_match_data_free(own);
  return result;
}

bool Regex::is_match(std::string_view subject) const {
  Subject known = Subject::Unchecked;
  return match_at(subject, 0, known).has_value();
}

std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t start) const {
  if (start > subject.size()) return std::nullopt;
  Subject known = Subject::Unchecked;
  return match_at(subject, start, known);
}

std::optional<RegexMatch> Regex::find_in_checked(std::string_view subject, std::size_t start) const {
  if (start > subject.size()) return std::nullopt;
  Subject known = is_ascii(subject) ? Subject::Ascii : Subject::Utf8;
  return match_at(subject, start, known);
}

void Regex::for_each_match(std::string_view subject,
                           const std::function<bool(const RegexMatch&)>& visit) const {
  std::size_t pos = 0;
  std::optional<std::size_t> last_end;
  Subject known = Subject::Unchecked;  // the first call checks the whole subject
  while (pos <= subject.size()) {
    auto m = match_at(subject, pos, known);
    if (!m) break;
    const bool empty = m->start() == m->end();
    if (empty && last_end && m->start() == *last_end) {
      if (m->start() >= subject.size()) break;
      pos = m->start() + char_len_at(subject, m->start());
      continue;
    }
    if (!visit(*m)) break;
    last_end = m->end();
    if (empty) {
      if (m->end() >= subject.size()) break;
      pos = m->end() + char_len_at(subject, m->end());
    } else {
      pos = m->end();
    }
  }
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> out;
  for_each_match(subject, [&](const RegexMatch& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

std::string expand_replacement(std::string_view replacement, const RegexMatch& match) {
  std::string out;
  out.reserve(replacement.size() + 16);
  std::size_t i = 0;
  while (i < replacement.size()) {
    const char ch = replacement[i];
    if (ch != '$' || i + 1 >= replacement.size()) {
      out.push_back(ch);
      ++i;
      continue;
    }
    if (replacement[i + 1] == '$') {
      out.push_back('$');
      i += 2;
      continue;
    }
    std::string_view name;
    std::size_t next = i + 1;
    if (replacement[next] == '{') {
      const auto close = replacement.find('}', next + 1);
      if (close == std::string_view::npos) {
        out.push_back('$');
        ++i;
        continue;
      }
      name = replacement.substr(next + 1, close - next - 1);
      next = close + 1;
    } else {
      std::size_t j = next;
      while (j < replacement.size() && is_name_char(replacement[j])) ++j;
      name = replacement.substr(next, j - next);
      next = j;
    }
    if (name.empty()) {
      out.push_back('$');
      ++i;
      continue;
    }
    bool numeric = true;
    std::size_t index = 0;
    for (char c : name) {
      if (c < '0' || c > '9' || index > 1000) {
        numeric = false;
        break;
      }
      index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    // Named groups are not used by any pattern here; an unknown reference is empty.
    if (numeric) {
      if (auto g = match.group(index)) out += *g;
    }
    i = next;
  }
  return out;
}

std::string Regex::replace(std::string_view subject, std::size_t limit,
                           const std::function<std::string(const RegexMatch&)>& replace) const {
  std::string out;
  std::size_t copied = 0;
  std::size_t done = 0;
  for_each_match(subject, [&](const RegexMatch& m) {
    out.append(subject.substr(copied, m.start() - copied));
    out += replace(m);
    copied = m.end();
    return ++done < limit;
  });
  if (done == 0) return std::string(subject);
  out.append(subject.substr(copied));
  return out;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  return replace(subject, std::string::npos,
                 [&](const RegexMatch& m) { return expand_replacement(replacement, m); });
}

std::string Regex::replace_first(std::string_view subject, std::string_view replacement) const {
  return replace(subject, 1, [&](const RegexMatch& m) { return expand_replacement(replacement, m); });
}

std::string Regex::replace_all_with(std::string_view subject,
                                    const std::function<std::string(const RegexMatch&)>& replace_fn) const {
  return replace(subject, std::string::npos, replace_fn);
}

std::string Regex::replace_first_with(std::string_view subject,
                                      const std::function<std::string(const RegexMatch&)>& replace_fn) const {
  return replace(subject, 1, replace_fn);
}

void set_regex_jit_enabled(bool enabled) {
  g_jit_enabled.store(enabled, std::memory_order_relaxed);
}

}  // namespace tressival::support
