/*
 * Reads JSON text into a tree, with or without a ban on repeated keys, and words type mismatches
 * for decoding messages. The strict path lets nlohmann's SAX parser drive a handler that places
 * each value itself and can stop midway; the other path uses the library's own tree builder. Both
 * hand failure back as a Result error, with the library's prefix cut from the reason.
 */
#include "support/json.hpp"

#include <fmt/format.h>

#include <vector>

namespace tressival::support {
namespace {

// Builds the DOM like nlohmann's own parser, but refuses a key that an object already holds.
class StrictSax {
 public:
  explicit StrictSax(Json& root) : m_root(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(Json::number_integer_t v) { return put(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(v); }
  bool string(std::string& v) { return put(std::move(v)); }
  bool binary(Json::binary_t& v) { return put(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }

  // The parser announces a key before its value, so the name waits in m_key until place() uses it.
  // Answering false ends the parse: {"a":1,"a":2} stops at the second "a", with m_error already
  // set for parse_json_strict.
  bool key(std::string& k) {
    Json* obj = m_stack.back();
    if (obj->contains(k)) {
      m_error = fmt::format("duplicate key `{}`", k);
      return false;
    }
    m_key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    m_error = ex.what();
    return false;
  }

  const std::string& error() const { return m_error; }

 private:
  // Stores the value where the parse stands: as the root when no container is open, at the end of
  // an open array, or under m_key in an open object. The result points at the stored value, not
  // the argument, because open() keeps it on the stack.
  Json* place(Json v) {
    if (m_stack.empty()) {
      m_root = std::move(v);
      return &m_root;
    }
    Json* parent = m_stack.back();
    if (parent->is_array()) {
      parent->push_back(std::move(v));
      return &parent->back();
    }
    auto [it, _] = parent->emplace(m_key, std::move(v));
    return &it.value();
  }
  bool put(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json v) {
    m_stack.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    m_stack.pop_back();
    return true;
  }

  Json& m_root;
  // Open containers, innermost last. A parent gains no element while a child of it is open, so
  // growth of an array cannot move a container that is still pointed to here.
  std::vector<Json*> m_stack;
  std::string m_key;
  std::string m_error;
};

// nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the reader's reason is the rest.
std::string clean_reason(std::string what) {
  // A reason without the prefix, such as the duplicate key message, passes unchanged.
  if (what.rfind("[json.exception.", 0) == 0) {
    auto close = what.find("] ");
    if (close != std::string::npos) what.erase(0, close + 2);
  }
  return what;
}

}  // namespace

Result<Json> parse_json_strict(std::string_view text) {
  Json root;
  StrictSax sax(root);
  // The final true makes anything but whitespace after the value an error, so "{} x" is refused.
  bool ok = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true);
  if (!ok) return err(clean_reason(sax.error().empty() ? "invalid JSON" : sax.error()));
  return root;
}

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& ex) {
    return err(clean_reason(ex.what()));
  }
}

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    // The parser stores an integer without a minus sign as unsigned, so -5 comes here and 5 takes
    // the next case; both read as "integer".
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string: return fmt::format("string {}", v.dump());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace tressival::support

namespace tressival::records {
std::string invalid_type(const Json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", support::describe_json_value(found), expected);
}
}  // namespace tressival::records
