#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tressival::extension_bridge {

// Which browser extensions may receive the session secret and hold a session. With ids set, only the
// origins "chrome-extension://{id}" of those ids count as the companion extension; with none (development
// builds) every origin that begins with "chrome-extension://" does.
struct ExtensionIdPolicy {
  std::vector<std::string> ids;

  bool restricted() const { return !ids.empty(); }
};

// A comma-separated list; blanks around the ids and empty items are dropped.
ExtensionIdPolicy parse_extension_ids(std::string_view list);

// TRESSIVAL_EXTENSION_IDS when set and not empty, else the ids the build was configured with.
ExtensionIdPolicy extension_ids_from_environment();

// The ids compiled into this build (the CMake cache variable TRESSIVAL_EXTENSION_IDS).
std::string_view built_in_extension_ids();

}  // namespace tressival::extension_bridge
