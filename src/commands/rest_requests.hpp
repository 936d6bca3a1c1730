#pragma once

// The text of a reply's body as the listings commands put it into their error messages. The requests
// themselves and the reading of their replies are in backend_request.hpp.

#include <string>

#include "support/http_client.hpp"

namespace tressival::commands::rest {

// The reply body as text in the character set its Content-Type names (UTF-8 when it names none);
// bytes that do not decode become U+FFFD.
std::string body_text(const support::HttpResponse& response);

}  // namespace tressival::commands::rest
