#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "deskshell/assets.hpp"

namespace deskshell {

// What the shell answers for one request of the page, whatever carries it (the custom scheme of the
// window or the loopback test server).
struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // HTML only
};

// Resolves the path through the fallback chain; HTML gets the policy with the page's script hashes.
AssetResponse serve_asset(const AssetTable& table, std::string_view policy, std::string_view path);

}  // namespace deskshell
