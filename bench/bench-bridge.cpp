// Round trips of request_extension against the scripted extension, beside a bare WebSocket echo over
// loopback in the same run: what the bridge adds on top of the transport.

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "app/app_handle.hpp"
#include "extension_bridge/messages.hpp"
#include "extension_bridge/requests.hpp"
#include "extension_bridge/startup.hpp"
#include "integration/fakes/fake_extension.hpp"
#include "integration/fakes/run_sync.hpp"
#include "support/random.hpp"

using namespace tressival;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRoundTrips = 3000;
constexpr int kInFlight = 32;
constexpr int kThroughputMessages = 20000;

struct Figures {
  double p50_us;
  double p99_us;
  double per_second;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

const Json kPayload = {{"listingId", "bench-listing"}, {"price", 450000}, {"note", std::string(200, 'x')}};

Figures bench_bridge() {
  support::Runtime runtime(2, 1);
  auto app = std::make_shared<app::AppHandle>(runtime, nullptr);
  extension_bridge::BridgeOptions options;
  options.ports = {0};
  options.stale_pid_pause = std::chrono::milliseconds(0);
  // The configured companion: admitted without asking the agent, who has no window here.
  options.extension_ids = extension_bridge::ExtensionIdPolicy{{std::string(fakes::kFakeExtensionId)}};
  auto bridge = extension_bridge::new_bridge_state(app, options);
  app->manage_bridge_state(bridge);
  auto port = fakes::run_sync(runtime, extension_bridge::start_extension_bridge(bridge));
  if (!port) {
    std::fprintf(stderr, "bench-bridge: %s\n", port.error().c_str());
    std::exit(1);
  }
  fakes::FakeExtension::Options ext_options;
  ext_options.keep_request_frames = false;
  fakes::FakeExtension ext(ext_options);
  if (auto c = ext.connect_and_authenticate(*port); !c) {
    std::fprintf(stderr, "bench-bridge: %s\n", c.error().c_str());
    std::exit(1);
  }
  // The welcome reaches the extension just before the bridge takes the session as its live one.
  for (int i = 0; i < 5000 && bridge->bridge_status.get() != extension_bridge::BridgeStatus::Connected; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // Timed from a coroutine on the runtime, where the program's commands make their requests, as the echo's
  // client times its round trips on the thread that does its I/O: no hand-over from the bench's own
  // thread is on the path.
  auto one_after_another =
      [](std::shared_ptr<extension_bridge::BridgeState> b) -> asio::awaitable<Result<std::vector<double>>> {
    std::vector<double> rtt;
    rtt.reserve(kRoundTrips);
    for (int i = 0; i < kRoundTrips; ++i) {
      auto t0 = Clock::now();
      auto r = co_await extension_bridge::request_extension(*b, "updatePrice", kPayload, 60);
      rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      if (!r) co_return std::move(r).take_error();
    }
    co_return rtt;
  };
  auto rtt = fakes::run_sync(runtime, one_after_another(bridge));
  if (!rtt) {
    std::fprintf(stderr, "bench-bridge: %s\n", rtt.error().c_str());
    std::exit(1);
  }

  // Throughput: kInFlight requesters, each sending its share one after the other.
  std::atomic<int> left{kInFlight};
  std::promise<void> all_done;
  auto t0 = Clock::now();
  for (int w = 0; w < kInFlight; ++w) {
    asio::co_spawn(
        runtime.io(),
        [](std::shared_ptr<extension_bridge::BridgeState> b, std::atomic<int>* left,
           std::promise<void>* done) -> asio::awaitable<void> {
          for (int i = 0; i < kThroughputMessages / kInFlight; ++i)
            (void)co_await extension_bridge::request_extension(*b, "updatePrice", kPayload, 60);
          if (left->fetch_sub(1) == 1) done->set_value();
        }(bridge, &left, &all_done),
        asio::detached);
  }
  all_done.get_future().wait();
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  runtime.stop();
  return {percentile(*rtt, 0.50), percentile(*rtt, 0.99), kThroughputMessages / seconds};
}

// The comparison peer: a Beast WebSocket server that sends every text back, on its own thread.
asio::awaitable<void> echo_session(websocket::stream<tcp::socket> ws) {
  auto [ec] = co_await ws.async_accept(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  beast::flat_buffer buffer;
  while (true) {
    auto [rec, n] = co_await ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (rec) co_return;
    ws.text(true);
    auto [wec, m] = co_await ws.async_write(buffer.data(), asio::as_tuple(asio::use_awaitable));
    buffer.consume(buffer.size());
    if (wec) co_return;
  }
}

asio::awaitable<void> echo_accept(tcp::acceptor& acceptor) {
  auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return;
  co_await echo_session(websocket::stream<tcp::socket>(std::move(socket)));
}

Figures bench_echo() {
  asio::io_context server_io;
  tcp::acceptor acceptor(server_io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  asio::co_spawn(server_io, echo_accept(acceptor), asio::detached);
  std::thread server([&] { server_io.run(); });

  asio::io_context client_io;
  websocket::stream<tcp::socket> ws(client_io);
  ws.next_layer().connect({asio::ip::make_address_v4("127.0.0.1"), port});
  ws.handshake(fmt::format("127.0.0.1:{}", port), "/");
  ws.text(true);
  // The same bytes the bridge sends for one request.
  const std::string message = extension_bridge::to_text(
      extension_bridge::build_request_message("updatePrice", support::uuid_v4(), kPayload));
  beast::flat_buffer buffer;

  std::vector<double> rtt;
  rtt.reserve(kRoundTrips);
  for (int i = 0; i < kRoundTrips; ++i) {
    auto t0 = Clock::now();
    ws.write(asio::buffer(message));
    ws.read(buffer);
    buffer.consume(buffer.size());
    rtt.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }

  // Throughput with the same number in flight.
  auto t0 = Clock::now();
  int sent = 0, received = 0;
  while (sent < kInFlight) {
    ws.write(asio::buffer(message));
    ++sent;
  }
  while (received < kThroughputMessages) {
    ws.read(buffer);
    buffer.consume(buffer.size());
    ++received;
    if (sent < kThroughputMessages) {
      ws.write(asio::buffer(message));
      ++sent;
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  ws.close(websocket::close_code::normal);
  server.join();
  return {percentile(rtt, 0.50), percentile(rtt, 0.99), kThroughputMessages / seconds};
}

}  // namespace

int main() {
  spdlog::set_level(spdlog::level::warn);
  // The bridge writes its files under HOME and the data folder: keep them out of the user's.
  auto scratch = std::filesystem::temp_directory_path() / fmt::format("bench-bridge-{}", ::getpid());
  std::filesystem::create_directories(scratch);
  ::setenv("HOME", scratch.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);

  Figures bridge = bench_bridge();
  Figures echo = bench_echo();
  std::printf("bench: bridge_request_rtt_p50 %.1f us\n", bridge.p50_us);
  std::printf("bench: bridge_request_rtt_p99 %.1f us\n", bridge.p99_us);
  std::printf("bench: bridge_requests_per_second %.0f req/s\n", bridge.per_second);
  std::printf("bench: echo_rtt_p50 %.1f us\n", echo.p50_us);
  std::printf("bench: echo_rtt_p99 %.1f us\n", echo.p99_us);
  std::printf("bench: echo_messages_per_second %.0f msg/s\n", echo.per_second);
  std::printf("bench: bridge_vs_echo_rtt_p50 ratio=%.2f\n", bridge.p50_us / echo.p50_us);
  std::printf("bench: bridge_vs_echo_throughput ratio=%.2f\n", bridge.per_second / echo.per_second);
  std::filesystem::remove_all(scratch);
  return 0;
}
