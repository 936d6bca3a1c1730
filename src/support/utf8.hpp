#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tressival::support {

bool is_valid_utf8(std::string_view bytes);
enum class Utf8Kind { Invalid, Ascii, Utf8 };
// Whether the bytes are UTF-8, and if so whether they are ASCII only.
Utf8Kind classify_utf8(std::string_view bytes);
bool is_ascii(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);
// The longest prefix of at most max_bytes bytes that ends on a character boundary.
std::string_view utf8_cut(std::string_view text, std::size_t max_bytes);
// The number of Unicode scalar values (characters) in valid UTF-8.
std::size_t utf8_length(std::string_view text);
// The first n characters.
std::string_view utf8_prefix_chars(std::string_view text, std::size_t n);

}  // namespace tressival::support
