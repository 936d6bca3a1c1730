/*
 * Declares the conversation commands and the parameter records that two of them take. The bridge
 * commands take plain arguments; the server commands take a record, from which a body function
 * picks what is sent.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "support/record.hpp"

namespace tressival::extension_bridge {
// Declared only by name: this header passes the bridge by shared pointer and does not need its
// definition.
class BridgeState;
}

namespace tressival::commands {

namespace app = tressival::app;
using app::CommandResult;

struct GenerateReplyParams {
  // Goes out as the request's bearer and is not put in the body.
  std::string access_token;
  std::string message;
  // Any JSON shape is passed on as it is; an absent one is sent as null.
  std::optional<Json> context;
};
TV_RECORD(GenerateReplyParams, TV_FIELD(access_token), TV_FIELD(message), TV_FIELD(context))

struct MatchConversationsParams {
  std::string access_token;
  // Only a list is accepted; its items are passed on as they are.
  std::vector<Json> conversations;
};
TV_RECORD(MatchConversationsParams, TV_FIELD(access_token), TV_FIELD(conversations))

inline constexpr std::uint64_t kConversationsTimeoutSeconds = 120;

// Separate from the commands, so a body can be built without a request.
Json smart_reply_body(const GenerateReplyParams& params);
Json match_conversations_body(const MatchConversationsParams& params);

asio::awaitable<CommandResult> fetch_thread(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                            std::string thread_id);
asio::awaitable<CommandResult> fetch_conversations(std::shared_ptr<extension_bridge::BridgeState> bridge);
asio::awaitable<CommandResult> generate_reply(std::shared_ptr<app::AppState> state,
                                              GenerateReplyParams params);
asio::awaitable<CommandResult> match_conversations(std::shared_ptr<app::AppState> state,
                                                   MatchConversationsParams params);

}  // namespace tressival::commands
