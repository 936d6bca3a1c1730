// Compiles patterns with PCRE2 and runs searches and replacements over UTF-8 text. A search first
// settles what is known of its subject, from the caller's grams or by a check, and match_at then
// picks one of two compiled forms and runs it by JIT or interpreter. With grams and anchors, a
// search tries only windows where a match can start. Listing and replacing both go through
// each_match, which holds the rules for empty matches. Match memory is kept per thread, while one
// atomic JIT switch serves the threads together. The code unit width must be defined before
// pcre2.h is included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "support/regex.hpp"

#include <pcre2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cstdio>

#include "support/pattern_gate.hpp"
#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace tressival::support {
namespace {

// Read once in each match_at, so a change also reaches a search already under way at its next
// attempt. No other data depends on it, hence the relaxed order.
std::atomic<bool> g_jit_enabled{true};

// Per thread: the match context with a JIT stack big enough for long sentence patterns, and match data.
struct MatchResources {
  // Counts the whole match too: a pattern with 31 groups still fits, one with 32 needs 33 pairs
  // and gets its own block in match_at.
  static constexpr std::uint32_t kPairs = 32;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* data = nullptr;

  MatchResources() {
    context = pcre2_match_context_create(nullptr);
    jit_stack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
    // With a null callback PCRE2 takes the last argument as the stack itself. The context merely
    // points to it, so both have to live equally long.
    if (context && jit_stack) pcre2_jit_stack_assign(context, nullptr, jit_stack);
    data = pcre2_match_data_create(kPairs, nullptr);
  }
  // The PCRE2 free functions accept null, so a creation that failed needs no special case here.
  ~MatchResources() {
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
  MatchResources(const MatchResources&) = delete;
  MatchResources& operator=(const MatchResources&) = delete;
};

// Built at a thread's first match and freed when the thread ends. The next match on the thread
// overwrites the match data, so results must be copied out before returning.
MatchResources& match_resources() {
  thread_local MatchResources resources;
  return resources;
}

std::size_t char_len_at(std::string_view s, std::size_t pos) {
  std::size_t next = pos;
  decode_utf8_at(s, next);
  return next - pos;
}

// No value means the pattern gives no such literals, which callers must be able to tell from a
// list.
std::optional<std::vector<GateLiteral>> gate_literals_of(std::string_view pattern) {
  auto literals = required_literals(pattern);
  if (!literals) return std::nullopt;
  std::vector<GateLiteral> out;
  for (auto& l : fewest_literals(*literals)) out.emplace_back(std::move(l));
  return out;
}

// Plain ranges keep the locale out of it, and bytes of non-ASCII characters are never name
// characters.
bool is_name_char(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

}  // namespace

// Owns both compiled forms. The ASCII one may be null, and match_at then runs the full one on
// ASCII subjects as well.
struct Regex::Code {
  pcre2_code* code = nullptr;
  pcre2_code* ascii = nullptr;  // the same pattern without Unicode classes, for ASCII subjects
  bool jit = false;             // whether the JIT compiled each of them
  bool ascii_jit = false;
  std::uint32_t pairs = 1;
  ~Code() {
    pcre2_code_free(code);
    pcre2_code_free(ascii);
  }
};

// The match keeps a view of the subject, so the subject's text must outlive it. The offsets
// themselves are copied.
RegexMatch::RegexMatch(std::string_view subject, std::span<const std::size_t> offsets)
    : m_subject(subject), m_count(offsets.size()) {
  // 16 offsets are 8 pairs: the whole match and 7 groups. Up to there m_more stays empty, which is
  // how offsets() knows to read the inline array.
  if (offsets.size() <= kInlineOffsets) {
    std::copy(offsets.begin(), offsets.end(), m_inline.begin());
  } else {
    m_more.assign(offsets.begin(), offsets.end());
  }
}

// Group 0 is the whole match. For (a)|(b) on "b", group 1 is none and group 2 is "b"; a group that
// matched nothing but took part gives an empty view instead.
std::optional<std::string_view> RegexMatch::group(std::size_t i) const {
  if (i >= group_count() || offsets()[2 * i] == std::string_view::npos) return std::nullopt;
  return m_subject.substr(offsets()[2 * i], offsets()[2 * i + 1] - offsets()[2 * i]);
}

// The literals and anchors are read from m_pattern, not from the parameter, which has been moved
// from by then. This relies on m_pattern being declared first.
Regex::Regex(std::string pattern, std::unique_ptr<Code> code)
    : m_pattern(std::move(pattern)),
      m_code(std::move(code)),
      m_literals(gate_literals_of(m_pattern)),
      m_anchors(support::match_anchors(m_pattern)) {}
// Defaulted here, where Code is a complete type, because the unique_ptr needs that to delete it.
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

Result<Regex> Regex::compile(std::string_view pattern) {
  pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
  // Set explicitly, since the library's default newline is chosen when PCRE2 is built and would
  // change what "." and (?m)$ match.
  pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  // The offset limit lets a search stop where its matches can no longer start (see MatchStarts).
  constexpr std::uint32_t kOptions =
      PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX | PCRE2_USE_OFFSET_LIMIT;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   kOptions | PCRE2_UCP, &error_code, &error_offset, cc);
  // \d, \w, \s and \b with Unicode properties cost the JIT code a property look-up at every position;
  // without them (still UTF, so the pattern reads the same) they agree on any ASCII subject.
  pcre2_code* ascii = code ? pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                           kOptions, &error_code, &error_offset, cc)
                           : nullptr;
  pcre2_compile_context_free(cc);
  // The second compile runs only after the first succeeded, so the error code and offset here are
  // those of the first.
  if (!code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(error_code, message, sizeof message);
    return err("regex parse error at offset " + std::to_string(error_offset) + ": " +
               reinterpret_cast<const char*>(message));
  }
  // Without JIT support the interpreter runs the same pattern.
  auto holder = std::make_unique<Code>();
  holder->code = code;
  holder->ascii = ascii;
  // Remembered because pcre2_jit_match returns an error on code the JIT has not compiled, and
  // match_at would take that for no match.
  holder->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  holder->ascii_jit = ascii && pcre2_jit_compile(ascii, PCRE2_JIT_COMPLETE) == 0;
  std::uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  // One more than the groups, for the whole match: (a)(b) needs 3 pairs.
  holder->pairs = captures + 1;
  return Regex(std::string(pattern), std::move(holder));
}

// Turns "a.b" followed by a line feed into a\.b\x{0a}. Each byte is handled by itself, with no
// UTF-8 decoding.
std::string Regex::escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size() * 2);
  for (char ch : literal) {
    const auto u = static_cast<unsigned char>(ch);
    // A backslash would give letters and digits a meaning, as in \d or \1, so they go in bare.
    // Bytes from 0x80 up belong to longer characters and must stay together.
    if (u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) {
      out.push_back(ch);
    } else if (u < 0x20 || u == 0x7F) {
      char buf[8];
      // At most six characters and the terminator, as the value is below 0x80, so the buffer of 8
      // is enough.
      std::snprintf(buf, sizeof buf, "\\x{%02x}", u);
      out += buf;
    } else {
      out.push_back('\\');
      out.push_back(ch);
    }
  }
  return out;
}

// The one place where PCRE2 is run. `known` is read and updated: a caller that passes the same
// variable again has the subject checked once, not at each call.
std::optional<RegexMatch> Regex::match_at(std::string_view subject, std::size_t start, Subject& known,
                                          std::size_t limit) const {
  if (start > subject.size()) return std::nullopt;
  // From the start, our own check, which skips ASCII a word at a time where PCRE2's reads every byte and
  // also tells an ASCII subject apart.
  if (known == Subject::Unchecked && start == 0) {
    const Utf8Kind kind = classify_utf8(subject);
    // `known` stays Unchecked here, and the caller sees only that there is no match.
    if (kind == Utf8Kind::Invalid) return std::nullopt;
    known = kind == Utf8Kind::Ascii ? Subject::Ascii : Subject::Utf8;
  }
  MatchResources& res = match_resources();
  pcre2_match_data* data = res.data;
  pcre2_match_data* own = nullptr;
  // The shared block is too small for this pattern, or could not be created, so one is made for
  // this call alone.
  if (!data || m_code->pairs > MatchResources::kPairs) {
    own = pcre2_match_data_create(m_code->pairs, nullptr);
    data = own;
  }
  const bool jit = g_jit_enabled.load(std::memory_order_relaxed);
  // On ASCII the Unicode classes are the ASCII ones, and the code built without them runs faster.
  const bool ascii = known == Subject::Ascii && m_code->ascii;
  pcre2_code* code = ascii ? m_code->ascii : m_code->code;
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  // The context is reused by later matches on this thread, so the limit is set each time, also to
  // none; otherwise the limit of an earlier search would still hold.
  pcre2_set_offset_limit(res.context, limit == std::string_view::npos ? PCRE2_UNSET : limit);
  int rc;
  if (jit && known != Subject::Unchecked && (ascii ? m_code->ascii_jit : m_code->jit)) {
    // The subject is known to be UTF-8, so the JIT code is entered without pcre2_match's checks.
    rc = pcre2_jit_match(code, text, subject.size(), start, 0, data, res.context);
  } else {
    // With start above 0 and nothing known, PCRE2 does the UTF-8 check itself.
    std::uint32_t options = known == Subject::Unchecked ? 0 : PCRE2_NO_UTF_CHECK;
    // pcre2_match would otherwise use the JIT code by itself wherever there is some.
    if (!jit) options |= PCRE2_NO_JIT;
    rc = pcre2_match(code, text, subject.size(), start, options, data, res.context);
  }
  std::optional<RegexMatch> result;
  // No match, a subject that is not UTF-8 and a matching limit reached all count as no match.
  if (rc >= 0) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    // rc is one more than the highest group that took part: (a)|(b) on "a" gives 2 although there
    // are 3 pairs. Zero means that the block had too few pairs, and then all it holds are filled.
    const std::uint32_t filled = rc == 0 ? pcre2_get_ovector_count(data) : static_cast<std::uint32_t>(rc);
    const auto fill = [&](std::span<std::size_t> offsets) {
      // Groups past the filled pairs are not visited by the loop and keep this npos.
      std::fill(offsets.begin(), offsets.end(), std::string_view::npos);
      for (std::uint32_t i = 0; i < filled && i < m_code->pairs; ++i) {
        // A group below the highest one can still be unset, such as group 1 of (a)|(b) on "b".
        if (ov[2 * i] == PCRE2_UNSET) continue;
        offsets[2 * i] = ov[2 * i];
        offsets[2 * i + 1] = ov[2 * i + 1];
      }
      result.emplace(subject, offsets);
    };
    // The same limit as for the shared block: small patterns collect their offsets on the stack,
    // without an allocation.
    if (m_code->pairs <= MatchResources::kPairs) {
      std::array<std::size_t, 2 * MatchResources::kPairs> offsets;
      fill(std::span(offsets).first(2 * m_code->pairs));
    } else {
      std::vector<std::size_t> offsets(2 * m_code->pairs);
      fill(offsets);
    }
  }
  // Only after the offsets were copied, since ov points into this block. The thread's shared block
  // is kept.
  if (own) pcre2_match_data_free(own);
  return result;
}

bool Regex::is_match(std::string_view subject) const {
  Subject known = Subject::Unchecked;
  return match_at(subject, 0, known).has_value();
}

namespace {

// What the grams tell of the subject: none when it is not UTF-8, so nothing matches.
template <class Subject>
std::optional<Subject> known_from(std::string_view subject, const TextGrams*& grams) {
  assert(!grams || grams->lower().size() == subject.size());
  // The pointer is a reference to the caller's, so the caller too goes on as if no grams had been
  // given.
  if (grams && grams->lower().size() != subject.size()) grams = nullptr;  // not this subject's
  if (!grams) return Subject::Unchecked;
  switch (grams->utf8_kind()) {
    case Utf8Kind::Invalid:
      return std::nullopt;
    case Utf8Kind::Ascii:
      return Subject::Ascii;
    case Utf8Kind::Utf8:
      break;
  }
  return Subject::Utf8;
}

}  // namespace

// With grams and anchors the search goes window by window; without either, a single match_at scans
// from `start` to the end.
std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t start,
                                      const TextGrams* grams) const {
  if (start > subject.size()) return std::nullopt;
  auto known = known_from<Subject>(subject, grams);
  if (!known) return std::nullopt;
  // PCRE2 finds nothing from inside a character; its JIT code, which skips the checks, must not start there.
  if (grams && start < subject.size() && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80)
    return std::nullopt;
  if (!grams || !m_anchors) return match_at(subject, start, *known);
  MatchStarts starts(*m_anchors, *grams);
  return find(subject, start, starts);
}

// Returns none when the grams do not fit the subject's length, since without them there are no
// windows to go by.
std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t start,
                                      MatchStarts& starts) const {
  assert(m_anchors && starts.anchors().data() == m_anchors->data());
  const TextGrams* grams = &starts.grams();
  auto known = known_from<Subject>(subject, grams);
  if (!known || !grams || start > subject.size()) return std::nullopt;
  if (start < subject.size() && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80)
    return std::nullopt;
  while (start <= subject.size()) {
    const auto window = starts.next_window(start);
    if (!window) break;
    // A window from 10 to 14 lets a match start at 10 up to 14, though it may end later. If none
    // does, the next window is asked for from 15.
    if (auto m = match_at(subject, window->start, *known, window->last)) return m;
    if (window->last == std::string_view::npos) break;
    start = window->last + 1;
  }
  return std::nullopt;
}

// The caller's range takes the place of the windows, so the anchors are not consulted. Only the
// start is bound by `last`; the match may run past it.
std::optional<RegexMatch> Regex::find_starting_by(std::string_view subject, std::size_t from,
                                                  std::size_t last, const TextGrams* grams) const {
  if (from > subject.size() || last < from) return std::nullopt;
  auto known = known_from<Subject>(subject, grams);
  if (!known) return std::nullopt;
  if (grams && from < subject.size() && (static_cast<unsigned char>(subject[from]) & 0xC0) == 0x80)
    return std::nullopt;
  return match_at(subject, from, *known, last);
}

// Without a std::function, whose captures would be allocated on each search.
template <class Visit>
void Regex::each_match(std::string_view subject, const TextGrams* grams, const Visit& visit) const {
  auto known = known_from<Subject>(subject, grams);  // without grams the first call checks the whole subject
  if (!known) return;
  std::optional<MatchStarts> starts;
  if (grams && m_anchors) starts.emplace(*m_anchors, *grams);
  std::size_t pos = 0;
  // End of the last match visited, with no value before the first, so an empty match at 0 is not
  // skipped.
  std::optional<std::size_t> last_end;
  // The end itself is included, as an empty match can stand there.
  while (pos <= subject.size()) {
    // Every match holds an anchor, so none is empty and none is skipped below for being empty.
    std::size_t limit = std::string_view::npos;
    if (starts) {
      const auto window = starts->next_window(pos);
      if (!window) break;
      pos = window->start;
      limit = window->last;
    }
    auto m = match_at(subject, pos, *known, limit);
    if (!m) {
      if (limit == std::string_view::npos) break;
      pos = limit + 1;  // past the anchor that opened the window, an ASCII byte
      continue;
    }
    const bool empty = m->start() == m->end();
    // For a* on "aab" the first match is 0 to 2, the empty one at 2 touches it and is skipped, and
    // the empty one at 3 is visited.
    if (empty && last_end && m->start() == *last_end) {
      if (m->start() >= subject.size()) break;
      pos = m->start() + char_len_at(subject, m->start());
      continue;
    }
    if (!visit(*m)) break;
    last_end = m->end();
    if (empty) {
      if (m->end() >= subject.size()) break;
      // Searching again from the same place would find the same empty match forever. The step is a
      // whole character, because PCRE2 is told to skip its UTF-8 check and must not start inside
      // one.
      pos = m->end() + char_len_at(subject, m->end());
    } else {
      pos = m->end();
    }
  }
}

void Regex::for_each_match(std::string_view subject, const std::function<bool(const RegexMatch&)>& visit,
                           const TextGrams* grams) const {
  each_match(subject, grams, visit);
}

// The matches returned still view the subject's text, so it has to outlive them.
std::vector<RegexMatch> Regex::find_all(std::string_view subject, const TextGrams* grams) const {
  std::vector<RegexMatch> out;
  each_match(subject, grams, [&](const RegexMatch& m) {
    out.push_back(m);
    return true;
  });
  return out;
}

namespace {

// Reads the text left to right. "${1}x" gives group 1 and an x, while "$1x" refers to a group
// named "1x" and gives nothing.
void append_replacement(std::string& out, std::string_view replacement, const RegexMatch& match) {
  std::size_t i = 0;
  while (i < replacement.size()) {
    const char ch = replacement[i];
    // A dollar sign at the very end has nothing to refer to and stays as it is.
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
      // Without a closing brace the dollar sign is kept and the rest is read as ordinary text.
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
    // Covers "$-" and "${}": only the dollar sign is consumed, and what follows is copied by the
    // next rounds.
    if (name.empty()) {
      out.push_back('$');
      ++i;
      continue;
    }
    bool numeric = true;
    std::size_t index = 0;
    for (char c : name) {
      // The bound stops a long run of digits before the index can overflow: it never gets past
      // 10009.
      if (c < '0' || c > '9' || index > 1000) {
        numeric = false;
        break;
      }
      index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    // Named groups are not used by any pattern here; an unknown reference is empty.
    if (numeric) {
      // "$0" gives the whole match. group() returns none for an index beyond the pattern's groups.
      if (auto g = match.group(index)) out += *g;
    }
    // Also reached for an unknown reference, which thus disappears from the result.
    i = next;
  }
}

}  // namespace

std::string expand_replacement(std::string_view replacement, const RegexMatch& match) {
  std::string out;
  out.reserve(replacement.size() + 16);
  append_replacement(out, replacement, match);
  return out;
}

// Builds the result from the stretches between matches, copied unchanged, and what `append` writes
// for each match. Stops after `limit` matches.
template <class Append>
std::string Regex::replace(std::string_view subject, std::size_t limit, const TextGrams* grams,
                           const Append& append, std::vector<TextEdit>* edits) const {
  std::string out;
  // Where the subject has been dealt with up to: the end of the last match replaced.
  std::size_t copied = 0;
  std::size_t done = 0;
  each_match(subject, grams, [&](const RegexMatch& m) {
    if (done == 0)
      out.reserve(subject.size() + 16);  // replacements are mostly no longer than what they replace
    out.append(subject.substr(copied, m.start() - copied));
    const std::size_t at = out.size();
    append(out, m);
    // The view of the new text is good only for this call, since the next append may move the
    // buffer. The position given is one in the subject, not in the result.
    if (edits) record_edit(*edits, m.start(), m.str(), std::string_view(out).substr(at));
    copied = m.end();
    // With a limit of 1 the first match makes this 1 < 1, which ends the search.
    return ++done < limit;
  });
  if (done == 0) return std::string(subject);
  // The tail after the last match, or after the last one the limit allowed.
  out.append(subject.substr(copied));
  return out;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement,
                               const TextGrams* grams) const {
  // npos is the largest size_t, so in effect there is no limit.
  return replace(subject, std::string::npos, grams,
                 [&](std::string& out, const RegexMatch& m) { append_replacement(out, replacement, m); });
}

std::string Regex::replace_first(std::string_view subject, std::string_view replacement,
                                 const TextGrams* grams) const {
  return replace(subject, 1, grams,
                 [&](std::string& out, const RegexMatch& m) { append_replacement(out, replacement, m); });
}

// The text from replace_fn goes in as it is: a "$1" in it is not expanded.
std::string Regex::replace_all_with(std::string_view subject,
                                    const std::function<std::string(const RegexMatch&)>& replace_fn,
                                    const TextGrams* grams) const {
  return replace(subject, std::string::npos, grams,
                 [&](std::string& out, const RegexMatch& m) { out += replace_fn(m); });
}

std::string Regex::replace_first_with(std::string_view subject,
                                      const std::function<std::string(const RegexMatch&)>& replace_fn,
                                      const TextGrams* grams) const {
  return replace(subject, 1, grams, [&](std::string& out, const RegexMatch& m) { out += replace_fn(m); });
}

Rewrite Regex::rewrite_all(std::string_view subject, std::string_view replacement,
                           const TextGrams* grams) const {
  Rewrite out;
  out.text = replace(
      subject, std::string::npos, grams,
      [&](std::string& text, const RegexMatch& m) { append_replacement(text, replacement, m); }, &out.edits);
  return out;
}

Rewrite Regex::rewrite_all_with(std::string_view subject,
                                const std::function<std::string(const RegexMatch&)>& replace_fn,
                                const TextGrams* grams) const {
  Rewrite out;
  out.text = replace(
      subject, std::string::npos, grams,
      [&](std::string& text, const RegexMatch& m) { text += replace_fn(m); }, &out.edits);
  return out;
}

// Patterns are JIT-compiled whatever the setting. It decides only which code match_at runs, so it
// also applies to patterns compiled earlier.
void set_regex_jit_enabled(bool enabled) {
  g_jit_enabled.store(enabled, std::memory_order_relaxed);
}

}  // namespace tressival::support
