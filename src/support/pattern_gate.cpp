#include "support/pattern_gate.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "support/regex.hpp"

namespace tressival::support {
namespace {

std::uint32_t gram_bit(std::uint32_t gram) {
  return (gram * 0x9e3779b1U) >> (32 - 13);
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

void lower_into(std::string_view text, char* out) {
  // Without a branch per byte, so that the compiler lowercases many bytes at a time.
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t k = 0; k < text.size(); ++k)
    out[k] = static_cast<char>(in[k] + (static_cast<unsigned char>(in[k] - 'A') < 26 ? 'a' - 'A' : 0));
}

// The length of the longest common start, eight bytes at a time.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; std::endian::native == std::endian::little && i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The length of the longest common end.
std::size_t common_suffix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; std::endian::native == std::endian::little && i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + a.size() - i - 8, 8);
    std::memcpy(&y, b.data() + b.size() - i - 8, 8);
    if (x != y) return i + static_cast<std::size_t>(std::countl_zero(x ^ y)) / 8;
  }
  while (i < n && a[a.size() - i - 1] == b[b.size() - i - 1]) ++i;
  return i;
}

}  // namespace

TextGrams::TextGrams(std::string_view text) : m_lower(text.size(), '\0') {
  lower_into(text, m_lower.data());
  find_ascii_folds();
  m_kind = classify_utf8(m_lower);
  if (m_lower.size() >= 4) add_windows(0, m_lower.size() - 3);
}

void TextGrams::find_ascii_folds() {
  m_has_ascii_folds =
      m_lower.find("\xC5\xBF") != std::string::npos || m_lower.find("\xE2\x84\xAA") != std::string::npos;
}

void TextGrams::add_windows(std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k) m_seen[gram_bit(gram_at(m_lower, k))] = 1;
}

void TextGrams::replace(std::size_t at, std::size_t removed, std::string_view inserted) {
  m_lower.replace(at, removed, inserted.size(), '\0');
  lower_into(inserted, m_lower.data() + at);
  m_removed += removed;
  find_ascii_folds();
  // Lowercasing leaves UTF-8 as it was, so the copy tells what the text is.
  if (m_kind != Utf8Kind::Ascii || !is_ascii(inserted)) m_kind = classify_utf8(m_lower);
  // The windows holding a new byte, or spanning the seam where bytes went.
  const std::size_t n = m_lower.size();
  if (n < 4) return;
  add_windows(at >= 3 ? at - 3 : 0, std::min(at + inserted.size(), n - 3));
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
  return m_lower.find(literal, from);
}

bool TextGrams::may_contain(std::string_view literal) const {
  return m_has_ascii_folds || find_lower(literal, 0) != std::string::npos;
}

bool TextGrams::may_contain_any(const std::vector<std::string>& literals) const {
  for (const auto& l : literals)
    if (may_contain(l)) return true;
  return false;
}

MatchStarts::MatchStarts(std::span<const MatchAnchor> anchors, const TextGrams& grams)
    : m_anchors(anchors),
      m_grams(grams),
      m_usable(!grams.has_ascii_folds() && anchors.size() <= kMostAnchors) {}

std::optional<StartWindow> MatchStarts::next_window(std::size_t pos) {
  if (!m_usable) return StartWindow{pos, std::string_view::npos};
  if (pos < m_asked) m_looked = false;
  const std::string_view lower = m_grams.lower();
  std::optional<StartWindow> first;
  for (std::size_t i = 0; i < m_anchors.size(); ++i) {
    const MatchAnchor& anchor = m_anchors[i];
    std::size_t& next = m_next[i];
    if (!m_looked || (next != std::string_view::npos && next < pos))
      next = m_grams.find_lower(anchor.literal, pos);
    if (next == std::string_view::npos) continue;
    // The earliest start the anchor allows: within its reach, and over bytes it lets stand before it.
    std::size_t start = pos;
    if (anchor.reach && next - pos > *anchor.reach) start = next - *anchor.reach;
    if (anchor.before) {
      std::size_t k = next;
      while (k > start && anchor.before->test(static_cast<unsigned char>(lower[k - 1]))) --k;
      start = k;
    }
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

std::shared_ptr<const TextGrams> grams_of(std::string_view text) {
  // Most passes hand their text on unchanged, and the next pass, a step further on, gates the same text:
  // the grams last built on this thread serve it. A pass that rewrote a figure or cut a sentence changed
  // one span: the grams are brought up to date there instead of built again over the whole text.
  thread_local std::string last_text;
  thread_local std::shared_ptr<TextGrams> last;
  if (last) {
    if (last_text == text) return last;
    const std::size_t prefix = common_prefix(last_text, text);
    const std::size_t suffix = common_suffix(std::string_view(last_text).substr(prefix), text.substr(prefix));
    const std::size_t removed = last_text.size() - prefix - suffix;
    const std::size_t inserted = text.size() - prefix - suffix;
    // Until as many bytes have gone as the text holds: past that the stale windows would pass too many
    // literals on to the search of the lowercased copy, and another text altogether is built anew.
    if (last->removed_since_built() + removed <= text.size()) {
      // A gate may still hold the grams of the text before.
      if (last.use_count() > 1) last = std::make_shared<TextGrams>(*last);
      last->replace(prefix, removed, text.substr(prefix, inserted));
      last_text.assign(text);
      return last;
    }
  }
  last = std::make_shared<TextGrams>(text);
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

const TextGrams& GatedText::grams() {
  if (!m_grams) m_grams = grams_of(m_text);
  return *m_grams;
}

void GatedText::update(std::string next) {
  if (next == m_text) return;
  m_text = std::move(next);
  m_grams.reset();
}

}  // namespace tressival::support
