#pragma once

// Numbers written and read the way the listing texts need them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace tressival::support {

// A JSON number as JSON writes it: integers as their digits; other numbers in the shortest form that reads
// back as the same value, keeping a fraction for whole values (2.0) and exponents for large or small
// magnitudes (1e21, 1.5e-7).
std::string json_number_text(const Json& number);
std::string shortest_float_text(double value);

// Decimal digits of the magnitude with "," between groups of three, "-" in front when negative.
std::string group_thousands(std::int64_t value);
// The same grouping over a string of ASCII digits.
std::string group_digit_string(std::string_view digits);

// Truncation toward zero that saturates at the 64-bit bounds; not-a-number gives 0.
std::int64_t truncate_to_i64(double value);

// A whole decimal number and nothing else: optional sign, digits with an optional fraction (".5" and "5."
// included), optional exponent, or inf/infinity/nan in any case. No surrounding spaces.
std::optional<double> parse_decimal(std::string_view text);

// `value` with exactly `decimals` digits after the point, ties rounded to even on the exact binary value.
std::string fixed_decimals(double value, int decimals);

}  // namespace tressival::support
