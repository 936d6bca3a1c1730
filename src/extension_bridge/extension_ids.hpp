#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tressival::extension_bridge {

// Which browser extensions may receive the session secret and hold a session. With ids set, only the
// origins "chrome-extension://{id}" of those ids count as the companion extension; with none, only the
// ids the agent has allowed (see TrustedExtensions) do.
struct ExtensionIdPolicy {
  std::vector<std::string> ids;

  bool restricted() const { return !ids.empty(); }
};

// Where an extension id stands with the agent when no ids are set.
enum class Pairing {
  Trusted,  // allowed, now or at an earlier start
  Unknown,  // never answered for: the agent is asked
  Denied,   // refused in this run (or removed from the trusted list)
};
using PairingLookup = std::function<Pairing(std::string_view id)>;

// The form the browser gives extension ids: 32 letters from a to p. Only such ids are ever put to the
// agent, so that a local program cannot fill the screen with prompts for made-up names.
bool is_extension_id(std::string_view id);

// A comma-separated list; blanks around the ids and empty items are dropped.
ExtensionIdPolicy parse_extension_ids(std::string_view list);

// TRESSIVAL_EXTENSION_IDS when set and not empty, else the ids the build was configured with.
ExtensionIdPolicy extension_ids_from_environment();

// The ids compiled into this build (the CMake cache variable TRESSIVAL_EXTENSION_IDS).
std::string_view built_in_extension_ids();

}  // namespace tressival::extension_bridge
