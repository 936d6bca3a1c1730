#pragma once

// The pieces the listings, campaign and import commands share when they talk to the hosted backend's
// REST interface and to the application server: header sets, the status text of error messages and
// the reading of a reply.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/http_client.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tressival::commands::rest {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Reads: the anonymous key and the caller's bearer, nothing else.
Headers read_headers(std::string_view anon_key, std::string_view access_token);
// Inserts that ask for the stored rows back.
Headers insert_headers(std::string_view anon_key, std::string_view access_token);
// The application server acting for the signed-in agent; never the hosted backend's key.
Headers app_server_headers(std::string_view access_token);

// "404 Not Found"; a code without a standard phrase reads "599 <unknown status code>".
std::string status_text(long status);

// The reply body as text in the character set its Content-Type names (UTF-8 when it names none);
// bytes that do not decode become U+FFFD.
std::string body_text(const support::HttpResponse& response);

// The outcome of a request whose body is read as JSON before its status is looked at: no reply is
// "Network error: {}", a body that cannot be read to its end or is not JSON is "Parse error: {}".
struct JsonReply {
  long status = 0;
  Json body;
  bool success() const { return status >= 200 && status < 300; }
};
Result<JsonReply> read_json_reply(const support::HttpOutcome& outcome);

// A transfer that failed: no status is a network error; a body cut short is a reading error.
std::string transfer_error_text(const support::HttpError& error);

// The caller's token inside an argument passed as a whole: the text of `access_token` when `params` is
// an object that holds it as text, else empty.
std::string access_token_of(const Json& params);

// A received value handed on to the page; objects keep their keys in byte order.
OrderedJson pass_on(const Json& value);

}  // namespace tressival::commands::rest
