/*
 * Defines the error record of the on-device path and LocalResult, which holds either a value or
 * that error. Code that fails builds the error through one of the named factories, returns it as a
 * LocalResult, and the caller tests the result before reading either side. text() then turns the
 * error into a message.
 */
#pragma once

#include <cstdint>
#include <string>

namespace tressival::local_ai {

// The error of the on-device path; it leaves the path only as its display text.
struct LocalAiError {
  enum class Kind { NoModel, BackendInit, ModelLoad, ContextCreate, Tokenize, Decode, PromptTooLong, Io };
  Kind kind;
  std::string detail;             // the folder (NoModel) or the reason
  std::uint64_t tokens = 0;       // PromptTooLong only
  std::int64_t budget = 0;        // PromptTooLong only

  static LocalAiError no_model(std::string folder) { return {Kind::NoModel, std::move(folder)}; }
  static LocalAiError backend_init(std::string r) { return {Kind::BackendInit, std::move(r)}; }
  static LocalAiError model_load(std::string r) { return {Kind::ModelLoad, std::move(r)}; }
  static LocalAiError context_create(std::string r) { return {Kind::ContextCreate, std::move(r)}; }
  static LocalAiError tokenize(std::string r) { return {Kind::Tokenize, std::move(r)}; }
  static LocalAiError decode(std::string r) { return {Kind::Decode, std::move(r)}; }
  static LocalAiError io(std::string r) { return {Kind::Io, std::move(r)}; }
  // Leaves detail empty, since the message for this kind is built from the two numbers alone.
  static LocalAiError prompt_too_long(std::uint64_t tokens, std::int64_t budget) {
    return {Kind::PromptTooLong, {}, tokens, budget};
  }

  std::string text() const;
};

}  // namespace tressival::local_ai

#include <utility>
#include <variant>

namespace tressival::local_ai {

// A value or a LocalAiError.
template <class T>
class [[nodiscard]] LocalResult {
 public:
  // Both constructors are implicit, so a function returning LocalResult<T> can write return value;
  // or return error; without wrapping either.
  LocalResult(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
  LocalResult(LocalAiError e) : m_v(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return m_v.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Call only after ok() is true: std::get throws std::bad_variant_access when the other
  // alternative is held. error() has the opposite precondition.
  T& value() & { return std::get<0>(m_v); }
  const T& value() const& { return std::get<0>(m_v); }
  T&& value() && { return std::get<0>(std::move(m_v)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const LocalAiError& error() const { return std::get<1>(m_v); }

 private:
  // Index 0 is the value and index 1 the error; ok() relies on this order.
  std::variant<T, LocalAiError> m_v;
};

}  // namespace tressival::local_ai
