#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tressival {

// The error side of a Result: one human-readable text, never a code.
struct Err {
  std::string text;
};

inline Err err(std::string text) { return Err{std::move(text)}; }

// A value or an error text.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
  Result(Err e) : m_v(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_v); }
  const T& value() const& { return std::get<0>(m_v); }
  T&& value() && { return std::get<0>(std::move(m_v)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(m_v).text; }
  Err take_error() && { return std::get<1>(std::move(m_v)); }

 private:
  std::variant<T, Err> m_v;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err e) : m_err(std::move(e)), m_failed(true) {}

  bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return m_err.text; }
  Err take_error() && { return std::move(m_err); }

 private:
  Err m_err;
  bool m_failed = false;
};

}  // namespace tressival

// Early return of a failed Result from a function that itself returns a Result.
#define TV_CONCAT_INNER(a, b) a##b
#define TV_CONCAT(a, b) TV_CONCAT_INNER(a, b)
#define TV_TRY_IMPL(tmp, decl, expr, ret) \
  auto tmp = (expr);                      \
  if (!tmp) ret std::move(tmp).take_error(); \
  decl = std::move(*tmp)
// TV_TRY(auto x, f());   -- in a plain function
#define TV_TRY(decl, expr) TV_TRY_IMPL(TV_CONCAT(tv_try_, __LINE__), decl, expr, return)
// TV_CO_TRY(auto x, co_await f());   -- in a coroutine
#define TV_CO_TRY(decl, expr) TV_TRY_IMPL(TV_CONCAT(tv_try_, __LINE__), decl, expr, co_return)
// TV_CHECK(f());  -- Result<void>
#define TV_CHECK(expr)                                               \
  do {                                                               \
    auto tv_check_r = (expr);                                        \
    if (!tv_check_r) return std::move(tv_check_r).take_error();      \
  } while (0)
#define TV_CO_CHECK(expr)                                            \
  do {                                                               \
    auto tv_check_r = (expr);                                        \
    if (!tv_check_r) co_return std::move(tv_check_r).take_error();   \
  } while (0)
