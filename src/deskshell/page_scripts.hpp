#pragma once

#include <string>

namespace deskshell {

// The script world that alone can reach the program's message handler; page scripts run in the page's
// own world and never see it.
inline constexpr const char* kBridgeWorld = "deskshell";
inline constexpr const char* kMessageHandler = "deskshell";

// Injected at document start into the bridge world of the main frame of the program's own page: it owns
// the message handler and hands the page's world the private node the two talk through.
std::string bridge_world_script();

// Injected at document start into the page's world of the same frame: defines `window.__DESKSHELL__`
// ({invoke, listen, emit}) on top of that node.
std::string page_api_script();

// The call the shell evaluates in the bridge world to hand an event to the page.
std::string event_delivery_script(const std::string& event, const std::string& payload_json);

}  // namespace deskshell
