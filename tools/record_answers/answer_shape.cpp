/*
 * Turns JSON values into shapes, joins shapes, and lists how two of them differ. shape_of walks
 * down a value and hands the elements of an array to shape_of_all, which folds them into one shape
 * with merge_shapes. merge_shapes and shape_differences then walk two shapes side by side, by
 * member name and element shape. Nothing is kept between calls, and a null Json in place of a
 * shape means that no value was seen.
 */
#include "answer_shape.hpp"

#include <set>

namespace tressival::contract {
namespace {

// Reads both spellings of "type", a single name or a list, into one sorted set, so that callers
// can compare types without regard to order. A shape without "type" makes at() throw.
std::set<std::string> types_of(const Json& shape) {
  std::set<std::string> out;
  const Json& t = shape.at("type");
  if (t.is_string()) {
    out.insert(t.get<std::string>());
  } else {
    for (const auto& name : t) out.insert(name.get<std::string>());
  }
  return out;
}

// The reverse of types_of: one type is stored as a plain string, several as an alphabetical list,
// so number merged with null gives ["null","number"] whichever came first.
Json type_value(const std::set<std::string>& types) {
  if (types.size() == 1) return *types.begin();
  return Json(std::vector<std::string>(types.begin(), types.end()));
}

Json without_optional(Json shape) {
  shape.erase("optional");
  return shape;
}

std::string type_text(const Json& shape) {
  const auto types = types_of(shape);
  std::string out;
  for (const auto& t : types) out += (out.empty() ? "" : " or ") + t;
  return out;
}

}  // namespace

Json shape_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return Json{{"type", "null"}};
    case Json::value_t::boolean:
      return Json{{"type", "boolean"}};
    // Integers and fractions share one name, so a price that goes from 465000 to 465000.5 is no
    // change of shape.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return Json{{"type", "number"}};
    case Json::value_t::string:
      return Json{{"type", "string"}};
    case Json::value_t::array: {
      Json out{{"type", "array"}};
      std::vector<Json> items(value.begin(), value.end());
      // An empty array gets no "items": it tells nothing about its elements and must not narrow
      // the shape of a filled one.
      if (!items.empty()) out["items"] = shape_of_all(items);
      return out;
    }
    case Json::value_t::object: {
      Json members = Json::object();
      for (auto it = value.begin(); it != value.end(); ++it) members[it.key()] = shape_of(it.value());
      return Json{{"type", "object"}, {"members", members}};
    }
    default:
      return Json{{"type", "binary"}};
  }
}

// Merging the shapes of {"a":1} and {"a":"x","b":true} gives "a" the types number and string, and
// "b" the type boolean with "optional".
Json merge_shapes(const Json& a, const Json& b) {
  const auto ta = types_of(a), tb = types_of(b);
  std::set<std::string> types = ta;
  types.insert(tb.begin(), tb.end());
  Json out{{"type", type_value(types)}};
  if (types.contains("object")) {
    const bool in_a = ta.contains("object"), in_b = tb.contains("object");
    if (in_a && in_b) {
      Json members = Json::object();
      const Json &ma = a.at("members"), &mb = b.at("members");
      for (auto it = ma.begin(); it != ma.end(); ++it) {
        if (!mb.contains(it.key())) {
          members[it.key()] = it.value();
          members[it.key()]["optional"] = true;
          continue;
        }
        const Json& other = mb.at(it.key());
        Json merged = merge_shapes(without_optional(it.value()), without_optional(other));
        // Once optional, a member stays so: with the answers {x}, {} and {x}, the second merge
        // marks x and the third must not clear the mark.
        if (it.value().value("optional", false) || other.value("optional", false)) merged["optional"] = true;
        members[it.key()] = std::move(merged);
      }
      for (auto it = mb.begin(); it != mb.end(); ++it) {
        if (ma.contains(it.key())) continue;
        members[it.key()] = it.value();
        members[it.key()]["optional"] = true;
      }
      out["members"] = std::move(members);
    } else {
      // A value that is no object says nothing about members, so the object side's members are
      // kept without being made optional.
      out["members"] = in_a ? a.at("members") : b.at("members");
    }
  }
  if (a.contains("items") && b.contains("items")) {
    out["items"] = merge_shapes(a.at("items"), b.at("items"));
  } else if (a.contains("items")) {
    out["items"] = a.at("items");
  } else if (b.contains("items")) {
    out["items"] = b.at("items");
  }
  return out;
}

Json shape_of_all(const std::vector<Json>& values) {
  Json out;
  // The null `out` marks the first round only; even a null value has a shape that is an object.
  for (const auto& v : values) out = out.is_null() ? shape_of(v) : merge_shapes(out, shape_of(v));
  return out;
}

std::vector<std::string> shape_differences(const Json& committed, const Json& now, const std::string& path) {
  std::vector<std::string> out;
  if (committed.is_null() || now.is_null()) {
    if (committed != now)
      out.push_back(path + ": recorded " + (committed.is_null() ? "no" : "an") + " answer, now " +
                    (now.is_null() ? "none" : "one"));
    return out;
  }
  if (types_of(committed) != types_of(now))
    out.push_back(path + ": the fixture says " + type_text(committed) + ", the program now answers " +
                  type_text(now));
  if (committed.value("optional", false) != now.value("optional", false))
    out.push_back(path + (now.value("optional", false) ? ": the program no longer always sends it"
                                                       : ": the program now always sends it"));
  // Stands in for absent members; it is a named object because cm and nm are references that must
  // stay valid through both loops.
  const Json no_members = Json::object();
  const Json& cm = committed.contains("members") ? committed.at("members") : no_members;
  const Json& nm = now.contains("members") ? now.at("members") : no_members;
  for (auto it = cm.begin(); it != cm.end(); ++it) {
    const std::string at = path + "." + it.key();
    if (!nm.contains(it.key())) {
      out.push_back(at + ": in the fixture, but the program no longer sends it");
      continue;
    }
    auto more = shape_differences(it.value(), nm.at(it.key()), at);
    out.insert(out.end(), more.begin(), more.end());
  }
  for (auto it = nm.begin(); it != nm.end(); ++it)
    if (!cm.contains(it.key()))
      out.push_back(path + "." + it.key() + ": the program sends it, the fixture lacks it");
  const bool ci = committed.contains("items"), ni = now.contains("items");
  if (ci && ni) {
    auto more = shape_differences(committed.at("items"), now.at("items"), path + "[]");
    out.insert(out.end(), more.begin(), more.end());
  } else if (ci != ni) {
    out.push_back(path +
                  "[]: " + (ci ? "the program now answers no elements" : "the program now answers elements"));
  }
  return out;
}

}  // namespace tressival::contract
