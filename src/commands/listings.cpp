#include "commands/listings.hpp"

namespace tressival::commands {

asio::awaitable<CommandResult> fetch_listings(std::shared_ptr<app::AppState> state, std::shared_ptr<app::AppHandle> app, FetchListingsParams params) {
  (void)state; (void)app; (void)params;
  co_return app::not_implemented("fetch_listings");
}

asio::awaitable<CommandResult> fetch_listing_detail(std::shared_ptr<app::AppState> state, FetchListingDetailParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("fetch_listing_detail");
}

asio::awaitable<CommandResult> fetch_facebook_listings(std::shared_ptr<app::AppState> state, FetchFacebookListingsParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("fetch_facebook_listings");
}

asio::awaitable<CommandResult> import_csv(std::shared_ptr<app::AppState> state, std::shared_ptr<app::AppHandle> app, Json params) {
  (void)state; (void)app; (void)params;
  co_return app::not_implemented("import_csv");
}

asio::awaitable<CommandResult> import_csv_folder(std::shared_ptr<app::AppState> state, std::shared_ptr<app::AppHandle> app, Json params) {
  (void)state; (void)app; (void)params;
  co_return app::not_implemented("import_csv_folder");
}

}  // namespace tressival::commands
