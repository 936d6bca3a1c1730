// The HTTP client against a real loopback server: what arrives, and how each way of failing is told apart.

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <future>
#include <mutex>
#include <thread>

#include "integration/fakes/fake_http_server.hpp"
#include "integration/fakes/run_sync.hpp"
#include "support/http_client.hpp"

using namespace tressival;
using fakes::FakeHttpServer;
using fakes::FakeReply;
using support::HttpClient;
using support::HttpErrorKind;
using support::HttpOutcome;
using support::HttpRequest;

namespace {

// Gives each test its own runtime and loopback server, so routes and recorded requests do not
// carry over from one test to the next.
class HttpClientTest : public ::testing::Test {
 protected:
  // Blocks the test thread until the outcome is there. The request is taken by value, so a test
  // can pass the same variable again after changing it.
  HttpOutcome send(HttpRequest req) { return fakes::run_sync(runtime, HttpClient().send(std::move(req))); }
  HttpRequest get(std::string path) { return HttpRequest{.url = server.base_url() + path}; }

  support::Runtime runtime{2};
  FakeHttpServer server;
};

// Binding to port 0 lets the system choose a free port. The number has to be read before close(),
// after which the acceptor has no local endpoint and nothing listens there.
std::uint16_t closed_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  auto port = a.local_endpoint().port();
  a.close();
  return port;
}

// Repeats the alphabet, so byte 26 is 'a' again. A lost 64 KiB chunk shows in the content as well
// as the length: 65536 leaves remainder 16 when divided by 26, which shifts the letters after it.
std::string big_body(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

}  // namespace

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAsGiven) {
  // The route names the path alone; the request below adds a query and still has to match it.
  server.route("POST", "/rest/v1/things", FakeReply::json(201, {{"ok", true}}).with_header("X-Count", "1"));
  HttpRequest req{.method = "POST",
                  .url = server.base_url() + "/rest/v1/things?select=*&id=eq.a%20b",
                  .headers = {{"apikey", "anon"},
                              {"Content-Type", "application/json"},
                              {"Prefer", "return=representation"}},
                  .body = R"({"a":1})"};
  auto out = send(req);
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->status, 201);
  EXPECT_TRUE(out->success());
  EXPECT_EQ(out->body, R"({"ok":true})");
  EXPECT_EQ(out->header("x-count"), "1");
  EXPECT_EQ(out->header("content-type"), "application/json");

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  // The target is compared as sent, with %20 still encoded, while query_param() further down gives
  // the decoded "eq.a b".
  EXPECT_EQ(seen[0].target, "/rest/v1/things?select=*&id=eq.a%20b");
  EXPECT_EQ(seen[0].path, "/rest/v1/things");
  EXPECT_EQ(seen[0].query_param("id"), "eq.a b");
  // The header was sent as "apikey": lookup on the recorded request ignores case, as HTTP header
  // names do.
  EXPECT_EQ(seen[0].header("APIKEY"), "anon");
  EXPECT_EQ(seen[0].header("prefer"), "return=representation");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  // An Expect header would ask the server for an interim reply before the body is sent, so the
  // client must not add one.
  EXPECT_FALSE(seen[0].has_header("expect"));
}

// A caller that wants a content type has to set it. The POST has a body and the GET has none, so
// both forms are covered.
TEST_F(HttpClientTest, AddsNoContentTypeOfItsOwn) {
  server.route("POST", "/api/x", FakeReply::json({{"ok", true}}));
  server.route("GET", "/api/x", FakeReply::json({{"ok", true}}));
  ASSERT_TRUE(send(HttpRequest{.method = "POST", .url = server.base_url() + "/api/x", .body = "a=b"}).ok());
  ASSERT_TRUE(send(get("/api/x")).ok());
  for (const auto& r : server.requests()) {
    EXPECT_FALSE(r.has_header("content-type")) << r.method;
    EXPECT_FALSE(r.has_header("authorization")) << r.method;
  }
}

// DELETE is included because a body on it is unusual and could easily be dropped. The 204 replies
// also show that an empty answer still counts as a response.
TEST_F(HttpClientTest, OtherMethodsCarryTheirBody) {
  for (std::string method : {"PATCH", "PUT", "DELETE"}) {
    server.route(method, "/x", FakeReply::text(204, ""));
    auto out = send(HttpRequest{.method = method, .url = server.base_url() + "/x", .body = "{\"v\":2}"});
    ASSERT_TRUE(out.ok()) << method << ": " << out.error().message;
    EXPECT_EQ(out->status, 204);
  }
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& r : seen) EXPECT_EQ(r.body, "{\"v\":2}") << r.method;
  EXPECT_EQ(seen[2].method, "DELETE");
}

// Registers a new reply under the same path for each case, which relies on a later route()
// replacing the earlier one.
TEST_F(HttpClientTest, ErrorKinds) {
  struct Case {
    const char* name;
    FakeReply reply;
    HttpErrorKind kind;
  };
  // What separates the kinds is whether the status arrived. A connection closed before it is
  // Network; once the headers are through, a short body is Body, even when the cut comes at byte
  // 0.
  std::vector<Case> cases = {
      {"close before status", FakeReply::close_before_status(), HttpErrorKind::Network},
      {"body cut mid-way", FakeReply::cut_body(200, big_body(10000), 4000), HttpErrorKind::Body},
      {"body cut at once", FakeReply::cut_body(200, "{\"a\":1}", 0), HttpErrorKind::Body},
  };
  for (auto& c : cases) {
    server.route("GET", "/fault", c.reply);
    auto out = send(get("/fault"));
    ASSERT_FALSE(out.ok()) << c.name;
    EXPECT_EQ(out.error().kind, c.kind) << c.name << ": " << out.error().message;
    EXPECT_FALSE(out.error().message.empty()) << c.name;
  }
}

TEST_F(HttpClientTest, RefusedPortIsANetworkError) {
  auto out = send(HttpRequest{.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/x"});
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind, HttpErrorKind::Network);
  // rfind with start position 0 can match at the very beginning or not at all, so a result of 0
  // means the text has this prefix.
  EXPECT_EQ(support::network_error_text(out.error()).rfind("Network error: ", 0), 0u);
}

// An error status is still a successful exchange: out.ok() holds and success() does not. The HTML
// fails later, when the caller parses the body as JSON.
TEST_F(HttpClientTest, BadGatewayHtmlIsAResponseThatIsNotJson) {
  server.route("GET", "/api/x", FakeReply::bad_gateway_html());
  auto out = send(get("/api/x"));
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->status, 502);
  EXPECT_FALSE(out->success());
  EXPECT_NE(out->body.find("502 Bad Gateway"), std::string::npos);
  auto parsed = support::parse_json_body(out->body);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().rfind("Parse error: ", 0), 0u) << parsed.error();
}

TEST_F(HttpClientTest, ParseJsonBody) {
  EXPECT_EQ(*support::parse_json_body(R"({"a":[1,2]})"), (Json{{"a", {1, 2}}}));
  // An empty body, a page of markup, an object cut short and a misspelt null each have to give an
  // error value.
  for (const char* bad : {"", "<html>", "{\"a\":", "nul"}) {
    auto r = support::parse_json_body(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().rfind("Parse error: ", 0), 0u) << r.error();
    // The parser's own reason must follow the prefix; the bare prefix would tell the reader
    // nothing.
    EXPECT_GT(r.error().size(), std::string("Parse error: ").size());
  }
}

TEST_F(HttpClientTest, StreamsTheBodyWithProgress) {
  // At 64 KiB a chunk this makes 48 full chunks and a last one of 17 bytes, so the short tail is
  // covered too.
  const std::string body = big_body(3 * 1024 * 1024 + 17);
  // The first pass announces its length. The second uses chunked encoding, which carries no total,
  // so progress has to report it as absent.
  for (bool chunked : {false, true}) {
    FakeReply reply = FakeReply::text(200, body, "application/octet-stream");
    reply.chunked = chunked;
    reply.chunk_size = 64 * 1024;
    server.route("GET", "/public/model", reply);

    std::string got;
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> progress;
    HttpRequest req = get("/public/model");
    // Returning true asks for more. The next test covers false and a thrown exception.
    req.on_body_chunk = [&](std::string_view chunk) {
      got.append(chunk);
      return true;
    };
    req.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
      progress.emplace_back(received, total);
    };
    auto out = send(req);
    ASSERT_TRUE(out.ok()) << out.error().message;
    EXPECT_EQ(out->status, 200);
    // With a sink set, the bytes go there and are not kept a second time in the outcome.
    EXPECT_TRUE(out->body.empty());
    EXPECT_EQ(got, body);
    // More than one report shows that progress is told during the transfer. The loop then demands
    // strictly rising counts, so a repeated value fails as well.
    ASSERT_GT(progress.size(), 1u);
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
    EXPECT_EQ(progress.back().first, body.size());
    if (chunked) {
      EXPECT_FALSE(progress.back().second.has_value());
    } else {
      EXPECT_EQ(progress.back().second, body.size());
    }
  }
}

// A sink can end a transfer in two ways, by returning false or by throwing. Both give Aborted, and
// an exception's text becomes the error message.
TEST_F(HttpClientTest, ASinkThatStopsAbortsTheTransfer) {
  server.route("GET", "/big", FakeReply::text(200, big_body(2 * 1024 * 1024)));
  HttpRequest req = get("/big");
  req.on_body_chunk = [](std::string_view) { return false; };
  auto out = send(req);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind, HttpErrorKind::Aborted);

  req.on_body_chunk = [](std::string_view) -> bool { throw std::runtime_error("disk full"); };
  out = send(req);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind, HttpErrorKind::Aborted);
  EXPECT_EQ(out.error().message, "disk full");
}

// Spawns the request by hand because run_sync() offers no place to bind a cancellation slot to the
// completion handler.
TEST_F(HttpClientTest, CancellingTheAwaiterEndsAStalledTransfer) {
  server.route("GET", "/stall", FakeReply::stall_after_headers(200, "late"));
  boost::asio::cancellation_signal signal;
  std::promise<HttpOutcome> done;
  asio::co_spawn(
      runtime.io(),
      [&]() -> asio::awaitable<void> { done.set_value(co_await HttpClient().send(get("/stall"))); },
      asio::bind_cancellation_slot(signal.slot(), asio::detached));
  // Cancelling waits until the server has seen the request, so the signal meets a transfer in
  // flight and not one still to be started.
  ASSERT_TRUE(server.wait_for_requests(1));
  asio::post(runtime.io(), [&] { signal.emit(asio::cancellation_type::terminal); });
  auto out = done.get_future().get();
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().kind, HttpErrorKind::Aborted);
  // Lets the server go on with the reply it is still holding back.
  server.release_stalls();
}

// The counterpart of the cancelled stall. run_sync() would not do here: it blocks this thread,
// which has to call release_stalls() before the body can arrive.
TEST_F(HttpClientTest, AStallReleasedCompletes) {
  server.route("GET", "/stall", FakeReply::stall_after_headers(200, "late"));
  std::promise<HttpOutcome> done;
  asio::co_spawn(
      runtime.io(),
      [&]() -> asio::awaitable<void> { done.set_value(co_await HttpClient().send(get("/stall"))); },
      asio::detached);
  ASSERT_TRUE(server.wait_for_requests(1));
  server.release_stalls();
  auto out = done.get_future().get();
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->body, "late");
}

// Each reply echoes its own target, so an answer delivered to the wrong request shows up as a
// mismatch at that index.
TEST_F(HttpClientTest, ManyConcurrentRequestsAllComplete) {
  server.add_handler([](const fakes::RecordedRequest& r) -> std::optional<FakeReply> {
    return FakeReply::text(200, "echo " + r.target);
  });
  constexpr int kCount = 64;
  // The locals below live in this coroutine's frame and the spawned ones use them by reference, so
  // it has to stay suspended until the last has reported. The loop index is captured by value
  // because it changes.
  auto all = [&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> bodies(kCount);
    std::atomic<int> left{kCount};
    std::promise<void> finished;
    for (int i = 0; i < kCount; ++i) {
      asio::co_spawn(
          runtime.io(),
          [&, i]() -> asio::awaitable<void> {
            auto out = co_await HttpClient().send(get("/n/" + std::to_string(i)));
            // Each coroutine writes its own element of a vector that is not resized, so the writes
            // do not overlap.
            bodies[i] = out.ok() ? out->body : "error: " + out.error().message;
            // The atomic decrement yields 0 for exactly one coroutine. A second set_value() on the
            // promise would throw.
            if (--left == 0) finished.set_value();
          },
          asio::detached);
    }
    // Waiting on the future directly would hold up an io thread that the requests need, so the
    // wait goes to the blocking executor and this coroutine suspends.
    co_await support::run_blocking(runtime.blocking(), [&] {
      finished.get_future().wait();
      return 0;
    });
    co_return bodies;
  };
  auto bodies = fakes::run_sync(runtime, all());
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(bodies[i], "echo /n/" + std::to_string(i));
  EXPECT_EQ(server.request_count(), static_cast<std::size_t>(kCount));
}

// The same route is asked for twice. Followed, the relative Location leads to "here"; not
// followed, the 302 itself is the answer, with its Location header readable.
TEST_F(HttpClientTest, FollowsRedirectsUnlessAskedNotTo) {
  server.route("GET", "/old", FakeReply::text(302, "").with_header("Location", "/new"));
  server.route("GET", "/new", FakeReply::text(200, "here"));
  auto out = send(get("/old"));
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->status, 200);
  EXPECT_EQ(out->body, "here");

  HttpRequest req = get("/old");
  req.follow_redirects = false;
  out = send(req);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->status, 302);
  EXPECT_EQ(out->header("location"), "/new");
}

// Pins down the fake server's order of choice: two scripted replies are used up first, the third
// request falls through to the route, and a path with neither gets 404.
TEST_F(HttpClientTest, ScriptedRepliesAreUsedInOrderThenTheRoute) {
  server.script("GET", "/s", {FakeReply::text(500, "first"), FakeReply::text(200, "second")});
  server.route("GET", "/s", FakeReply::text(200, "always"));
  std::vector<std::string> got;
  for (int i = 0; i < 3; ++i) got.push_back(send(get("/s"))->body);
  EXPECT_EQ(got, (std::vector<std::string>{"first", "second", "always"}));
  EXPECT_EQ(send(get("/nothing-here"))->status, 404);
}

TEST(UrlEncodeComponent, KeepsOnlyUnreservedCharacters) {
  struct Case {
    std::string in, out;
  };
  // Encoding works byte by byte with upper-case hex, so the two UTF-8 bytes of the accented letter
  // become %C3%A9. The last input states its length because a NUL would otherwise end the literal
  // at once.
  std::vector<Case> cases = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b"},
      {"eq.5&x=1", "eq.5%26x%3D1"},
      {"(a,b)", "%28a%2Cb%29"},
      {"100%+/?#", "100%25%2B%2F%3F%23"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::url_encode_component(c.in), c.out) << c.in;
}

// The context runs on the test thread and has no other work. If a pending request did not count as
// work, run() would return early and leave body empty, which compares unequal to "done".
TEST_F(HttpClientTest, APendingRequestKeepsItsContextRunning) {
  server.route("GET", "/x", FakeReply::text(200, "done"));
  // No work guard: run() returns only because the request's completion arrived.
  asio::io_context io;
  std::optional<std::string> body;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto out = co_await HttpClient().send(get("/x"));
        body = out.ok() ? out->body : out.error().message;
      },
      asio::detached);
  io.run();
  EXPECT_EQ(body, "done");
}

// A line break in a value would begin a new header line, here X-Admin. A colon in a name and an
// empty name are refused too.
TEST_F(HttpClientTest, ALineBreakInAHeaderIsRefusedBeforeSending) {
  server.route("GET", "/x", FakeReply::text(200, "sent"));
  // The first element names its type so that the element type of the braced list can be deduced.
  for (std::pair<std::string, std::string> header :
       {std::pair<std::string, std::string>{"Authorization", "Bearer a\r\nX-Admin: 1"},
        {"Authorization", "Bearer a\nb"},
        {"Bad:Name", "v"},
        {"", "v"}}) {
    HttpRequest req = get("/x");
    req.headers = {header};
    auto out = send(req);
    ASSERT_FALSE(out.ok()) << header.first;
    EXPECT_EQ(out.error().kind, HttpErrorKind::Network);
  }
  // The route would have answered, so a count of zero shows that the refusal came before a request
  // reached the server.
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, AContextDestroyedMidTransferDestroysItsAwaiterAndIsNeverResumed) {
  server.route("GET", "/stall", FakeReply::stall_after_headers(200, "late"));
  server.route("GET", "/x", FakeReply::text(200, "after"));
  // Lives in the coroutine frame, so its destructor records the moment the frame is destroyed,
  // whether or not the coroutine ran on.
  struct Flag {
    std::atomic<bool>* set;
    ~Flag() { *set = true; }
  };
  // Both flags are declared outside the inner scope because the frame's destruction, at the end of
  // that scope, still writes to one of them.
  std::atomic<bool> frame_gone{false};
  std::atomic<bool> resumed{false};
  {
    asio::io_context io;
    auto guard = asio::make_work_guard(io);
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          Flag flag{&frame_gone};
          (void)co_await HttpClient().send(get("/stall"));
          resumed = true;
        },
        asio::detached);
    std::thread runner([&] { io.run(); });
    ASSERT_TRUE(server.wait_for_requests(1));
    // stop() makes run() return without finishing the coroutine. The frame stays suspended until
    // the context is destroyed, which is why frame_gone is still false after the join.
    io.stop();
    runner.join();
    EXPECT_FALSE(frame_gone);
  }
  // The context's end destroyed the waiting coroutine; the transfer's end finds nobody to resume.
  EXPECT_TRUE(frame_gone);
  server.release_stalls();
  // A complete request after the orphaned transfer was released shows that the client still works.
  auto out = send(get("/x"));
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->body, "after");
  // Checked last, after another full exchange, so that a late resumption has had time to show.
  EXPECT_FALSE(resumed);
}
