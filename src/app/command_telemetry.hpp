#pragma once

#include <optional>
#include <string>

#include "app/dispatcher.hpp"
#include "support/json.hpp"

namespace tressival::app {

// The caller's W3C trace context among a call's arguments: `traceparent`, else the page's
// `_traceparent`; texts only.
std::optional<std::string> call_traceparent(const Json& args);

// Opens a command span for every call and, when the call fails, reports one error event tagged with the
// command's name.
CommandObserver command_telemetry_observer();
// Makes it the dispatcher's observer; called by both telemetry start-up steps, idempotent.
void install_command_telemetry();

}  // namespace tressival::app
