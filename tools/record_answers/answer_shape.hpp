#pragma once

// The shape of a JSON answer: member names and JSON types, arrays by their elements. A shape is an
// object {"type": NAME or [NAMES]} with "members" (by name; a member missing from some answers carries
// "optional": true) when one of the types is "object", and "items" when one is "array" and an element
// was seen. Shapes of several answers merge into one that admits each of them.

#include <string>
#include <vector>

#include "support/json.hpp"

namespace tressival::contract {

Json shape_of(const Json& value);
Json merge_shapes(const Json& a, const Json& b);
// The shape that admits every one of `values` (null for none).
Json shape_of_all(const std::vector<Json>& values);

// How `now` differs from `committed`, one line per difference, each naming the member's path.
std::vector<std::string> shape_differences(const Json& committed, const Json& now, const std::string& path);

}  // namespace tressival::contract
