/*
 * Turns a body function and a list of argument specs into a CommandEntry that the dispatcher can
 * run. A spec carries the value's type, a flag that puts it in the page or the shell phase, and a
 * resolve() that yields the value or an error. When the entry is called, resolve_all() gathers the
 * values into a tuple in spec order and std::apply hands them to the body by position. If a spec
 * fails, its error becomes the command's result and the body does not run.
 */
#pragma once

// How the dispatcher table binds a name to a typed body: page arguments are decoded by key in the
// table's order, shell-supplied values are taken from the application handle, then the body runs.

#include <fmt/format.h>

#include <optional>
#include <tuple>
#include <utility>

#include "app/dispatcher.hpp"
#include "support/record.hpp"

namespace tressival::app {

// Shared by both page specs so that a missing key and a value that fails to decode read alike on
// the page.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// A required page argument.
template <class T>
struct Arg {
  using type = T;
  static constexpr bool kPage = true;
  // Only a view: the spec is copied into the entry, so the text must outlive that entry. The
  // command table passes string literals.
  std::string_view key;
  Result<T> resolve(const CommandCall& call) const {
    auto it = call.args.find(key);
    if (it == call.args.end())
      return err(invalid_args_text(key, call.name, fmt::format("command {} missing required key {}", call.name, key)));
    // A key that is present but null still goes to decode, so whether null is accepted depends on
    // T; only OptArg treats null as absent.
    auto r = records::decode<T>(*it);
    if (!r) return err(invalid_args_text(key, call.name, r.error()));
    return r;
  }
};

// An optional page argument: absent or null is none.
template <class T>
struct OptArg {
  using type = std::optional<T>;
  static constexpr bool kPage = true;
  std::string_view key;
  Result<std::optional<T>> resolve(const CommandCall& call) const {
    auto it = call.args.find(key);
    if (it == call.args.end() || it->is_null()) return std::optional<T>{};
    auto r = records::decode<T>(*it);
    // Optional covers absence only. A value that is present but does not decode fails the call
    // instead of quietly becoming none.
    if (!r) return err(invalid_args_text(key, call.name, r.error()));
    return std::optional<T>(std::move(*r));
  }
};

// Fails when the call has no application handle or the handle has no such state, so a body bound
// with StateArg gets a non-null pointer.
Result<std::shared_ptr<AppState>> resolve_app_state(const CommandCall& call);
Result<std::shared_ptr<extension_bridge::BridgeState>> resolve_bridge_state(const CommandCall& call);

// The shell-supplied `AppState` (`state` / `appState`).
struct StateArg {
  using type = std::shared_ptr<AppState>;
  static constexpr bool kPage = false;
  Result<type> resolve(const CommandCall& call) const { return resolve_app_state(call); }
};
// The shell-supplied `BridgeState` (`bridgeState`).
struct BridgeArg {
  using type = std::shared_ptr<extension_bridge::BridgeState>;
  static constexpr bool kPage = false;
  Result<type> resolve(const CommandCall& call) const { return resolve_bridge_state(call); }
};
// The application handle (`app`).
struct AppArg {
  using type = std::shared_ptr<AppHandle>;
  static constexpr bool kPage = false;
  // Passes the handle on unchecked, so unlike the two state specs it has no error of its own.
  Result<type> resolve(const CommandCall& call) const { return call.app; }
};

namespace detail {
template <class... Specs, std::size_t... I>
Result<std::tuple<typename Specs::type...>> resolve_all(const CommandCall& call, const std::tuple<Specs...>& specs,
                                                       std::index_sequence<I...>) {
  // Optionals let the slots be filled out of order and spare the argument types a default
  // constructor.
  std::tuple<std::optional<typename Specs::type>...> values;
  std::optional<Err> failure;
  // Page arguments are decoded first, in the table's order; the shell-supplied values come after.
  [[maybe_unused]] auto one = [&](bool page_phase, const auto& spec, auto& slot) {
    // The comma folds below run left to right, so once failure is set the remaining specs of both
    // passes are skipped and the earliest error is kept.
    if (failure || page_phase != std::decay_t<decltype(spec)>::kPage) return;  // the first failure decides
    auto r = spec.resolve(call);
    if (!r) {
      failure = std::move(r).take_error();
      return;
    }
    slot.emplace(std::move(*r));
  };
  (one(true, std::get<I>(specs), std::get<I>(values)), ...);
  (one(false, std::get<I>(specs), std::get<I>(values)), ...);
  if (failure) return std::move(*failure);
  // Without a failure every slot is filled, because a spec's kPage matches exactly one of the two
  // passes; that makes the dereference valid.
  return std::tuple<typename Specs::type...>(std::move(*std::get<I>(values))...);
}
}  // namespace detail

template <class... Specs>
Result<std::tuple<typename Specs::type...>> resolve_all(const CommandCall& call, const std::tuple<Specs...>& specs) {
  return detail::resolve_all(call, specs, std::index_sequence_for<Specs...>{});
}

// Body is a template argument, so a spec list that does not fit its parameters fails to compile.
// The returned coroutine uses both the captured specs and the call by reference, so whoever runs
// it must keep the function object and the CommandCall alive until it ends; run_entry() does so.
template <auto Body, class... Specs>
CommandEntry async_command(std::string_view name, Specs... specs) {
  return CommandEntry{
      name, CommandKind::Async, nullptr,
      [specs = std::tuple<Specs...>(specs...)](CommandCall& call) -> asio::awaitable<CommandResult> {
        auto args = resolve_all(call, specs);
        if (!args) co_return std::move(args).take_error();
        // The tuple stays in this coroutine's frame until the body finishes, so even a body with
        // reference parameters can use them across its suspensions.
        co_return co_await std::apply(Body, std::move(*args));
      }};
}

// The counterpart for bodies that return a CommandResult directly. It fills sync_body and leaves
// async_body empty, and the kind must agree with that because run_entry() picks the function by
// kind alone.
template <auto Body, class... Specs>
CommandEntry sync_command(std::string_view name, Specs... specs) {
  return CommandEntry{name, CommandKind::Sync,
                      [specs = std::tuple<Specs...>(specs...)](CommandCall& call) -> CommandResult {
                        auto args = resolve_all(call, specs);
                        if (!args) return std::move(args).take_error();
                        return std::apply(Body, std::move(*args));
                      },
                      nullptr};
}

}  // namespace tressival::app
