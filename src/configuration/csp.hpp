#pragma once

#include <string>
#include <string_view>

#include "configuration/deployment.hpp"

namespace tressival::configuration {

// scheme://host[:port] of an address, lower-case, without a default port; the text itself when it has
// no "scheme://".
std::string origin_of(std::string_view url);
// The origin of the hosted backend's realtime channel: the same host over wss (ws for an http setting).
std::string realtime_origin_of(std::string_view url);

// The page's content-security policy: ten directives, sources joined by single spaces, directives by "; ".
std::string build_csp(const DeploymentSettings& settings);

}  // namespace tressival::configuration
