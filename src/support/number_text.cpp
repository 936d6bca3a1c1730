/*
 * Converts between numbers and their text: shortest round-trip floats, comma-grouped integers,
 * fixed decimals and a decimal reader. Digits come from to_chars and from_chars, which ignore the
 * locale, and the code here settles the layout and the accepted grammar. The JSON form picks a
 * path by stored type, and grouping works on bare digits so that a sign never counts as one.
 */
#include "support/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace tressival::support {

std::string json_number_text(const Json& number) {
  // Must come first: is_number_integer() is also true for unsigned values, and one above the
  // signed maximum would come out wrong through int64_t. A value that is no number gives an empty
  // text.
  if (number.is_number_unsigned()) return std::to_string(number.get<std::uint64_t>());
  if (number.is_number_integer()) return std::to_string(number.get<std::int64_t>());
  if (number.is_number_float()) return shortest_float_text(number.get<double>());
  return {};
}

std::string shortest_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Zero is settled here because the sign of -0.0 shows only through signbit, not through a
  // comparison.
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  // The shortest round-trip digits, from the scientific form "d.ddde±x".
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, e))
    if (ch != '.') digits.push_back(ch);
  int exp10 = 0;
  // from_chars rejects a leading plus sign, so it is stepped over; a minus sign is left for it to
  // read.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);

  const int length = static_cast<int>(digits.size());
  const int point = exp10 + 1;  // digits before the decimal point
  // Whole numbers of up to 16 digits: 1500 has digits "15" and point 4, so two zeros and ".0" give
  // "1500.0". At 1e16 point is 17, and the last branch writes "1e16".
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(point - 1);
  }
  return out;
}

std::string group_digit_string(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits left form whole groups of three: in "1234567" that is
    // before index 1 and index 4, giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string group_thousands(std::int64_t value) {
  // Negating the lowest int64_t would overflow, so one is added before the negation and given back
  // in unsigned arithmetic. The minus sign joins after grouping; inside it, "-123456" would become
  // "-,123,456".
  const std::uint64_t magnitude =
      value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
  std::string grouped = group_digit_string(std::to_string(magnitude));
  return value < 0 ? grouped.insert(0, 1, '-') : grouped;
}

std::int64_t truncate_to_i64(double value) {
  if (std::isnan(value)) return 0;
  // This literal rounds to 2^63 as a double, one past the largest int64_t, so >= is needed to keep
  // that value from the cast, which is undefined out of range. Values in range lose their fraction
  // towards zero: -2.9 gives -2.
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

namespace {

bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

}  // namespace

// Takes the whole text or nothing: spaces, trailing characters and a second sign all give none.
// The sign is set aside first and applied at the end, so "-0" yields negative zero.
std::optional<double> parse_decimal(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;

  const auto lowered = [&] {
    std::string s(body);
    for (char& ch : s)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
  }();
  if (lowered == "inf" || lowered == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (lowered == "nan") return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] | . digits, then an optional exponent.
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++int_digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." and "e5" do not.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
    // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;

  // from_chars takes neither a leading "+" nor a bare leading "." the same way everywhere; give it a "0".
  std::string normal;
  if (body.front() == '.') normal = "0";
  normal += body;
  double value = 0;
  auto res = std::from_chars(normal.data(), normal.data() + normal.size(), value, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as a decimal reader rounds them.
    const bool tiny = normal.find_first_of("123456789") == std::string::npos ||
                      normal.find("e-") != std::string::npos || normal.find("E-") != std::string::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (res.ec != std::errc() || res.ptr != normal.data() + normal.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::string fixed_decimals(double value, int decimals) {
  char buf[512];
  // Rounding works on the exact binary value: 2.675 is stored slightly low, so two decimals give
  // "2.67".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
  }
  // to_chars writes no terminating null, so the end must come from res.ptr.
  return std::string(buf, res.ptr);
}

}  // namespace tressival::support
