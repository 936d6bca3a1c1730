#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/runtime.hpp"

namespace tressival::app {

using CommandResult = Result<OrderedJson>;

// One call as the shell delivers it.
struct CommandCall {
  std::string name;
  Json args = Json::object();  // the named arguments
  std::shared_ptr<AppHandle> app;
  std::string window = "main";
};

// Given exactly once per registered call, from any thread.
using AnswerFn = std::function<void(CommandResult)>;

enum class CommandKind { Sync, Async };

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  std::function<CommandResult(CommandCall&)> sync_body;
  std::function<asio::awaitable<CommandResult>(CommandCall&)> async_body;
};

// The registered commands, in the order of the table.
std::span<const CommandEntry> command_table();
const CommandEntry* find_command(std::string_view name);

// Answers whether the name is registered; a registered call is taken over and answered exactly once.
bool invoke_handler(CommandCall call, AnswerFn answer);

// The answer path of one entry: a sync body runs at once, an async one as a task on the call's runtime;
// a body that throws still answers, with an error text. The entry is copied, so it may be a temporary.
void run_entry(const CommandEntry& entry, CommandCall call, AnswerFn answer);

// The shell's text for a name that is not registered.
std::string command_not_found_text(std::string_view name);

}  // namespace tressival::app
