#pragma once

// The hosted backend's realtime service as one connection of its WebSocket sees it: Phoenix frames
// ({topic, event, payload, ref}, protocol 1.0.0), channel joins with row-change subscriptions, heartbeats,
// token hand-over and leaves, answered as the service answers them. New rows are not pushed to a
// subscriber: it finds them through its catch-up read after the join.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tressival::fakes {

class FakeRealtimeSession {
 public:
  // Whether an access token (a user's, or the anon key) may join a channel.
  using TokenCheck = std::function<bool(const std::string& token)>;
  explicit FakeRealtimeSession(TokenCheck token_is_live) : m_token_is_live(std::move(token_is_live)) {}

  // One text message from the client; the messages the service sends back, in order.
  std::vector<std::string> answer(const std::string& message);

 private:
  TokenCheck m_token_is_live;
  std::map<std::string, std::string> m_joined;  // topic -> join ref
  long m_next_subscription_id = 1;
};

}  // namespace tressival::fakes
