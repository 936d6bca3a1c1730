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

// Where the page shows the agent's headshot from: the hosted backend's public bucket.
inline constexpr std::string_view kHeadshotBucketPath = "/storage/v1/object/public/agent-headshots/";
// That bucket as a source of `img-src`; empty when the address has no scheme.
std::string headshot_source(std::string_view supabase_url);

// The page's content-security policy: ten directives, sources joined by single spaces, directives by "; ".
std::string build_csp(const DeploymentSettings& settings);

}  // namespace tressival::configuration
