#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace tressival::app {

// What every event of this process carries.
struct EventDefaults {
  std::string release;
  std::string environment;
};

// The event of one failed command: level error, message "{command}: {error}", tags `command` and
// `kind`; the members of an object `extra` become extra data, any other extra value is ignored.
Json command_error_event(std::string_view command, std::string_view error, const std::optional<Json>& extra);

// The event of a crash: level fatal with one exception of the given type, value and mechanism.
Json crash_event(std::string_view type, std::string_view value, std::string_view mechanism,
                 const Json& stacktrace);

// Fills the members that every event shares (identifier, time, release, environment, platform, SDK,
// contexts), leaving the members the event already has.
void complete_event(Json& event, std::string_view event_id, double unix_seconds,
                    const EventDefaults& defaults);

// One envelope holding one event.
std::string event_envelope(const Json& event);

// A page's envelope as it goes out: its header must be a JSON object; an address it names is removed so
// that only the program's own project receives it.
Result<std::string> outgoing_page_envelope(std::string_view envelope);

// The stack as frames (outermost first) from return addresses as backtrace(3) gives them (innermost first).
Json stacktrace_json(std::span<void* const> addresses);
// The calling thread's stack, without the innermost `skip` frames.
Json current_stacktrace(int skip);

}  // namespace tressival::app
