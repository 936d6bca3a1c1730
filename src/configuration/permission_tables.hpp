#pragma once

#include <vector>

#include "deskshell/acl.hpp"

namespace tressival::configuration {

// The permission sets that the shell's built-in groups and its plugins publish.
const std::vector<deskshell::Manifest>& permission_manifests();

// The one capability of the window "main": what the page may call of the shell.
const std::vector<deskshell::Capability>& capabilities();

}  // namespace tressival::configuration
