/*
 * Fetches listings from the hosted backend and sends CSV imports to the app server. The listing
 * fetch either takes one limited batch or walks the pages by cursor, gathering rows in one array
 * and reporting progress as it goes. The other commands send a single request through
 * send_for_json. Fetches turn a status outside success into an error, while imports hand the
 * server's reply back either way.
 */
#include "commands/listings.hpp"

#include <fmt/format.h>

#include <exception>

#include "commands/backend_request.hpp"
#include "commands/listings_query.hpp"
#include "commands/rest_requests.hpp"
#include "support/http_client.hpp"
#include "support/http_status.hpp"

namespace tressival::commands {

using support::HttpClient;
using support::HttpRequest;

// Requests are built into named values before they are awaited: g++ 12 may destroy a temporary of a
// co_await expression twice.

namespace {

// An exception from the client's constructor becomes an error value, so that fetch_listings_from
// reports it in the same way as its other failures.
Result<HttpClient> make_client() {
  try {
    return HttpClient();
  } catch (const std::exception& e) {
    return err(fmt::format("Client error: {}", e.what()));
  }
}

HttpRequest listings_get(const app::BackendConfig& config, const std::string& path, const std::string& token,
                         std::chrono::milliseconds timeout) {
  HttpRequest request = backend_request(config, BackendRequestKind::Read, "GET", path, token);
  // Set after the request is built, so it replaces whatever time-out backend_request has chosen.
  request.timeout = timeout;
  return request;
}

// A refusal whose body is then cut or stalls is still a refusal: its status says more than the reading
// error would. Answers the status, or none when there is no refusal to tell.
std::optional<long> refused_status(const support::HttpOutcome& outcome) {
  // With a complete response the status alone decides: 404 is returned as a refusal, and 200 gives
  // none.
  if (outcome.ok()) {
    const support::HttpResponse& r = outcome.response();
    return r.success() ? std::nullopt : std::optional<long>(r.status);
  }
  const support::HttpError& e = outcome.error();
  // The status line has already arrived when reading the body fails. A 503 whose body stalls is
  // thus still told as 503, while a 200 whose body is cut gives none and is left to the caller as
  // a transfer error.
  if (e.kind != support::HttpErrorKind::Body || (e.status >= 200 && e.status < 300)) return std::nullopt;
  return e.status;
}

}  // namespace

// Configuration and parameters are taken by value because the coroutine uses them again after each
// wait, when a caller's reference might be gone.
asio::awaitable<CommandResult> fetch_listings_from(app::BackendConfig config, FetchListingsParams params,
                                                   ProgressFn on_progress,
                                                   std::chrono::milliseconds request_timeout) {
  TV_CO_TRY(HttpClient client, make_client());
  // Built once, so that all pages of a walk are cut from the same filter; a cursor would make no
  // sense under another one.
  const std::string filter = listings_filter_text(params);
  OrderedJson rows = OrderedJson::array();

  if (params.limit) {
    HttpRequest request = listings_get(config, listings_batch_path(filter, *params.limit),
                                       params.access_token, request_timeout);
    // The refusal test must come before the ok() test. A refusal with a complete body is ok() and
    // would be taken for a page, and one with a broken body would be told as a reading error.
    auto outcome = co_await client.send(std::move(request));
    if (auto refused = refused_status(outcome))
      co_return err("Failed to fetch listings: " + support::http_status_text(*refused));
    if (!outcome.ok()) co_return err(transfer_error_text(outcome.error()));
    TV_CO_CHECK(take_listings_page(rows, outcome->body, config.r2_public_url));  // one batch: no walk
  } else {
    // Starts without a value, which asks for the first page.
    std::optional<std::string> cursor;
    for (;;) {
      HttpRequest request =
          listings_get(config, listings_page_path(filter, cursor), params.access_token, request_timeout);
      auto outcome = co_await client.send(std::move(request));
      // Unlike the single batch, the walk adds an excerpt of the body to its error message.
      if (auto refused = refused_status(outcome)) {
        // A body that cannot be read counts as empty.
        const std::string text = outcome.ok() ? rest::body_text(outcome.response()) : std::string();
        co_return err(fmt::format("Failed to fetch listings page: {} {}", support::http_status_text(*refused),
                                  error_excerpt(text)));
      }
      // An error on a later page ends the whole fetch, and the rows gathered so far are not
      // returned.
      if (!outcome.ok()) co_return err(transfer_error_text(outcome.error()));
      TV_CO_TRY(const ListingsPageStep step, take_listings_page(rows, outcome->body, config.r2_public_url));
      // No overall count is read during the walk, so total repeats loaded: after 500 rows both are
      // 500. The callback may be empty, hence the second test.
      if (step.announce && on_progress) on_progress(Json{{"loaded", rows.size()}, {"total", rows.size()}});
      // A page that yields no cursor is the last one, and this is the loop's only exit other than
      // an error.
      if (!step.cursor) break;
      cursor = step.cursor;
    }
  }

  co_return rows;
}

asio::awaitable<CommandResult> fetch_listings(std::shared_ptr<app::AppState> state,
                                              std::shared_ptr<app::AppHandle> app,
                                              FetchListingsParams params) {
  // The lambda holds its own shared pointer, so the handle stays alive for as long as progress can
  // be reported.
  ProgressFn progress = [app](const Json& payload) { app->emit("listings_progress", payload); };
  co_return co_await fetch_listings_from(state->config, std::move(params), std::move(progress));
}

asio::awaitable<CommandResult> fetch_listing_detail(std::shared_ptr<app::AppState> state,
                                                    FetchListingDetailParams params) {
  HttpRequest request = backend_request(state->config, BackendRequestKind::Read, "GET",
                                        listing_detail_path(params.listing_id), params.access_token);
  TV_CO_TRY(JsonReply reply, co_await send_for_json(std::move(request)));
  if (!reply.success())
    co_return err("Failed to fetch listing detail: " + support::http_status_text(reply.status));
  if (reply.body.is_array()) {
    // No matching row is not an error: the page gets null.
    if (reply.body.empty()) co_return OrderedJson(nullptr);
    // The query may answer with an array even for one listing, so the first row is unwrapped and
    // any others are ignored.
    co_return pass_on(reply.body.front());
  }
  co_return pass_on(reply.body);
}

asio::awaitable<CommandResult> fetch_facebook_listings(std::shared_ptr<app::AppState> state,
                                                       FetchFacebookListingsParams params) {
  HttpRequest request = backend_request(state->config, BackendRequestKind::Read, "GET",
                                        facebook_listings_path(params.user_id), params.access_token);
  TV_CO_TRY(JsonReply reply, co_await send_for_json(std::move(request)));
  // The message carries only the status; the body of a failed reply is not passed on.
  if (!reply.success())
    co_return err("Failed to fetch Facebook listings: " + support::http_status_text(reply.status));
  co_return pass_on(reply.body);
}

// The parameters are sent whole as the request body, and the token is also taken out of them for
// the caller's authorisation.
asio::awaitable<CommandResult> import_csv_to_backend(Json params, std::shared_ptr<app::AppState> state,
                                                     std::shared_ptr<app::AppHandle> app) {
  HttpRequest request = app_server_request(state->config, "POST", "/api/import-csv", Bearer::Caller,
                                           access_token_of(params), params);
  TV_CO_TRY(JsonReply reply, co_await send_for_json(std::move(request)));
  // The server's refusal is still handed back as it came, but it is not announced as a finished import.
  if (reply.success()) app->emit("import-progress", Json{{"result", reply.body}, {"status", "complete"}});
  co_return pass_on(reply.body);
}

asio::awaitable<CommandResult> import_csv(std::shared_ptr<app::AppState> state,
                                          std::shared_ptr<app::AppHandle> app, Json params) {
  co_return co_await import_csv_to_backend(std::move(params), std::move(state), std::move(app));
}

// Sends the same request as import_csv, to the same path, so whatever tells a folder from a single
// file must already be in params.
asio::awaitable<CommandResult> import_csv_folder(std::shared_ptr<app::AppState> state,
                                                 std::shared_ptr<app::AppHandle> app, Json params) {
  co_return co_await import_csv_to_backend(std::move(params), std::move(state), std::move(app));
}

}  // namespace tressival::commands
