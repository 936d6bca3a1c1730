#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tressival::app {

// The error-reporting project's address:
// "{scheme}://{public_key}[:{secret}]@{host}[:{port}]/{path/}{project_id}".
struct Dsn {
  std::string scheme;  // "http" or "https"
  std::string public_key;
  std::optional<std::string> secret_key;
  std::string host;
  std::optional<std::string> port;
  std::string path;  // the prefix before the project id, "/" at least, ending in "/"
  std::string project_id;

  // Where envelopes are posted.
  std::string envelope_url() const;
  // The value of the X-Sentry-Auth header.
  std::string auth_header(std::string_view client) const;
};

Result<Dsn> parse_dsn(std::string_view text);

}  // namespace tressival::app
