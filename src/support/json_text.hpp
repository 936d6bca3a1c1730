#pragma once

#include <string>

#include "support/json.hpp"

namespace tressival::support {

// The compact text of a value, byte for byte what `dump(-1, ' ', false, error_handler_t::replace)`
// writes (broken UTF-8 becomes U+FFFD), but several times faster on the long plain strings that
// answers to the page are mostly made of: those are copied whole instead of byte by byte.
std::string json_text(const Json& value);
std::string json_text(const OrderedJson& value);

}  // namespace tressival::support
