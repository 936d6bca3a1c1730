#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace tressival::support {

// The compact text of a value, byte for byte what `dump(-1, ' ', false, error_handler_t::replace)`
// writes (broken UTF-8 becomes U+FFFD), but several times faster on the long plain strings that
// answers to the page are mostly made of: those are copied whole instead of byte by byte.
std::string json_text(const Json& value);
std::string json_text(const OrderedJson& value);

// A value that `json_text` writes as `text` itself, so that a long answer can be held as its text: a tree
// of thousands of rows takes several times the bytes of their text. `text` must be what `json_text`
// writes for some value. Only `json_text` knows the form (`dump` would write it as bytes), and answers
// reach the page through it.
OrderedJson written_json(std::string_view text);
// The text of a value made by `written_json`; none for any other value.
std::optional<std::string_view> written_json_text(const OrderedJson& value);

}  // namespace tressival::support
