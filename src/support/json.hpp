#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tressival {

// Objects keep their keys in byte order: for objects the program builds and for received ones it passes on.
using Json = nlohmann::json;
// Objects keep insertion order: records encode their fields in declaration order.
using OrderedJson = nlohmann::ordered_json;

namespace support {

// Parses JSON text; a key given twice in one object is an error rather than silently the last one.
Result<Json> parse_json_strict(std::string_view text);

// Parses JSON text the way replies are read: the reason is the reader's own, without library noise.
Result<Json> parse_json(std::string_view text);

// JSON type names as the decoding messages use them ("string \"x\"", "integer `5`", "map", ...).
std::string describe_json_value(const Json& value);

}  // namespace support
}  // namespace tressival
