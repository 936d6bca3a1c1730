#include "commands/conversations.hpp"

namespace tressival::commands {

asio::awaitable<CommandResult> fetch_thread(std::shared_ptr<extension_bridge::BridgeState> bridge, std::string thread_id) {
  (void)bridge; (void)thread_id;
  co_return app::not_implemented("fetch_thread");
}

asio::awaitable<CommandResult> fetch_conversations(std::shared_ptr<extension_bridge::BridgeState> bridge) {
  (void)bridge;
  co_return app::not_implemented("fetch_conversations");
}

asio::awaitable<CommandResult> generate_reply(std::shared_ptr<app::AppState> state, GenerateReplyParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("generate_reply");
}

asio::awaitable<CommandResult> match_conversations(std::shared_ptr<app::AppState> state, MatchConversationsParams params) {
  (void)state; (void)params;
  co_return app::not_implemented("match_conversations");
}

}  // namespace tressival::commands
