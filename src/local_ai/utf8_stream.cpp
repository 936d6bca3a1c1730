#include "local_ai/utf8_stream.hpp"

#include <cstdint>

namespace tressival::local_ai {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// How one character starting at `s[i]` looks: its full length, and how many of its bytes are present and
// valid (0 when the lead byte itself is invalid).
struct Scan {
  std::size_t need;
  std::size_t valid;
};

Scan scan(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) return {1, 1};
  std::size_t need;
  std::uint8_t lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, 0};
  }
  std::size_t valid = 1;
  for (std::size_t k = 1; k < need && i + k < s.size(); ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) break;
    ++valid;
  }
  return {need, valid};
}

}  // namespace

void Utf8StreamDecoder::push(std::string_view bytes, std::string& out) {
  m_pending.append(bytes);
  const std::string_view s = m_pending;
  std::size_t i = 0;
  while (i < s.size()) {
    const Scan c = scan(s, i);
    if (c.valid == c.need) {
      out.append(s.substr(i, c.need));
      i += c.need;
    } else if (c.valid > 0 && i + c.valid == s.size()) {
      break;  // a valid beginning cut by the end of the piece: wait for the next one
    } else {
      out.append(kReplacement);
      i += c.valid > 0 ? c.valid : 1;
    }
  }
  m_pending.erase(0, i);
}

}  // namespace tressival::local_ai
