#include "support/pattern_gate.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include "support/regex.hpp"

namespace tressival::support {
namespace {

#if defined(__x86_64__)
// The AVX2 paths where the processor has them. TRESSIVAL_NO_AVX2=1 takes the paths of a processor
// without, so that a machine with AVX2 tests those too.
bool use_avx2() {
  static const bool yes = [] {
    const char* off = std::getenv("TRESSIVAL_NO_AVX2");
    return __builtin_cpu_supports("avx2") && !(off && std::string_view(off) == "1");
  }();
  return yes;
}
#endif

// A window's mark: the top bits of a multiplicative hash, one of the 8192 marks of TextGrams.
constexpr std::uint32_t kGramFactor = 0x9e3779b1U;
constexpr int kGramBits = 13;

std::uint32_t gram_bit(std::uint32_t gram) {
  return (gram * kGramFactor) >> (32 - kGramBits);
}

// Four bytes, the first the lowest: on a little-endian machine one load.
std::uint32_t gram_at(std::string_view s, std::size_t i) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t gram;
    std::memcpy(&gram, s.data() + i, 4);
    return gram;
  }
  const auto byte = [&](std::size_t k) { return std::uint32_t{static_cast<unsigned char>(s[i + k])}; };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// Where `literal` (two bytes or more) first stands in `text` among the places base + i for the bits i of
// `mask`, each a place where the literal's first and last bytes stand.
std::size_t first_of_places(std::string_view text, std::string_view literal, std::size_t base,
                            std::uint32_t mask) {
  for (; mask != 0; mask &= mask - 1) {
    const std::size_t k = base + static_cast<std::size_t>(std::countr_zero(mask));
    if (std::memcmp(text.data() + k + 1, literal.data() + 1, literal.size() - 2) == 0) return k;
  }
  return std::string_view::npos;
}

// The same, for the places [at, end), one by one.
std::size_t first_of_range(std::string_view text, std::string_view literal, std::size_t at, std::size_t end) {
  const std::size_t n = literal.size();
  for (; at < end; ++at)
    if (text[at] == literal[0] && text[at + n - 1] == literal[n - 1] &&
        std::memcmp(text.data() + at + 1, literal.data() + 1, n - 2) == 0)
      return at;
  return std::string_view::npos;
}

// std::string::find stops at every byte that matches the literal's first and compares from there, and the
// common letters stock phrases start with stand every few bytes: here a block of places is ruled out at
// once by the first and last byte of the literal. The last block overlaps the one before instead of
// leaving a tail.
#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t find_in_blocks_avx2(std::string_view text,
                                                                std::string_view literal, std::size_t at,
                                                                std::size_t end) {
  constexpr std::size_t kBlock = 32;
  const __m256i first = _mm256_set1_epi8(literal[0]);
  const __m256i last = _mm256_set1_epi8(literal[literal.size() - 1]);
  const auto places = [&](std::size_t base) __attribute__((target("avx2"))) {
    const char* p = text.data() + base;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + literal.size() - 1));
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
  };
  // Two blocks a turn: most places hold nothing, and one test of both halves costs less than two.
  for (; at + 2 * kBlock <= end; at += 2 * kBlock) {
    const std::uint32_t low = places(at), high = places(at + kBlock);
    if ((low | high) == 0) continue;
    if (const std::size_t k = first_of_places(text, literal, at, low); k != std::string_view::npos) return k;
    if (const std::size_t k = first_of_places(text, literal, at + kBlock, high); k != std::string_view::npos)
      return k;
  }
  for (; at + kBlock <= end; at += kBlock)
    if (const std::size_t k = first_of_places(text, literal, at, places(at)); k != std::string_view::npos)
      return k;
  if (at < end && end >= kBlock) {
    const std::size_t base = end - kBlock;
    return first_of_places(text, literal, base, places(base) & (~std::uint32_t{0} << (at - base)));
  }
  return first_of_range(text, literal, at, end);
}
#endif

std::size_t find_in_blocks(std::string_view text, std::string_view literal, std::size_t at, std::size_t end) {
#if defined(__SSE2__)
  constexpr std::size_t kBlock = 16;
  const __m128i first = _mm_set1_epi8(literal[0]);
  const __m128i last = _mm_set1_epi8(literal[literal.size() - 1]);
  const auto places = [&](std::size_t base) {
    const char* p = text.data() + base;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + literal.size() - 1));
    return static_cast<std::uint32_t>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
  };
  for (; at + kBlock <= end; at += kBlock)
    if (const std::size_t k = first_of_places(text, literal, at, places(at)); k != std::string_view::npos)
      return k;
  if (at < end && end >= kBlock) {
    const std::size_t base = end - kBlock;
    return first_of_places(text, literal, base, places(base) & (~std::uint32_t{0} << (at - base)));
  }
#endif
  return first_of_range(text, literal, at, end);
}

// Where `literal` first stands in `text` from `from` on. Kept out of line: the gate's windows rule most
// literals out, and that test should not pay for this one's registers.
[[gnu::noinline]] std::size_t find_literal(std::string_view text, std::string_view literal,
                                           std::size_t from) {
  const std::size_t n = literal.size();
  if (n < 2 || text.size() < n || from > text.size() - n) return text.find(literal, from);
  const std::size_t end = text.size() - n + 1;  // one past the last place the literal can start
#if defined(__x86_64__)
  if (use_avx2()) return find_in_blocks_avx2(text, literal, from, end);
#endif
  return find_in_blocks(text, literal, from, end);
}

#if defined(__x86_64__)
// The windows that start in [from, to) of `lower`, eight a turn: their bytes spread from one load by a
// shuffle and hashed as gram_bit does, with vector multiplies; only the marks are stored one by one. Where
// the last turn ends; the rest is left for the plain loop.
__attribute__((target("avx2"))) std::size_t add_windows_avx2(std::string_view lower, std::size_t from,
                                                             std::size_t to, std::uint8_t* seen) {
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6,  //
                                          4, 5, 6, 7, 5, 6, 7, 8, 6, 7, 8, 9, 7, 8, 9, 10);
  const __m256i factor = _mm256_set1_epi32(static_cast<int>(kGramFactor));
  std::size_t k = from;
  // A turn reads sixteen bytes, of which its windows use eleven.
  for (; k + 8 <= to && k + 16 <= lower.size(); k += 8) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower.data() + k));
    const __m256i grams = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(bytes), spread);
    alignas(32) std::uint32_t bits[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bits),
                       _mm256_srli_epi32(_mm256_mullo_epi32(grams, factor), 32 - kGramBits));
    for (const std::uint32_t bit : bits) seen[bit] = 1;
  }
  return k;
}
#endif

void lower_into(std::string_view text, char* out) {
  // Without a branch per byte, so that the compiler lowercases many bytes at a time.
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t k = 0; k < text.size(); ++k)
    out[k] = static_cast<char>(in[k] + (static_cast<unsigned char>(in[k] - 'A') < 26 ? 'a' - 'A' : 0));
}

// The length of the longest common start, eight bytes at a time from `i`.
std::size_t common_prefix_from(std::string_view a, std::string_view b, std::size_t i) {
  const std::size_t n = std::min(a.size(), b.size());
  for (; std::endian::native == std::endian::little && i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The length of the longest common end, eight bytes at a time from `i` bytes before the ends.
std::size_t common_suffix_from(std::string_view a, std::string_view b, std::size_t i) {
  const std::size_t n = std::min(a.size(), b.size());
  for (; std::endian::native == std::endian::little && i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + a.size() - i - 8, 8);
    std::memcpy(&y, b.data() + b.size() - i - 8, 8);
    if (x != y) return i + static_cast<std::size_t>(std::countl_zero(x ^ y)) / 8;
  }
  while (i < n && a[a.size() - i - 1] == b[b.size() - i - 1]) ++i;
  return i;
}

// Each pass that changes a text has the kept grams compare the text with the one before: 32 bytes at a
// time where the processor can.
#if defined(__x86_64__)
__attribute__((target("avx2"))) std::size_t equal_blocks_avx2(const char* a, const char* b, std::size_t n,
                                                              bool from_end) {
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const std::size_t at = from_end ? n - i - 32 : i;
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + at));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at));
    if (static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y))) != 0xFFFFFFFFU) break;
  }
  return i;
}
#endif

// The length of the longest common start.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (use_avx2()) i = equal_blocks_avx2(a.data(), b.data(), std::min(a.size(), b.size()), false);
#endif
  return common_prefix_from(a, b, i);
}

// The length of the longest common end.
std::size_t common_suffix(std::string_view a, std::string_view b) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (use_avx2()) {
    const std::size_t n = std::min(a.size(), b.size());
    i = equal_blocks_avx2(a.data() + a.size() - n, b.data() + b.size() - n, n, true);
  }
#endif
  return common_suffix_from(a, b, i);
}

}  // namespace

TextGrams::TextGrams(std::string_view text) {
  rebuild(text);
}

void TextGrams::rebuild(std::string_view text) {
  m_lower.resize(text.size());
  lower_into(text, m_lower.data());
  m_removed = 0;
  m_seen.fill(0);
  find_ascii_folds();
  m_kind = classify_utf8(m_lower);
  if (m_lower.size() >= 4) add_windows(0, m_lower.size() - 3);
}

void TextGrams::apply(std::string_view text, std::span<const TextEdit> edits) {
  // The lowercased copy's bytes are moved from the last edit back, where the places still stand.
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) m_lower.replace(e->at, e->removed, e->inserted, '\0');
  assert(m_lower.size() == text.size());
  const std::size_t n = m_lower.size();
  bool ascii_inserted = true;
  std::size_t added = 0, dropped = 0;  // by the edits before the one at hand
  for (const TextEdit& e : edits) {
    const std::size_t at = e.at - dropped + added;  // where the edit stands in `text`
    const std::string_view inserted = text.substr(at, e.inserted);
    lower_into(inserted, m_lower.data() + at);
    m_removed += e.removed;
    if (ascii_inserted && !is_ascii(inserted)) ascii_inserted = false;
    added += e.inserted;
    dropped += e.removed;
  }
  // With every byte in place, the windows and the characters that hold a new byte or span a seam.
  added = dropped = 0;
  for (const TextEdit& e : edits) {
    const std::size_t at = e.at - dropped + added;
    if (!m_has_ascii_folds) m_has_ascii_folds = seam_has_ascii_fold(at, e.inserted);
    if (n >= 4) add_windows(at >= 3 ? at - 3 : 0, std::min(at + e.inserted, n - 3));
    added += e.inserted;
    dropped += e.removed;
  }
  if (m_has_ascii_folds) find_ascii_folds();
  if (m_kind != Utf8Kind::Ascii || !ascii_inserted) m_kind = classify_utf8(m_lower);
}

bool TextGrams::seam_has_ascii_fold(std::size_t at, std::size_t inserted) const {
  const std::size_t from = at >= 2 ? at - 2 : 0;
  const std::string_view seam = std::string_view(m_lower).substr(from, at + inserted + 2 - from);
  return seam.find("\xC5\xBF") != std::string_view::npos ||
         seam.find("\xE2\x84\xAA") != std::string_view::npos;
}

void TextGrams::find_ascii_folds() {
  m_has_ascii_folds =
      m_lower.find("\xC5\xBF") != std::string::npos || m_lower.find("\xE2\x84\xAA") != std::string::npos;
}

void TextGrams::add_windows(std::size_t from, std::size_t to) {
  std::size_t k = from;
#if defined(__x86_64__)
  if (use_avx2() && std::endian::native == std::endian::little)
    k = add_windows_avx2(m_lower, from, to, m_seen.data());
#endif
  for (; k < to; ++k) m_seen[gram_bit(gram_at(m_lower, k))] = 1;
}

bool TextGrams::has_gram(std::uint32_t gram) const {
  return m_seen[gram_bit(gram)] != 0;
}

std::size_t TextGrams::find_lower(std::string_view literal, std::size_t from) const {
  // Three windows of the literal rule most texts out at a glance; the common words of stock phrases
  // ("this", "rare", "here") often pass them apart, so the lowercased copy is searched for the whole
  // literal before the pattern runs for nothing.
  if (literal.size() >= 4) {
    const std::size_t last = literal.size() - 4;
    if (!has_gram(gram_at(literal, 0)) || !has_gram(gram_at(literal, last)) ||
        !has_gram(gram_at(literal, last / 2)))
      return std::string::npos;
  }
  return find_literal(m_lower, literal, from);
}

bool TextGrams::may_contain(std::string_view literal) const {
  return m_has_ascii_folds || find_lower(literal, 0) != std::string::npos;
}

bool TextGrams::may_contain(const GateLiteral& literal) const {
  if (m_has_ascii_folds) return true;
  // The same windows find_lower tests first.
  if (literal.m_text.size() >= 4 &&
      (!m_seen[literal.m_marks[0]] || !m_seen[literal.m_marks[1]] || !m_seen[literal.m_marks[2]]))
    return false;
  return find_literal(m_lower, literal.m_text, 0) != std::string::npos;
}

bool TextGrams::may_contain_any(std::span<const GateLiteral> literals) const {
  for (const auto& l : literals)
    if (may_contain(l)) return true;
  return false;
}

GateLiteral::GateLiteral(std::string literal) : m_text(std::move(literal)) {
  if (m_text.size() < 4) return;
  const std::size_t last = m_text.size() - 4;
  m_marks = {static_cast<std::uint16_t>(gram_bit(gram_at(m_text, 0))),
             static_cast<std::uint16_t>(gram_bit(gram_at(m_text, last / 2))),
             static_cast<std::uint16_t>(gram_bit(gram_at(m_text, last)))};
}

MatchStarts::MatchStarts(std::span<const MatchAnchor> anchors, const TextGrams& grams)
    : m_anchors(anchors),
      m_grams(grams),
      m_usable(!grams.has_ascii_folds() && anchors.size() <= kMostAnchors) {}

std::size_t MatchStarts::earliest_start(const MatchAnchor& anchor, std::string_view lower, std::size_t at) {
  // Within the anchor's reach, and over bytes it lets stand before it. A search that asks from further on
  // starts there instead, so the bytes are read once for each place of the anchor, not at every question.
  std::size_t start = anchor.reach && *anchor.reach < at ? at - *anchor.reach : 0;
  if (anchor.before) {
    std::size_t k = at;
    while (k > start && anchor.before->test(static_cast<unsigned char>(lower[k - 1]))) --k;
    start = k;
  }
  return start;
}

std::optional<StartWindow> MatchStarts::next_window(std::size_t pos) {
  if (!m_usable) return StartWindow{pos, std::string_view::npos};
  if (pos < m_asked) m_looked = false;
  const std::string_view lower = m_grams.lower();
  std::optional<StartWindow> first;
  for (std::size_t i = 0; i < m_anchors.size(); ++i) {
    const MatchAnchor& anchor = m_anchors[i];
    std::size_t& next = m_next[i];
    if (!m_looked || (next != std::string_view::npos && next < pos)) {
      next = m_grams.find_lower(anchor.literal, pos);
      if (next != std::string_view::npos) m_earliest[i] = earliest_start(anchor, lower, next);
    }
    if (next == std::string_view::npos) continue;
    const std::size_t start = std::max(pos, m_earliest[i]);
    if (!first || start < first->start || (start == first->start && next < first->last))
      first = StartWindow{start, next};
  }
  m_looked = true;
  m_asked = pos;
  // A search starts on a character.
  if (first)
    while (first->start > pos && (static_cast<unsigned char>(lower[first->start]) & 0xC0) == 0x80)
      --first->start;
  return first;
}

std::size_t find_text(std::string_view text, std::string_view literal, std::size_t from) {
  return find_literal(text, literal, from);
}

namespace {

// The grams last built on this thread, and their text.
struct KeptGrams {
  std::string text;
  std::shared_ptr<TextGrams> grams;
};

KeptGrams& kept_grams() {
  thread_local KeptGrams kept;
  return kept;
}

// Until as many bytes have gone as the text holds: past that the stale windows would pass too many
// literals on to the search of the lowercased copy.
bool stale_windows_allow(const TextGrams& grams, std::size_t removed, std::size_t text_size) {
  return grams.removed_since_built() + removed <= text_size;
}

// The kept grams, to be changed in place: copied first while a gate still holds the text before's.
TextGrams& owned(std::shared_ptr<TextGrams>& grams) {
  if (grams.use_count() > 1) grams = std::make_shared<TextGrams>(*grams);
  return *grams;
}

// The kept grams rebuilt for `text`: in their own storage unless a gate still holds them.
void rebuild_kept(KeptGrams& kept, std::string_view text) {
  if (kept.grams && kept.grams.use_count() == 1) {
    kept.grams->rebuild(text);
  } else {
    kept.grams = std::make_shared<TextGrams>(text);
  }
  kept.text.assign(text);
}

}  // namespace

std::shared_ptr<const TextGrams> grams_of(std::string_view text) {
  // Most passes hand their text on unchanged, and the next pass, a step further on, gates the same text:
  // the grams last built on this thread serve it. A pass that rewrote a figure or cut a sentence changed
  // one span: the grams are brought up to date there instead of built again over the whole text.
  KeptGrams& kept = kept_grams();
  auto& [last_text, last] = kept;
  if (last) {
    if (last_text == text) return last;
    const std::size_t prefix = common_prefix(last_text, text);
    const std::size_t suffix = common_suffix(std::string_view(last_text).substr(prefix), text.substr(prefix));
    const std::size_t removed = last_text.size() - prefix - suffix;
    const std::size_t inserted = text.size() - prefix - suffix;
    // Another text altogether, which keeps less than it brings, is built anew: the windows of the one
    // before would only stand in the way.
    if (stale_windows_allow(*last, removed, text.size()) && inserted <= prefix + suffix) {
      const TextEdit edit{prefix, removed, inserted};
      owned(last).apply(text, {&edit, 1});
      last_text.assign(text);
      return last;
    }
  }
  rebuild_kept(kept, text);
  return last;
}

std::shared_ptr<const TextGrams> grams_after(std::shared_ptr<const TextGrams> before, std::string_view text,
                                             std::span<const TextEdit> edits) {
  KeptGrams& kept = kept_grams();
  // While `before` is held, the kept grams are changed only once copied: the same grams are still those
  // of the text the edits were made in.
  const bool kept_before = before && kept.grams.get() == before.get();
  before.reset();
  if (!kept_before) return grams_of(text);
  std::size_t removed = 0;
  for (const TextEdit& e : edits) removed += e.removed;
  if (!stale_windows_allow(*kept.grams, removed, text.size())) {
    rebuild_kept(kept, text);
    return kept.grams;
  }
  owned(kept.grams).apply(text, edits);
  kept.text.assign(text);
  return kept.grams;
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

const TextGrams& GatedText::grams() {
  if (!m_grams) m_grams = grams_of(m_text);
  return *m_grams;
}

void GatedText::update(std::string next) {
  if (next == m_text) return;
  m_text = std::move(next);
  m_grams.reset();
}

void GatedText::update(Rewrite next) {
  if (next.edits.empty()) return;
  m_text = std::move(next.text);
  if (m_grams) m_grams = grams_after(std::move(m_grams), m_text, next.edits);
}

}  // namespace tressival::support
