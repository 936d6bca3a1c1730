#pragma once

// The texts the listings commands put into their error messages: a reply's status and its body. The
// requests themselves and the reading of their replies are in backend_request.hpp.

#include <string>

#include "support/http_client.hpp"

namespace tressival::commands::rest {

// "404 Not Found"; a code without a standard phrase reads "599 <unknown status code>".
std::string status_text(long status);

// The reply body as text in the character set its Content-Type names (UTF-8 when it names none);
// bytes that do not decode become U+FFFD.
std::string body_text(const support::HttpResponse& response);

}  // namespace tressival::commands::rest
