#pragma once

// Requests to the two outside services the account and generation commands talk to: the hosted
// backend (authentication and REST) and the application server. Building a request and reading its
// reply are plain functions; only send_request touches the network.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "support/http_client.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tressival::commands {

using Headers = std::vector<std::pair<std::string, std::string>>;

// What a hosted-backend request is decides which headers it carries.
enum class BackendRequestKind {
  Auth,    // authentication endpoints: apikey and Content-Type, never a bearer
  Read,    // apikey and the caller's bearer, no body
  Write,   // apikey, bearer and Content-Type
  Insert,  // a write that asks for the stored row back
};

// The application server either acts for the signed-in agent or for nobody in particular.
enum class Bearer { None, Caller };

Headers backend_headers(BackendRequestKind kind, std::string_view anon_key,
                        std::string_view access_token = {});
Headers app_server_headers(Bearer bearer, std::string_view access_token = {});

// The JSON text of a body the program sends.
std::string json_text(const Json& value);

// `path` starts with "/" and may carry a query; it is appended to the base URL as it stands.
support::HttpRequest backend_request(const app::BackendConfig& config, BackendRequestKind kind,
                                     std::string method, std::string_view path,
                                     std::string_view access_token = {},
                                     const std::optional<Json>& body = std::nullopt);
support::HttpRequest app_server_request(const app::BackendConfig& config, std::string method,
                                        std::string_view path, Bearer bearer, std::string_view access_token,
                                        const Json& body);

// A reply whose body was read and parsed as JSON.
struct JsonReply {
  long status = 0;
  Json body;
  bool success() const { return status >= 200 && status < 300; }
};

// A transfer that failed: no status is "Network error: {}"; a body cut short is "Parse error: {}".
std::string transfer_error_text(const support::HttpError& error);

// The reading most commands share: no reply is "Network error: {}"; a body that cannot be read to its
// end or is not JSON is "Parse error: {}", whatever the status.
Result<JsonReply> read_json_reply(const support::HttpOutcome& outcome);

// One exchange with a client of its own, no time-out and no retry.
asio::awaitable<support::HttpOutcome> send_request(support::HttpRequest request);
asio::awaitable<Result<JsonReply>> send_for_json(support::HttpRequest request);

// The member's text when `value` is an object and the member is a JSON string.
std::optional<std::string> string_member(const Json& value, std::string_view key);
// The first of `keys` that `value` holds as a text.
std::optional<std::string> first_string_member(const Json& value,
                                               std::initializer_list<std::string_view> keys);
// The caller's token inside an argument passed as a whole: empty when there is none.
std::string access_token_of(const Json& params);

// A received value handed to the page: objects keep the byte order of their keys.
app::CommandResult pass_on(const Json& value);

// The hosted backend refused the caller's token or rights. Such a reply is an error, not a result: the
// page's sign-in retry looks for the status in the error text.
bool is_refusal(long status);
std::string refusal_text(std::string_view failed_step, const JsonReply& reply);

// The application server's error reply as one text: its `error` text, else the bare status.
std::string app_server_error_text(const JsonReply& reply);

}  // namespace tressival::commands
