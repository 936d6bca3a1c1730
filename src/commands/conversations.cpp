/*
 * Serves the conversation commands over two routes. Thread and conversation fetches are relayed
 * through the extension bridge under one shared time limit, while reply generation and matching
 * build a JSON body and POST it to the application server with the caller's token. Both routes
 * hand the other side's JSON to the page and turn a failed exchange into an error.
 */
#include "commands/conversations.hpp"

#include "commands/backend_request.hpp"
#include "commands/extension_link.hpp"

namespace tressival::commands {

namespace {

// The server's JSON is the answer whatever its status: its own error objects reach the page as they are.
asio::awaitable<CommandResult> post_to_app_server(std::shared_ptr<app::AppState> state, std::string path,
                                                  std::string access_token, Json body) {
  auto request = app_server_request(state->config, "POST", path, Bearer::Caller, access_token, body);
  // Leaves early when there is no JSON to pass on. A 422 carrying {"error": "x"} goes on to the
  // page as that object, but a 502 with an HTML page ends here as an error.
  TV_CO_TRY(JsonReply reply, co_await send_for_json(std::move(request)));
  co_return pass_on(reply.body);
}

}  // namespace

Json smart_reply_body(const GenerateReplyParams& params) {
  // A missing context is sent as an explicit null, so the key is there either way: {"context":
  // null, "message": "hi"}.
  return Json{{"context", params.context ? *params.context : Json(nullptr)}, {"message", params.message}};
}

Json match_conversations_body(const MatchConversationsParams& params) {
  // Starts as an array so that an empty list goes out as [] and not as null.
  Json list = Json::array();
  for (const auto& c : params.conversations) list.push_back(c);
  return Json{{"conversations", std::move(list)}};
}

asio::awaitable<CommandResult> fetch_thread(std::shared_ptr<extension_bridge::BridgeState> bridge,
                                            std::string thread_id) {
  // Thread ids are the extension's own: passed back untouched, "fb-" and all.
  Json payload{{"threadId", thread_id}};
  co_return co_await relay_to_extension(std::move(bridge), "fetchThread", std::move(payload),
                                        kConversationsTimeoutSeconds);
}

asio::awaitable<CommandResult> fetch_conversations(std::shared_ptr<extension_bridge::BridgeState> bridge) {
  // The action takes no parameters, but its payload is still an object, an empty one.
  co_return co_await relay_to_extension(std::move(bridge), "fetchConversations", Json::object(),
                                        kConversationsTimeoutSeconds);
}

asio::awaitable<CommandResult> generate_reply(std::shared_ptr<app::AppState> state,
                                              GenerateReplyParams params) {
  Json body = smart_reply_body(params);
  co_return co_await post_to_app_server(std::move(state), "/api/smart-replies", params.access_token,
                                        std::move(body));
}

asio::awaitable<CommandResult> match_conversations(std::shared_ptr<app::AppState> state,
                                                   MatchConversationsParams params) {
  Json body = match_conversations_body(params);
  co_return co_await post_to_app_server(std::move(state), "/api/match-conversations", params.access_token,
                                        std::move(body));
}

}  // namespace tressival::commands
