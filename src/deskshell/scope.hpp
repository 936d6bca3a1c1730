#pragma once

#include <string_view>

#include "deskshell/acl.hpp"

namespace deskshell {

// A value passes a scope when it matches the pattern of one allow entry under `field` and none of the
// deny entries; with no allow entries nothing passes.
bool in_scope(const ScopeEntries& scope, std::string_view field, std::string_view value);

// The check of a granted call's arguments against its plugin's global scope, before the plugin runs:
// the opener's addresses and the file system's paths.
Result<void> check_call_scope(std::string_view plugin, std::string_view command, const Json& args,
                              const ScopeEntries* scope);

}  // namespace deskshell
