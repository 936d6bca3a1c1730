/*
 * Looks a call's name up in the command table and runs the entry's body so that the answer
 * function gets one result. Binding errors arrive as ordinary error results from the body, while
 * exceptions are caught here and turned into error texts. Sync entries answer before
 * invoke_handler() returns; async ones answer later from a runtime task. The error texts and state
 * lookups used by the argument specs are defined here too.
 */
#include "app/dispatcher.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <exception>

#include "app/command_binding.hpp"

namespace tressival::app {

std::string command_not_found_text(std::string_view name) {
  return fmt::format("Command {} not found", name);
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

Result<std::shared_ptr<AppState>> resolve_app_state(const CommandCall& call) {
  // A missing handle and a handle without the state give the same error.
  auto s = call.app ? call.app->app_state() : nullptr;
  if (!s) return err(fmt::format("state not managed for command `{}`: AppState", call.name));
  return s;
}

Result<std::shared_ptr<extension_bridge::BridgeState>> resolve_bridge_state(const CommandCall& call) {
  auto s = call.app ? call.app->bridge_state() : nullptr;
  if (!s) return err(fmt::format("state not managed for command `{}`: BridgeState", call.name));
  return s;
}

const CommandEntry* find_command(std::string_view name) {
  // Linear scan with an exact, case-sensitive comparison; the returned pointer refers to the
  // static table.
  for (const auto& e : command_table())
    if (e.name == name) return &e;
  return nullptr;
}

namespace {

// Rethrowing is the way to get at the type behind an exception_ptr; the pointer must not be null,
// so it is called from catch blocks.
std::string describe(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

// A body that throws still answers its call, so the page never waits forever.
CommandResult failed(std::string_view name, const std::string& why) {
  spdlog::error("[dispatcher] command {} failed: {}", name, why);
  return err(fmt::format("command {} failed: {}", name, why));
}

}  // namespace

void run_entry(const CommandEntry& entry, CommandCall call, AnswerFn answer) {
  if (entry.kind == CommandKind::Sync) {
    // A placeholder that never reaches the page: either the body's result or the text from
    // failed() replaces it.
    CommandResult result = err("");
    try {
      result = entry.sync_body(call);
    } catch (...) {
      result = failed(call.name, describe(std::current_exception()));
    }
    // Kept outside the try block, so an exception from the answer function is not taken for a
    // failing body and answered a second time.
    answer(std::move(result));
    return;
  }

  // An async entry needs call.app to be set, because the runtime comes from it before any argument
  // is resolved.
  auto& runtime = call.app->runtime();
  // The lambda owns the body, the call and the answer, and co_spawn keeps it until the coroutine
  // ends. The body receives the call by reference, so that ownership is what keeps it valid across
  // suspensions.
  asio::co_spawn(
      runtime.io(),
      [body = entry.async_body, call = std::move(call),
       answer = std::move(answer)]() mutable -> asio::awaitable<void> {
        CommandResult result = err("");
        try {
          result = co_await body(call);
        } catch (...) {
          result = failed(call.name, describe(std::current_exception()));
        }
        answer(std::move(result));
      },
      asio::detached);
}

bool invoke_handler(CommandCall call, AnswerFn answer) {
  const CommandEntry* entry = find_command(call.name);
  // The answer function is not called for an unknown name; replying is then up to the caller, with
  // command_not_found_text() for the wording.
  if (!entry) return false;
  run_entry(*entry, std::move(call), std::move(answer));
  return true;
}

}  // namespace tressival::app
