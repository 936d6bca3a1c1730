#pragma once

// Unicode text helpers over UTF-8. Bytes that are not valid UTF-8 are read as one U+FFFD each, so no helper
// fails on any input.

#include <cstddef>
#include <string>
#include <string_view>

namespace tressival::support {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the scalar at `pos` and advances `pos` past it.
char32_t decode_utf8_at(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property.
bool is_white_space(char32_t c);
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_blank(std::string_view text);

// Number of Unicode scalar values.
std::size_t char_count(std::string_view text);
// The first `n` scalar values.
std::string_view prefix_chars(std::string_view text, std::size_t n);

// Letter classes by Unicode property.
bool is_alphabetic(char32_t c);
bool is_uppercase(char32_t c);
bool is_numeric(char32_t c);
bool is_alphanumeric(char32_t c);

// Full case mapping, not tied to a language.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// The first character upper-cased by the full mapping, the rest unchanged.
std::string capitalize_first(std::string_view text);

std::string ascii_lower(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace tressival::support
