#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "support/record.hpp"

namespace tressival::extension_bridge {
class BridgeState;
}

namespace tressival::commands {

namespace app = tressival::app;
using app::CommandResult;

struct GenerateReplyParams {};
TV_RECORD(GenerateReplyParams)

struct MatchConversationsParams {};
TV_RECORD(MatchConversationsParams)

asio::awaitable<CommandResult> fetch_thread(std::shared_ptr<extension_bridge::BridgeState> bridge, std::string thread_id);
asio::awaitable<CommandResult> fetch_conversations(std::shared_ptr<extension_bridge::BridgeState> bridge);
asio::awaitable<CommandResult> generate_reply(std::shared_ptr<app::AppState> state, GenerateReplyParams params);
asio::awaitable<CommandResult> match_conversations(std::shared_ptr<app::AppState> state, MatchConversationsParams params);

}  // namespace tressival::commands
