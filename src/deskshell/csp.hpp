#pragma once

#include <span>
#include <string>
#include <string_view>

#include "deskshell/assets.hpp"

namespace deskshell {

// The policy with the script hash sources appended to `script-src`. Without a `script-src` the hashes
// go into a new one that starts from `default-src`'s sources, so that adding hashes never narrows it.
std::string csp_with_script_hashes(std::string_view policy, std::span<const CspHash> hashes);

}  // namespace deskshell
