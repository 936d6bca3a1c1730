/*
 * Checks, repairs, measures and cuts UTF-8 at the byte level. Validation and repair share
 * sequence_at, the strict judge of one sequence, while ascii_run lets the checks skip plain text
 * in blocks. The counting and cutting functions only tell continuation bytes from the others, so
 * they are cheaper but give true character results only on valid text. The cuts return views into
 * the caller's text.
 */
#include "support/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace tressival::support {
namespace {

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length of the well-formed sequence at `i`, or 0 with `bad` set to the length of its maximal
// invalid subpart (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  // Past the end this gives -1, which fails every range test below, so a truncated sequence is
  // rejected without a separate length check. `i` itself must be inside the text.
  auto at = [&](std::size_t k) -> int {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : -1;
  };
  int b0 = at(0);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // Narrowing the second byte is enough to exclude overlong forms (E0, F0), surrogates (ED) and
  // values that are too large (F4); later bytes need only be continuations.
  int lo = 0x80, hi = 0xBF;  // the range allowed for the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
    need = 2;
  } else if (b0 == 0xED) {
    need = 2, hi = 0x9F;  // no surrogates
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    int b = at(k);
    bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) {
      // The k bytes before the failure form the invalid subpart: E2 82 41 gives 2, so repair
      // writes one U+FFFD and resumes at 41.
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

// Whether `words` words of eight bytes from `p` are all ASCII; one test for the lot.
bool ascii_run(const char* p, std::size_t words) {
  std::uint64_t any = 0;
  for (std::size_t k = 0; k < words; ++k) {
    std::uint64_t w;
    std::memcpy(&w, p + 8 * k, 8);
    any |= w;
  }
  return (any & 0x8080808080808080ULL) == 0;
}

}  // namespace

Utf8Kind classify_utf8(std::string_view bytes) {
  std::size_t bad = 0;
  bool ascii = true;
  for (std::size_t i = 0; i < bytes.size();) {
    // ASCII a run of 32 or 8 bytes at a time: most of the text.
    if (i + 32 <= bytes.size() && ascii_run(bytes.data() + i, 4)) {
      i += 32;
      continue;
    }
    if (i + 8 <= bytes.size() && ascii_run(bytes.data() + i, 1)) {
      i += 8;
      continue;
    }
    std::size_t n = sequence_at(bytes, i, bad);
    if (n == 0) return Utf8Kind::Invalid;
    // One multi-byte character settles the kind as Utf8, but the scan goes on, since a later byte
    // may still make the text Invalid.
    ascii = ascii && n == 1;
    i += n;
  }
  return ascii ? Utf8Kind::Ascii : Utf8Kind::Utf8;
}

bool is_valid_utf8(std::string_view bytes) {
  return classify_utf8(bytes) != Utf8Kind::Invalid;
}

bool is_ascii(std::string_view bytes) {
  std::size_t i = 0;
  // Each loop takes up where the last one stopped: 45 bytes are tested as 32, then 8, then 5
  // single bytes.
  for (; i + 32 <= bytes.size(); i += 32)
    if (!ascii_run(bytes.data() + i, 4)) return false;
  for (; i + 8 <= bytes.size(); i += 8)
    if (!ascii_run(bytes.data() + i, 1)) return false;
  for (; i < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) >= 0x80) return false;
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t bad = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_at(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view utf8_cut(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is readable because the text is longer than max_bytes. Cutting "aé" at 2 would split
  // the é, so `end` steps back to 1.
  std::size_t end = max_bytes;
  while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

// A stray continuation byte adds nothing here, whereas char_count counts it as a character.
std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text)
    if (!is_continuation(c)) ++n;
  return n;
}

std::string_view utf8_prefix_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    if (!is_continuation(static_cast<unsigned char>(text[i]))) {
      // Stopping at the start of character n + 1, not at that of character n, keeps the last
      // character's continuation bytes: "éa" with n = 1 yields two bytes.
      if (seen == n) break;
      ++seen;
    }
  }
  return text.substr(0, i);
}

}  // namespace tressival::support
