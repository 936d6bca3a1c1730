/*
 * Common ground for commands that talk to the hosted backend or the application server. One group
 * of functions builds requests with the headers each server expects, another sends them and parses
 * the reply, and the rest picks texts out of replies for answers and errors. An HTTP error status
 * is not a failure of the transfer: it comes back in the JsonReply, and the caller decides what it
 * means.
 */
#include "commands/backend_request.hpp"

#include <fmt/format.h>

namespace tressival::commands {

namespace {

constexpr std::string_view kJson = "application/json";

std::string bearer_value(std::string_view token) {
  return fmt::format("Bearer {}", token);
}

}  // namespace

// Auth sends no Authorization, Read no Content-Type, and Insert sends both and also asks for the
// stored rows in the reply. The anonymous key goes along in all cases.
Headers backend_headers(BackendRequestKind kind, std::string_view anon_key, std::string_view access_token) {
  Headers h;
  h.emplace_back("apikey", std::string(anon_key));
  if (kind != BackendRequestKind::Auth) h.emplace_back("Authorization", bearer_value(access_token));
  if (kind != BackendRequestKind::Read) h.emplace_back("Content-Type", std::string(kJson));
  if (kind == BackendRequestKind::Insert) h.emplace_back("Prefer", "return=representation");
  return h;
}

Headers app_server_headers(Bearer bearer, std::string_view access_token) {
  Headers h;
  if (bearer == Bearer::Caller) h.emplace_back("Authorization", bearer_value(access_token));
  h.emplace_back("Content-Type", std::string(kJson));
  return h;
}

// Compact, on one line, with non-ASCII characters written as they are instead of escaped.
std::string json_text(const Json& value) {
  // Values come from parsed JSON and so are valid UTF-8; replacing keeps a stray byte from throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

support::HttpRequest backend_request(const app::BackendConfig& config, BackendRequestKind kind,
                                     std::string method, std::string_view path, std::string_view access_token,
                                     const std::optional<Json>& body) {
  support::HttpRequest r;
  r.method = std::move(method);
  // The two parts are joined as they stand, so the path has to bring its own leading slash.
  r.url = config.supabase_url + std::string(path);
  r.headers = backend_headers(kind, config.supabase_anon_key, access_token);
  if (body) r.body = json_text(*body);
  return r;
}

support::HttpRequest app_server_request(const app::BackendConfig& config, std::string method,
                                        std::string_view path, Bearer bearer, std::string_view access_token,
                                        const Json& body) {
  support::HttpRequest r;
  r.method = std::move(method);
  r.url = config.backend_url + std::string(path);
  r.headers = app_server_headers(bearer, access_token);
  r.body = json_text(body);
  return r;
}

// Failures other than network ones are worded as parse errors.
std::string transfer_error_text(const support::HttpError& error) {
  if (error.kind == support::HttpErrorKind::Network) return support::network_error_text(error);
  return fmt::format("Parse error: {}", error.message);
}

Result<JsonReply> read_json_reply(const support::HttpOutcome& outcome) {
  if (!outcome.ok()) return err(transfer_error_text(outcome.error()));
  // The body is parsed before the status is looked at, so an error page in HTML ends as a parse
  // failure and its status is not reported.
  TV_TRY(Json body, support::parse_json_body(outcome.response().body));
  return JsonReply{outcome.response().status, std::move(body)};
}

asio::awaitable<support::HttpOutcome> send_request(support::HttpRequest request) {
  // The client lives in the coroutine's frame and so outlasts the transfer it is awaited for.
  support::HttpClient client;
  co_return co_await client.send(std::move(request));
}

asio::awaitable<Result<JsonReply>> send_for_json(support::HttpRequest request) {
  auto outcome = co_await send_request(std::move(request));
  co_return read_json_reply(outcome);
}

// Gives nothing for a value that is not an object, a missing key or a member of another type, so
// callers need no checks of their own.
std::optional<std::string> string_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Members that are not texts are passed over: for keys `msg`, `error` the reply {"msg": 5,
// "error": "x"} gives "x".
std::optional<std::string> first_string_member(const Json& value,
                                               std::initializer_list<std::string_view> keys) {
  for (auto k : keys)
    if (auto s = string_member(value, k)) return s;
  return std::nullopt;
}

std::string access_token_of(const Json& params) {
  return string_member(params, "access_token").value_or("");
}

app::CommandResult pass_on(const Json& value) {
  return OrderedJson(value);
}

bool is_refusal(long status) {
  return status == 401 || status == 403;
}

// A 403 without a message for the step "Save" reads "Save: request refused (HTTP 403)".
std::string refusal_text(std::string_view failed_step, const JsonReply& reply) {
  auto message = first_string_member(reply.body, {"message", "msg", "error_description", "error"});
  return fmt::format("{}: {} (HTTP {})", failed_step, message.value_or("request refused"), reply.status);
}

std::string app_server_error_text(const JsonReply& reply) {
  // An `error` that is an object is not used; with status 502 the text is then "Backend returned
  // HTTP 502".
  if (auto e = string_member(reply.body, "error")) return *e;
  return fmt::format("Backend returned HTTP {}", reply.status);
}

}  // namespace tressival::commands
