/*
 * Plays the server's side of a channel protocol over WebSocket, turning one JSON message into the
 * list of messages to send back. A topic must be joined before its other events are taken;
 * m_joined keeps the ref of each join until the topic is left. The "phoenix" topic stands apart
 * and needs no join.
 */
#include "integration/fakes/fake_realtime.hpp"

#include "support/json.hpp"

namespace tressival::fakes {

namespace {

std::string frame(const std::string& topic, const std::string& event, Json payload, Json ref) {
  return Json{{"topic", topic}, {"event", event}, {"payload", std::move(payload)}, {"ref", std::move(ref)}}
      .dump();
}

std::string reply(const std::string& topic, const Json& ref, const std::string& status, Json response) {
  return frame(topic, "phx_reply", Json{{"status", status}, {"response", std::move(response)}}, ref);
}

}  // namespace

std::vector<std::string> FakeRealtimeSession::answer(const std::string& message) {
  auto parsed = support::parse_json(message);
  // Text that is not a JSON object with a string topic and event gets no answer, and the session
  // goes on.
  if (!parsed || !parsed->is_object() || !(*parsed)["topic"].is_string() || !(*parsed)["event"].is_string())
    return {};
  const Json& m = *parsed;
  const std::string topic = m["topic"].get<std::string>();
  const std::string event = m["event"].get<std::string>();
  const Json ref = m.value("ref", Json());
  const Json payload = m.value("payload", Json::object());

  if (topic == "phoenix") {
    if (event == "heartbeat") return {reply(topic, ref, "ok", Json::object())};
    return {};
  }
  if (event == "phx_join") {
    const Json token = payload.is_object() ? payload.value("access_token", Json()) : Json();
    // Only a string token is checked; a join without one is accepted. A refused join leaves
    // m_joined as it was.
    if (token.is_string() && !m_token_is_live(token.get<std::string>()))
      return {reply(topic, ref, "error", Json{{"reason", "Invalid token"}})};
    // Each row-change subscription comes back with the id the service gave it.
    Json changes = Json::array();
    const Json config = payload.is_object() ? payload.value("config", Json::object()) : Json::object();
    if (config.is_object() && config.value("postgres_changes", Json()).is_array())
      for (Json change : config["postgres_changes"]) {
        if (!change.is_object()) continue;
        // Ids continue across joins of this session, so two channels do not share one.
        change["id"] = m_next_subscription_id++;
        changes.push_back(std::move(change));
      }
    // Kept as text for the later close message: a numeric ref 3 is stored as "3". Joining again
    // replaces it.
    m_joined[topic] = ref.is_string() ? ref.get<std::string>() : ref.dump();
    std::vector<std::string> out{reply(topic, ref, "ok", Json{{"postgres_changes", changes}})};
    if (!changes.empty()) {
      // Drops the 9 characters of the prefix, so "realtime:room" is reported as "room".
      const std::string channel = topic.rfind("realtime:", 0) == 0 ? topic.substr(9) : topic;
      out.push_back(frame(topic, "system",
                          Json{{"channel", channel},
                               {"extension", "postgres_changes"},
                               {"message", "Subscribed to PostgreSQL"},
                               {"status", "ok"}},
                          nullptr));
    }
    return out;
  }
  const auto joined = m_joined.find(topic);
  if (joined == m_joined.end()) return {reply(topic, ref, "error", Json{{"reason", "unmatched topic"}})};
  if (event == "phx_leave") {
    // Copied before the erase, which invalidates the iterator. The reply carries the ref of the
    // leave, the close that of the join.
    const std::string join_ref = joined->second;
    m_joined.erase(joined);
    return {reply(topic, ref, "ok", Json::object()), frame(topic, "phx_close", Json::object(), join_ref)};
  }
  // A new token for a joined channel, and anything else a client sends there, is taken without an answer.
  return {};
}

}  // namespace tressival::fakes
