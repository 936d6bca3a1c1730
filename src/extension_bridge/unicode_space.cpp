/*
 * Trims white space from both ends of UTF-8 text, decoding forwards at the front and stepping back
 * to a scalar's start at the end. The result is a view into the caller's bytes, and malformed
 * bytes stop the trim at their end.
 */
#include "extension_bridge/unicode_space.hpp"

#include <cstddef>

namespace tressival::extension_bridge {

namespace {

// Decodes one UTF-8 scalar at the front of `s`; returns its length, 0 when malformed.
std::size_t utf8_scalar(std::string_view s, char32_t& cp) {
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  if (b(0) < 0x80) return cp = b(0), 1;
  std::size_t n = (b(0) & 0xe0) == 0xc0 ? 2 : (b(0) & 0xf0) == 0xe0 ? 3 : (b(0) & 0xf8) == 0xf0 ? 4 : 0;
  if (n == 0 || s.size() < n) return 0;
  // Keeps the lead byte's payload bits. For 0xc2 0xa0, n is 2 and the mask 0x1f, giving 0x02; the
  // next byte makes it 0xa0, a no-break space.
  cp = b(0) & (0x7f >> n);
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3f);
  }
  return n;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// Where the last UTF-8 scalar of `s` begins.
std::size_t last_scalar_start(std::string_view s) {
  // Needs a non-empty text, or the subtraction wraps around. The walk goes back three bytes at
  // most.
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80 && s.size() - i < 4) --i;
  return i;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t n = utf8_scalar(text, cp);
    if (n == 0 || !is_unicode_space(cp)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    std::size_t start = last_scalar_start(text);
    char32_t cp = 0;
    std::size_t n = utf8_scalar(text.substr(start), cp);
    // The scalar must reach the very end: a space followed by a stray 0x80 decodes to length 1 of
    // 2, so nothing is cut.
    if (n == 0 || start + n != text.size() || !is_unicode_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace tressival::extension_bridge
