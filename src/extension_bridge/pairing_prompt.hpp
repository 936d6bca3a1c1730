#pragma once

// Putting a browser extension that is not on the trusted list to the agent, once per id, in a native
// dialog: Allow trusts it from now on, Deny keeps it out for the run.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "deskshell/services.hpp"

namespace tressival::extension_bridge {

class BridgeState;

// The question, naming the extension and what it could do as the agent.
deskshell::Dialogs::MessageBox pairing_question(std::string_view id,
                                                const std::optional<std::string>& version);

// Asks unless the id was asked about in this run or another question is open; returns at once. Without
// a dialog service (a window-less run) nobody can answer, so the id is refused for the run.
void ask_agent_about_extension(const std::shared_ptr<BridgeState>& bridge, std::string id);

}  // namespace tressival::extension_bridge
