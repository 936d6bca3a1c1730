/*
 * Supplies the observer that wraps a command in a span. Calling it with a CommandCall opens the
 * span, and the function it returns takes the result, reports an error if there is one, and ends
 * the span.
 */
#include "app/command_telemetry.hpp"

#include <memory>
#include <mutex>

#include "app/error_reporting.hpp"
#include "app/otel.hpp"

namespace tressival::app {

std::optional<std::string> call_traceparent(const Json& args) {
  if (!args.is_object()) return std::nullopt;
  for (const char* key : {"traceparent", "_traceparent"}) {
    // A `traceparent` that is not a string or is empty does not end the search; `_traceparent` is
    // still tried.
    auto it = args.find(key);
    if (it != args.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  return std::nullopt;
}

CommandObserver command_telemetry_observer() {
  return [](const CommandCall& call) -> std::function<void(const CommandResult&)> {
    // Shared because std::function needs a copyable target; each copy of the completion then ends
    // the same span.
    auto span = std::make_shared<Span>(command_span(call.name, call_traceparent(call.args)));
    // The name is copied, since the completion may run after the call itself is gone.
    return [span, name = call.name](const CommandResult& result) {
      if (!result) report_command_error(name, result.error());
      span->end();
    };
  };
}

void install_command_telemetry() {
  static std::once_flag once;
  std::call_once(once, [] { set_command_observer(command_telemetry_observer()); });
}

}  // namespace tressival::app
