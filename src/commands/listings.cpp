#include "commands/listings.hpp"

#include <fmt/format.h>

#include <exception>

#include "commands/listings_query.hpp"
#include "commands/rest_requests.hpp"
#include "support/http_client.hpp"

namespace tressival::commands {

using support::HttpClient;
using support::HttpRequest;

// Requests are built into named values before they are awaited: g++ 12 may destroy a temporary of a
// co_await expression twice.

namespace {

Result<HttpClient> make_client() {
  try {
    return HttpClient();
  } catch (const std::exception& e) {
    return err(fmt::format("Client error: {}", e.what()));
  }
}

HttpRequest listings_get(const app::BackendConfig& config, const std::string& path, const std::string& token,
                         std::chrono::milliseconds timeout) {
  return HttpRequest{.method = "GET",
                     .url = config.supabase_url + path,
                     .headers = rest::read_headers(config.supabase_anon_key, token),
                     .timeout = timeout};
}

}  // namespace

asio::awaitable<CommandResult> fetch_listings_from(app::BackendConfig config, FetchListingsParams params,
                                                   ProgressFn on_progress,
                                                   std::chrono::milliseconds request_timeout) {
  TV_CO_TRY(HttpClient client, make_client());
  const std::string filter = listings_filter_text(params);
  OrderedJson rows = OrderedJson::array();

  if (params.limit) {
    HttpRequest request = listings_get(config, listings_batch_path(filter, *params.limit),
                                       params.access_token, request_timeout);
    auto outcome = co_await client.send(std::move(request));
    if (!outcome.ok()) co_return err(rest::transfer_error_text(outcome.error()));
    if (!outcome->success()) co_return err("Failed to fetch listings: " + rest::status_text(outcome->status));
    TV_CO_TRY(rows, parse_listings_page(outcome->body));
  } else {
    std::optional<std::string> cursor;
    for (;;) {
      HttpRequest request =
          listings_get(config, listings_page_path(filter, cursor), params.access_token, request_timeout);
      auto outcome = co_await client.send(std::move(request));
      if (!outcome.ok()) co_return err(rest::transfer_error_text(outcome.error()));
      if (!outcome->success()) {
        std::string text = rest::body_text(outcome.response());
        co_return err(fmt::format("Failed to fetch listings page: {} {}", rest::status_text(outcome->status),
                                  error_excerpt(text)));
      }
      TV_CO_TRY(OrderedJson page, parse_listings_page(outcome->body));
      const ListingsPageStep step = next_listings_step(page);
      for (auto& row : page) rows.push_back(std::move(row));
      if (step.announce && on_progress) on_progress(Json{{"loaded", rows.size()}, {"total", rows.size()}});
      if (!step.cursor) break;
      cursor = step.cursor;
    }
  }

  fill_photo_urls(rows, config.r2_public_url);
  co_return rows;
}

asio::awaitable<CommandResult> fetch_listings(std::shared_ptr<app::AppState> state,
                                              std::shared_ptr<app::AppHandle> app,
                                              FetchListingsParams params) {
  ProgressFn progress = [app](const Json& payload) { app->emit("listings_progress", payload); };
  co_return co_await fetch_listings_from(state->config, std::move(params), std::move(progress));
}

asio::awaitable<CommandResult> fetch_listing_detail(std::shared_ptr<app::AppState> state,
                                                    FetchListingDetailParams params) {
  const auto& config = state->config;
  HttpRequest request{.method = "GET",
                      .url = config.supabase_url + listing_detail_path(params.listing_id),
                      .headers = rest::read_headers(config.supabase_anon_key, params.access_token)};
  HttpClient client;
  auto outcome = co_await client.send(std::move(request));
  TV_CO_TRY(rest::JsonReply reply, rest::read_json_reply(outcome));
  if (!reply.success()) co_return err("Failed to fetch listing detail: " + rest::status_text(reply.status));
  if (reply.body.is_array()) {
    if (reply.body.empty()) co_return OrderedJson(nullptr);
    co_return rest::pass_on(reply.body.front());
  }
  co_return rest::pass_on(reply.body);
}

asio::awaitable<CommandResult> fetch_facebook_listings(std::shared_ptr<app::AppState> state,
                                                       FetchFacebookListingsParams params) {
  const auto& config = state->config;
  HttpRequest request{.method = "GET",
                      .url = config.supabase_url + facebook_listings_path(params.user_id),
                      .headers = rest::read_headers(config.supabase_anon_key, params.access_token)};
  HttpClient client;
  auto outcome = co_await client.send(std::move(request));
  TV_CO_TRY(rest::JsonReply reply, rest::read_json_reply(outcome));
  if (!reply.success())
    co_return err("Failed to fetch Facebook listings: " + rest::status_text(reply.status));
  co_return rest::pass_on(reply.body);
}

asio::awaitable<CommandResult> import_csv_to_backend(Json params, std::shared_ptr<app::AppState> state,
                                                     std::shared_ptr<app::AppHandle> app) {
  const std::string token = rest::access_token_of(params);
  HttpRequest request{.method = "POST",
                      .url = state->config.backend_url + "/api/import-csv",
                      .headers = rest::app_server_headers(token),
                      .body = params.dump()};
  HttpClient client;
  auto outcome = co_await client.send(std::move(request));
  TV_CO_TRY(rest::JsonReply reply, rest::read_json_reply(outcome));
  // The server's refusal is still handed back as it came, but it is not announced as a finished import.
  if (reply.success()) app->emit("import-progress", Json{{"result", reply.body}, {"status", "complete"}});
  co_return rest::pass_on(reply.body);
}

asio::awaitable<CommandResult> import_csv(std::shared_ptr<app::AppState> state,
                                          std::shared_ptr<app::AppHandle> app, Json params) {
  co_return co_await import_csv_to_backend(std::move(params), std::move(state), std::move(app));
}

asio::awaitable<CommandResult> import_csv_folder(std::shared_ptr<app::AppState> state,
                                                 std::shared_ptr<app::AppHandle> app, Json params) {
  co_return co_await import_csv_to_backend(std::move(params), std::move(state), std::move(app));
}

}  // namespace tressival::commands
