#include "support/json_text.hpp"

#include <charconv>
#include <cstdint>

namespace tressival::support {
namespace {

// The subtype that marks a binary value as JSON text held for `json_text`; no reader makes binary values.
constexpr std::uint64_t kWrittenJsonSubtype = 0x4a534f4e;  // "JSON"

template <typename J>
std::optional<std::string_view> held_text(const J& value) {
  if (!value.is_binary()) return std::nullopt;
  const auto& bytes = value.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kWrittenJsonSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Bytes that the library writes as they are: printable ASCII but the quote and the backslash.
bool plain(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  return true;
}

template <typename J>
std::string library_text(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

template <typename J>
void write_string(std::string& out, const std::string& s) {
  if (!plain(s)) {
    out += library_text(J(s));
    return;
  }
  out += '"';
  out += s;
  out += '"';
}

template <typename Int>
void write_integer(std::string& out, Int v) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  out.append(buf, end);
}

template <typename J>
void write(std::string& out, const J& value) {
  using T = typename J::value_t;
  switch (value.type()) {
    case T::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        write_string<J>(out, it.key());
        out += ':';
        write(out, it.value());
      }
      out += '}';
      return;
    }
    case T::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        write(out, item);
      }
      out += ']';
      return;
    }
    case T::string:
      write_string<J>(out, value.template get_ref<const std::string&>());
      return;
    case T::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case T::null:
      out += "null";
      return;
    case T::number_integer:
      write_integer(out, value.template get<std::int64_t>());
      return;
    case T::number_unsigned:
      write_integer(out, value.template get<std::uint64_t>());
      return;
    case T::binary:
      if (auto held = held_text(value)) {
        out += *held;
        return;
      }
      out += library_text(value);
      return;
    default:  // floating point, discarded: the library's own text
      out += library_text(value);
      return;
  }
}

// At least the text's length, so that it is written into one allocation: a growing megabyte would be
// copied and its fresh pages touched again at every doubling.
template <typename J>
std::size_t size_bound(const J& value) {
  using T = typename J::value_t;
  switch (value.type()) {
    case T::object: {
      std::size_t n = 2;
      for (auto it = value.begin(); it != value.end(); ++it)
        n += 2 * it.key().size() + 4 + size_bound(it.value());
      return n;
    }
    case T::array: {
      std::size_t n = 2;
      for (const auto& item : value) n += 1 + size_bound(item);
      return n;
    }
    case T::string:
      // Broken bytes become three; a plain string is written as it is.
      return 3 * value.template get_ref<const std::string&>().size() + 2;
    case T::binary:
      if (auto held = held_text(value)) return held->size();
      return 32;
    default:
      return 32;
  }
}

template <typename J>
std::string text_of(const J& value) {
  std::string out;
  out.reserve(size_bound(value));
  write(out, value);
  return out;
}

}  // namespace

std::string json_text(const Json& value) {
  return text_of(value);
}

std::string json_text(const OrderedJson& value) {
  return text_of(value);
}

OrderedJson written_json(std::string_view text) {
  OrderedJson::binary_t::container_type bytes(text.begin(), text.end());
  return OrderedJson::binary(std::move(bytes), kWrittenJsonSubtype);
}

std::optional<std::string_view> written_json_text(const OrderedJson& value) {
  return held_text(value);
}

}  // namespace tressival::support
