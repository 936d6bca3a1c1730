// The stand-in hosted backend's realtime service, spoken to over a real WebSocket as the page's realtime
// client speaks to it: what each message gets back, and who is let in.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <string>
#include <vector>

#include "integration/fakes/fake_backend.hpp"
#include "support/json.hpp"

namespace tressival::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// A small WebSocket client talks to the fake backend in two ways: one test compares the
// handshake's HTTP status for different keys, the other plays a fixed series of messages over one
// connection and compares the frames that come back. The fixture signs in an account under this
// address to get the token that a join needs. Outgoing messages come from join and push, expected
// replies from answer, and exchange pairs each message with its frames.
constexpr const char* kEmail = "agent@example.com";

// The context is declared before the stream because the stream is built on it: members are
// initialised in this order and destroyed in reverse.
struct Socket {
  asio::io_context io;
  websocket::stream<tcp::socket> ws{io};
  websocket::response_type response;
  beast::error_code handshake;

  Socket(std::uint16_t port, const std::string& target) {
    tcp::resolver resolver(io);
    asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    // With an error code passed in, a refused upgrade is recorded in `handshake` instead of
    // thrown, and `response` keeps the HTTP answer, so a 401 can be examined.
    ws.handshake(response, "127.0.0.1:" + std::to_string(port), target, handshake);
  }

  void send(const Json& message) { ws.write(asio::buffer(message.dump())); }

  // Every frame the service sends until it answers the heartbeat that follows `message`: the frames
  // that `message` alone brought, and proof that it brought no more.
  std::vector<Json> exchange(const Json& message) {
    send(message);
    send(Json{{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", Json::object()}, {"ref", "hb"}});
    std::vector<Json> frames;
    // This ends only at the reply with ref "hb", so no message under test may use that ref on the
    // phoenix topic. The heartbeat step uses "h1", and its reply is therefore collected like any
    // other frame.
    for (;;) {
      // A read appends to its buffer, so each frame gets a new one; a reused buffer would run two
      // frames together.
      beast::flat_buffer buffer;
      ws.read(buffer);
      Json frame = Json::parse(beast::buffers_to_string(buffer.data()));
      if (frame["topic"] == "phoenix" && frame["ref"] == "hb") return frames;
      frames.push_back(std::move(frame));
    }
  }
};

// The same ref serves as the join_ref. The service names the channel's join by it later, when the
// channel closes.
Json join(const std::string& topic, const Json& token, const std::string& ref) {
  return Json{{"topic", topic},
              {"event", "phx_join"},
              {"payload",
               {{"config",
                 {{"broadcast", {{"ack", false}, {"self", false}}},
                  {"presence", {{"key", ""}}},
                  {"postgres_changes",
                   Json::array({{{"event", "INSERT"}, {"schema", "public"}, {"table", "appointments"}}})},
                  {"private", false}}},
                {"access_token", token}}},
              {"ref", ref},
              {"join_ref", ref}};
}

// The payload is always empty, so even an access_token push carries no token here; the replies
// tested depend on whether the topic is joined.
Json push(const std::string& topic, const std::string& event, const std::string& ref) {
  return Json{
      {"topic", topic}, {"event", event}, {"payload", Json::object()}, {"ref", ref}, {"join_ref", nullptr}};
}

// The service's answer to the push with `ref`.
Json answer(const std::string& topic, const std::string& ref, const std::string& status, Json response) {
  return Json{{"topic", topic},
              {"event", "phx_reply"},
              {"payload", {{"status", status}, {"response", std::move(response)}}},
              {"ref", ref}};
}

// The framework builds a new fixture for each test, so the two tests share neither backend nor
// token.
class RealtimeStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.add_account(kEmail, "secret-password");
    token = backend.sign_in(kEmail)["access_token"].get<std::string>();
  }
  std::string target(const std::string& key) const {
    return "/realtime/v1/websocket?apikey=" + key + "&eventsPerSecond=5&vsn=1.0.0";
  }

  fakes::FakeBackend backend;
  std::string token;
};

TEST_F(RealtimeStandIn, LetsInOnlyTheProjectsKey) {
  struct Case {
    std::string target;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {target(backend.anon_key()), 101},
      {target("another-key"), 401},
      {"/realtime/v1/websocket?vsn=1.0.0", 401},
  };
  for (const auto& c : cases) {
    Socket s(backend.server().port(), c.target);
    EXPECT_EQ(s.response.result_int(), c.status) << c.target;
    // The handshake error must be clear exactly when the status is 101, the code for a switch to
    // WebSocket.
    EXPECT_EQ(!s.handshake, c.status == 101) << c.target;
  }
}

TEST_F(RealtimeStandIn, AnswersEachMessageAsTheServiceDoes) {
  Socket s(backend.server().port(), target(backend.anon_key()));
  ASSERT_FALSE(s.handshake) << s.handshake.message();
  const std::string topic = "realtime:appointments:u1";
  // The reply to a join repeats the requested change and adds an id to it.
  const Json reply_ok_join = answer(
      topic, "1", "ok",
      {{"postgres_changes",
        Json::array({{{"event", "INSERT"}, {"id", 1}, {"schema", "public"}, {"table", "appointments"}}})}});
  // The channel is the topic without its "realtime:" prefix: "realtime:appointments:u1" becomes
  // "appointments:u1". This frame is sent unasked after the join's reply, so its ref is null.
  const Json subscribed = {{"topic", topic},
                           {"event", "system"},
                           {"payload",
                            {{"channel", "appointments:u1"},
                             {"extension", "postgres_changes"},
                             {"message", "Subscribed to PostgreSQL"},
                             {"status", "ok"}}},
                           {"ref", nullptr}};
  struct Step {
    const char* what;
    Json sent;
    std::vector<Json> answered;
  };
  // In order, on one connection: the channel's state carries from step to step.
  const std::vector<Step> steps = {
      {"a heartbeat is answered",
       push("phoenix", "heartbeat", "h1"),
       {answer("phoenix", "h1", "ok", Json::object())}},
      {"a push to a channel never joined is refused",
       push(topic, "access_token", "2"),
       {answer(topic, "2", "error", {{"reason", "unmatched topic"}})}},
      {"a join with a token that is no longer live is refused",
       join("realtime:other", "expired-token", "3"),
       {answer("realtime:other", "3", "error", {{"reason", "Invalid token"}})}},
      {"a join with the agent's token subscribes", join(topic, token, "1"), {reply_ok_join, subscribed}},
      {"a fresh token for a joined channel gets no answer", push(topic, "access_token", "4"), {}},
      {"a leave is answered, then the channel closes",
       push(topic, "phx_leave", "5"),
       {answer(topic, "5", "ok", Json::object()),
        {{"topic", topic}, {"event", "phx_close"}, {"payload", Json::object()}, {"ref", "1"}}}},
      {"a channel left is no longer joined",
       push(topic, "access_token", "6"),
       {answer(topic, "6", "error", {{"reason", "unmatched topic"}})}},
  };
  // Whole frame lists are compared, so order and extra frames count too. The access_token push is
  // refused before the join, silent after it and refused again after the leave, so the steps
  // cannot be reordered. The closing frame carries ref "1" from the join, not "5" from the leave.
  for (const auto& step : steps) EXPECT_EQ(s.exchange(step.sent), step.answered) << step.what;
}

}  // namespace
}  // namespace tressival::testing
