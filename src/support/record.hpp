/*
 * Turns JSON values into typed C++ values and back, driven by a compile-time list of fields per
 * record. TV_RECORD emits two functions that argument-dependent lookup finds from a pointer to the
 * type, and decode and encode send any type having both to the record path and every other type to
 * a Codec specialization. The record path walks the field tuple and calls decode or encode again
 * for each member, so nested records, vectors, maps and optionals recurse through the same two
 * entry points. The first failure ends a decode and is returned as its error.
 */
#pragma once

// Argument records are declared once, and their JSON decoding and encoding are derived from that:
//
//   struct LoginCredentials { std::string email; std::string password; };
//   TV_RECORD(LoginCredentials, TV_FIELD(email), TV_FIELD(password))
//
// TV_RECORD goes in the record's own namespace, right after it. Field options:
//   records::Alt{"listPrice", "list_price"}  further accepted key names (two of them at once is an error)
//   records::kDefaulted                        may be absent; keeps the member's initial value
//   records::kSkipNone                         an empty optional is left out when encoding
//   records::kPositionalOnly                   filled only from the array form; its key is not read
// std::optional members may be absent or null. A record also decodes from a JSON array in declaration order;
// kDefaulted fields may be left off its end.

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace tressival::records {

// Holds views, not copies. The field tuple that ends up with them is static, so the names must
// live as long as the program, as string literals do.
struct Alt {
  std::vector<std::string_view> names;
  Alt(std::initializer_list<std::string_view> n) : names(n) {}
};
struct DefaultedTag {};
struct SkipNoneTag {};
struct PositionalOnlyTag {};
inline constexpr DefaultedTag kDefaulted{};
inline constexpr SkipNoneTag kSkipNone{};
inline constexpr PositionalOnlyTag kPositionalOnly{};

// One member of a record: its main key, the pointer to member that reads and writes it, and its
// options. MemberType is what later selects the decoder for the value.
template <class Owner, class M>
struct FieldDesc {
  using OwnerType = Owner;
  using MemberType = M;
  std::string_view key;
  M Owner::*member;
  std::vector<std::string_view> alts;
  bool defaulted = false;
  bool skip_none = false;
  bool positional_only = false;

  // Overload resolution on the option's type picks the setting to change, so options may come in
  // any order. Alt appends, so several of them add up.
  void apply(const Alt& a) { alts.insert(alts.end(), a.names.begin(), a.names.end()); }
  void apply(DefaultedTag) { defaulted = true; }
  void apply(SkipNoneTag) { skip_none = true; }
  void apply(PositionalOnlyTag) { positional_only = true; }
};

// Builds the descriptor and folds apply over the options from left to right. An option of a type
// without an apply overload does not compile.
template <class Owner, class M, class... Opts>
FieldDesc<Owner, M> field(std::string_view key, M Owner::*member, Opts&&... opts) {
  FieldDesc<Owner, M> f{key, member, {}};
  (f.apply(opts), ...);
  return f;
}

// Satisfied when both functions emitted by TV_RECORD are found for a pointer to T. The lookup goes
// by T's namespace, which is why the macro must stand there.
template <class T>
concept Record = requires(const T* p) {
  tv_record_fields(p);
  tv_record_name(p);
};

// The null pointer only selects the overload by its type; it is not dereferenced.
template <class T>
std::string_view record_name() {
  return tv_record_name(static_cast<const T*>(nullptr));
}
template <class T>
const auto& record_fields() {
  return tv_record_fields(static_cast<const T*>(nullptr));
}
// The call sits inside decltype and is not evaluated, so the count is a constant even though the
// tuple itself is built at run time.
template <class T>
constexpr std::size_t record_size() {
  return std::tuple_size_v<std::decay_t<decltype(tv_record_fields(static_cast<const T*>(nullptr)))>>;
}

// "struct X" and "struct X with N elements", the display names the decoding messages use.
template <class T>
std::string struct_display_name() {
  return "struct " + std::string(record_name<T>());
}
template <class T>
std::string struct_array_display_name() {
  constexpr auto n = record_size<T>();
  return struct_display_name<T>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string invalid_type(const Json& found, std::string_view expected);

// Left undefined, so that decoding a type with neither a specialization nor a TV_RECORD fails to
// compile.
template <class T>
struct Codec;

// False for a record without a Codec of its own. For a container it tells nothing about the
// element type, as the body of decode is not instantiated here.
template <class T>
concept HasCodec = requires { Codec<T>::decode(std::declval<const Json&>()); };

// Declared ahead of the codecs because those of optional, vector and map call them for their
// elements.
template <class T>
Result<T> decode(const Json& v);
template <class T>
OrderedJson encode(const T& v);

// --- primitive codecs ---

template <>
struct Codec<std::string> {
  static constexpr std::string_view expecting = "a string";
  static Result<std::string> decode(const Json& v) {
    if (!v.is_string()) return err(invalid_type(v, expecting));
    return v.get<std::string>();
  }
  static OrderedJson encode(const std::string& s) { return s; }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expecting = "a boolean";
  static Result<bool> decode(const Json& v) {
    if (!v.is_boolean()) return err(invalid_type(v, expecting));
    return v.get<bool>();
  }
  static OrderedJson encode(bool b) { return b; }
};

template <class I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
struct Codec<I> {
  static constexpr std::string_view expecting = integer_name<I>();
  static Result<I> decode(const Json& v) {
    // Must come before the signed branch: the library reports unsigned numbers as integers too,
    // and one above the int64 maximum would be misread there. For a u8, 255 passes and 300 gives
    // "invalid value: integer `300`, expected u8".
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return err("invalid value: integer `" + std::to_string(u) + "`, expected " + std::string(expecting));
      return static_cast<I>(u);
    }
    if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      // The i > 0 test keeps a negative number from turning into a huge unsigned one in the second
      // comparison. For an i8, -128 passes and -129 fails; for an unsigned type the minimum is 0,
      // so -1 fails.
      if (i < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
          (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<I>::max())))
        return err("invalid value: integer `" + std::to_string(i) + "`, expected " + std::string(expecting));
      return static_cast<I>(i);
    }
    // Numbers with a fraction part land here as well, even 3.0, since they are stored as floating
    // point.
    return err(invalid_type(v, expecting));
  }
  static OrderedJson encode(I i) { return i; }
};

template <class F>
  requires std::is_floating_point_v<F>
struct Codec<F> {
  static constexpr std::string_view expecting = sizeof(F) == 4 ? "f32" : "f64";
  static Result<F> decode(const Json& v) {
    // Integers are accepted too and converted through double.
    if (!v.is_number()) return err(invalid_type(v, expecting));
    return static_cast<F>(v.get<double>());
  }
  static OrderedJson encode(F f) { return f; }
};

template <>
struct Codec<Json> {
  // Takes any value as it is, null included; as a record member it must still be present unless
  // kDefaulted.
  static Result<Json> decode(const Json& v) { return v; }
  static OrderedJson encode(const Json& v) { return OrderedJson(v); }
};

template <>
struct Codec<OrderedJson> {
  static Result<OrderedJson> decode(const Json& v) { return OrderedJson(v); }
  static OrderedJson encode(const OrderedJson& v) { return v; }
};

template <class T>
struct Codec<std::optional<T>> {
  static Result<std::optional<T>> decode(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto r = records::decode<T>(v);
    if (!r) return std::move(r).take_error();
    return std::optional<T>(std::move(*r));
  }
  static OrderedJson encode(const std::optional<T>& v) { return v ? records::encode(*v) : OrderedJson(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expecting = "a sequence";
  static Result<std::vector<T>> decode(const Json& v) {
    if (!v.is_array()) return err(invalid_type(v, expecting));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) {
      auto r = records::decode<T>(e);
      if (!r) return std::move(r).take_error();
      out.push_back(std::move(*r));
    }
    return out;
  }
  static OrderedJson encode(const std::vector<T>& v) {
    // Starts as an explicit array, so that an empty vector encodes as [] and not as null.
    OrderedJson a = OrderedJson::array();
    for (const auto& e : v) a.push_back(records::encode(e));
    return a;
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static constexpr std::string_view expecting = "a map";
  static Result<std::map<std::string, T>> decode(const Json& v) {
    if (!v.is_object()) return err(invalid_type(v, expecting));
    std::map<std::string, T> out;
    for (const auto& [k, e] : v.items()) {
      auto r = records::decode<T>(e);
      if (!r) return std::move(r).take_error();
      out.emplace(k, std::move(*r));
    }
    return out;
  }
  static OrderedJson encode(const std::map<std::string, T>& v) {
    OrderedJson o = OrderedJson::object();
    for (const auto& [k, e] : v) o[k] = records::encode(e);
    return o;
  }
};

// --- records ---

template <class M>
struct IsOptional : std::false_type {};
template <class M>
struct IsOptional<std::optional<M>> : std::true_type {};

namespace detail {

// Fills one member from an object. Success without a write means the member keeps the value it got
// from T's initialization.
template <class T, class F>
Result<void> decode_object_field(T& out, const Json& obj, const F& f) {
  using M = typename F::MemberType;
  if (f.positional_only) return {};
  const Json* found = nullptr;
  std::string_view found_key;
  // Returns false only on a second hit. The search goes on through all names after the first hit,
  // so that {"listPrice": 1, "list_price": 2} is refused instead of one value silently winning.
  auto look = [&](std::string_view key) -> bool {
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (found) return false;  // present under two of its names
    found = &*it;
    found_key = key;
    return true;
  };
  if (!look(f.key)) return err("duplicate field `" + std::string(f.key) + "`");
  for (auto alt : f.alts)
    if (!look(alt)) return err("duplicate field `" + std::string(f.key) + "`");
  if (!found) {
    if (IsOptional<M>::value || f.defaulted) return {};
    return err("missing field `" + std::string(f.key) + "`");
  }
  // A key that is present is decoded even for a kDefaulted member, so null there is an error
  // unless the member's type takes null.
  auto r = records::decode<M>(*found);
  if (!r) return std::move(r).take_error();
  out.*(f.member) = std::move(*r);
  return {};
}

template <class T>
Result<T> decode_record(const Json& v) {
  T out{};
  const auto& fields = record_fields<T>();
  Result<void> status;
  if (v.is_object()) {
    // Runs in declaration order and skips the remaining fields once status holds an error. Keys
    // that no field names are not looked at, so they cause no error.
    std::apply(
        [&](const auto&... f) {
          ((status ? (void)(status = decode_object_field(out, v, f)) : void()), ...);
        },
        fields);
    if (!status) return std::move(status).take_error();
    return out;
  }
  if (v.is_array()) {
    constexpr std::size_t n = record_size<T>();
    if (v.size() > n) return err("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
          // Each field takes the next element, so reordering the declarations changes the array
          // form. Positional-only fields are read here like the others.
          [[maybe_unused]] auto one = [&](const auto& fd) {
            if (!status) return;
            // Only defaulted members may be left off the array's end; an optional one must be there,
            // null allowed.
            if (i >= v.size()) {
              // Index i stays at the array's end from here on, so a later field that is not
              // defaulted still fails. With three fields and only the last defaulted, two elements
              // decode, while one gives "invalid length 1, expected struct X with 3 elements".
              if (fd.defaulted) return;
              status = err("invalid length " + std::to_string(i) + ", expected " + struct_array_display_name<T>());
              return;
            }
            using M = typename std::decay_t<decltype(fd)>::MemberType;
            auto r = records::decode<M>(v[i++]);
            if (!r) {
              status = std::move(r).take_error();
              return;
            }
            out.*(fd.member) = std::move(*r);
          };
          (one(f), ...);
        },
        fields);
    if (!status) return std::move(status).take_error();
    return out;
  }
  return err(invalid_type(v, struct_display_name<T>()));
}

// Writes each member under its main key, not under its alternatives, and includes positional-only
// ones. An empty optional without kSkipNone becomes null.
template <class T>
OrderedJson encode_record(const T& v) {
  OrderedJson o = OrderedJson::object();
  std::apply(
      [&](const auto&... f) {
        [[maybe_unused]] auto one = [&](const auto& fd) {
          using M = typename std::decay_t<decltype(fd)>::MemberType;
          const M& m = v.*(fd.member);
          // Has to be if constexpr: the test !m need not compile for members that are not
          // optionals.
          if constexpr (IsOptional<M>::value) {
            if (fd.skip_none && !m) return;
          }
          o[std::string(fd.key)] = records::encode(m);
        };
        (one(f), ...);
      },
      record_fields<T>());
  return o;
}

}  // namespace detail

template <class T>
Result<T> decode(const Json& v) {
  // The record test comes first, so a type with both a TV_RECORD and a Codec goes by its fields.
  if constexpr (Record<T>) {
    return detail::decode_record<T>(v);
  } else {
    return Codec<T>::decode(v);
  }
}

template <class T>
OrderedJson encode(const T& v) {
  if constexpr (Record<T>) {
    return detail::encode_record<T>(v);
  } else {
    return Codec<T>::encode(v);
  }
}

}  // namespace tressival::records

// The alias T is what TV_FIELD's &T::member refers to, so the field macros work only inside this
// one. The tuple is built once, on the first call, and shared by reference afterwards. The name is
// the text of Type exactly as passed.
#define TV_RECORD(Type, ...)                                                  \
  [[maybe_unused]] inline const auto& tv_record_fields(const Type*) {         \
    using T [[maybe_unused]] = Type;                                          \
    static const auto fields = std::make_tuple(__VA_ARGS__);                  \
    return fields;                                                            \
  }                                                                           \
  [[maybe_unused]] inline constexpr std::string_view tv_record_name(const Type*) { return #Type; }

// __VA_OPT__ adds the comma only when options follow: TV_FIELD(email) becomes field("email",
// &T::email).
#define TV_FIELD(member, ...) ::tressival::records::field(#member, &T::member __VA_OPT__(, ) __VA_ARGS__)
// A field whose JSON key differs from the member's name.
#define TV_FIELD_AS(member, key, ...) ::tressival::records::field(key, &T::member __VA_OPT__(, ) __VA_ARGS__)
