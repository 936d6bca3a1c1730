/*
 * Checks what a start of the bridge leaves behind, on success and on failure: the bound port, the
 * pid file, the configuration file with the secret, the status, the events and the log. The
 * earlier tests call the fixture's start and get the port or 0 back; the last two go through
 * start_bridge, whose outcome they learn from events and log lines. Ports are made busy by
 * listeners the test itself holds. The pid file goes under the fixture's data folder and the
 * configuration into the profile under its home folder.
 */
#include <sys/stat.h>

#include <boost/asio/ip/tcp.hpp>
#include <fstream>
#include <regex>
#include <sstream>

#include "bridge_fixture.hpp"

namespace tressival::testing {
namespace {

using asio::ip::tcp;

// A listener held by the test on a port of its own choosing (0: any free one).
struct HeldPort {
  // The acceptor's constructor opens, binds and listens in one step and throws if the port is
  // taken, which the busy-port test relies on.
  explicit HeldPort(asio::io_context& io, std::uint16_t port = 0)
      : acceptor(io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port)) {}
  // Asked of the socket, not remembered, since with port 0 the system picks the number while
  // binding.
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
  // Destroying it closes the socket and frees the port again.
  tcp::acceptor acceptor;
};

class Startup : public BridgeFixture {
 protected:
  fs::path profile() const { return root / "home" / ".tressival-chrome-profile"; }
  // Not run by these tests: a listener makes its port busy without accepting anything. The held
  // ports are locals of the test bodies, so this outlives them.
  asio::io_context io;
};

TEST_F(Startup, BindsTheFirstFreePortAndPublishesIt) {
  HeldPort taken(io);
  std::uint16_t free_a, free_b;
  {
    // Both are held at the same time so that the system has to give two different ports; leaving
    // the block frees them for the bridge.
    HeldPort a(io), b(io);
    free_a = a.port();
    free_b = b.port();
  }
  auto o = options();
  // One busy port and then two free ones: the bridge must skip the first and stop at the second,
  // so a result of free_b would be wrong.
  o.ports = {taken.port(), free_a, free_b};
  ASSERT_EQ(start(o), free_a) << start_error;

  EXPECT_TRUE(logs->contains(fmt::format("[bridge] Port {} unavailable: ", taken.port())));
  EXPECT_TRUE(logs->contains(fmt::format("[bridge] Bound to port {}", free_a)));
  EXPECT_TRUE(logs->contains(fmt::format("[bridge] Extension bridge started on port {}", free_a)));
  EXPECT_EQ(bridge->bound_port.get(), free_a);
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Connecting);
  // The whole list is compared, so a second event, or one for the busy port, fails here.
  EXPECT_EQ(events.all(), (std::vector<std::pair<std::string, Json>>{
                              {"bridge-state", Json{{"port", free_a}, {"state", "CONNECTING"}}}}));

  auto config = support::parse_json(read(profile() / "extension-config.json"));
  ASSERT_TRUE(config);
  EXPECT_EQ((*config)["httpUrl"], fmt::format("http://127.0.0.1:{}", free_a));
  EXPECT_EQ((*config)["wsUrl"], fmt::format("ws://127.0.0.1:{}", free_a));
  EXPECT_TRUE(logs->wait_for(fmt::format("[bridge] Listening on 127.0.0.1:{}", free_a)));
  EXPECT_TRUE(fakes::http_get(free_a, "/ping"));
}

TEST_F(Startup, AllThreePortsBusy) {
  // The fixed ports: taken here, or already taken by someone else; either way busy.
  std::vector<std::unique_ptr<HeldPort>> held;
  // A port that cannot be bound here is already in use elsewhere and serves just as well, so the
  // exception is swallowed. The listeners stay in the vector until the test ends.
  for (std::uint16_t p : extension_bridge::kBridgePorts) {
    try {
      held.push_back(std::make_unique<HeldPort>(io, p));
    } catch (const std::exception&) {
    }
  }
  auto o = options();
  o.ports = {std::begin(extension_bridge::kBridgePorts), std::end(extension_bridge::kBridgePorts)};
  EXPECT_EQ(start(o), 0);
  EXPECT_EQ(start_error, "All bridge ports (52849-52851) are in use even after cleanup");

  std::vector<std::string> order;
  // Keeps the lines about port attempts and the forced kill, cut at the first colon, because the
  // system's error text after it varies. A line without a colon is kept whole, since find then
  // gives npos.
  for (auto& line : logs->lines())
    if (line.text.find("unavailable") != std::string::npos ||
        line.text.find("forcing kill") != std::string::npos)
      order.push_back(line.text.substr(0, line.text.find(':')));
  // Two full rounds over the ports, with the forced kill between them.
  EXPECT_EQ(order,
            (std::vector<std::string>{
                "[bridge] Port 52849 unavailable", "[bridge] Port 52850 unavailable",
                "[bridge] Port 52851 unavailable", "[bridge] All ports busy after cleanup, forcing kill...",
                "[bridge] Port 52849 still unavailable", "[bridge] Port 52850 still unavailable",
                "[bridge] Port 52851 still unavailable"}));
  // CONNECTING is set even though no port was bound, so the status alone does not prove a
  // listener; bound_port stays empty.
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Connecting);
  EXPECT_EQ(bridge->bound_port.get(), std::nullopt);
  // Both files are written after a port is bound, so a start that fails at the ports leaves
  // neither.
  EXPECT_FALSE(fs::exists(root / "data" / "bridge.pid"));
  EXPECT_FALSE(fs::exists(profile() / "extension-config.json"));
  EXPECT_TRUE(events.all().empty());
}

TEST_F(Startup, WritesThePidFileAndTheConfigurationFile) {
  ASSERT_NE(start(), 0);
  EXPECT_EQ(read(root / "data" / "bridge.pid"), std::to_string(::getpid()));
  const fs::path config_path = profile() / "extension-config.json";
  const std::string text = read(config_path);
  const std::string secret = bridge->session_secret.get();
  EXPECT_TRUE(std::regex_match(secret, std::regex("^[0-9a-f]{64}$")));
  // The match covers the entire text: keys in alphabetical order, two spaces of indentation, no
  // newline at the end, and a UTC time whose fraction is absent or has 3, 6 or 9 digits.
  const std::regex form(
      "\\{\n  \"bridgeSecret\": \"[0-9a-f]{64}\",\n  \"httpUrl\": \"http://127\\.0\\.0\\.1:[0-9]+\",\n"
      "  \"lastStarted\": "
      "\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{3}|\\.[0-9]{6}|\\.[0-9]{9})?"
      "\\+00:00\",\n  \"wsUrl\": \"ws://127\\.0\\.0\\.1:[0-9]+\"\n\\}");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
  EXPECT_NE(text.find(secret), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(config_path.c_str(), &st), 0);
  // The file holds the secret, so nobody but its owner may read or write it. The mask drops the
  // file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600);

  EXPECT_TRUE(logs->contains(fmt::format("[bridge] PID file written: {} (pid={})",
                                         (root / "data" / "bridge.pid").string(), ::getpid())));
  EXPECT_TRUE(logs->contains(fmt::format(
      "[bridge] Config saved to: \"{}\" (legacy path — flip bridge-config-via-http feature to suppress)",
      config_path.string())));
  // The secret is never written to the log.
  for (auto& line : logs->lines()) EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

TEST_F(Startup, StalePidFilesOfAnotherProcessAreRemovedFirst) {
  fs::create_directories(root / "data");
  fs::create_directories(profile());
  // The blanks and the newline around the number check that the pid is trimmed before it is
  // parsed.
  std::ofstream(root / "data" / "bridge.pid") << "  4000001\n";
  std::ofstream(profile() / "bridge.pid") << "4000002";
  ASSERT_NE(start(), 0);
  EXPECT_TRUE(logs->contains(fmt::format("[bridge] Found stale PID file (pid=4000001, path={}), killing...",
                                         (root / "data" / "bridge.pid").string())));
  EXPECT_TRUE(logs->contains("(pid=4000002"));
  // The pid file in the profile is removed and not written again; the one in the data folder is
  // replaced by this process's own.
  EXPECT_FALSE(fs::exists(profile() / "bridge.pid"));
  EXPECT_EQ(read(root / "data" / "bridge.pid"), std::to_string(::getpid()));

  extension_bridge::remove_pid_files(app.get());
  EXPECT_FALSE(fs::exists(root / "data" / "bridge.pid"));
  EXPECT_TRUE(
      logs->contains(fmt::format("[bridge] PID file removed: {}", (root / "data" / "bridge.pid").string())));
}

TEST_F(Startup, AConfigurationThatCannotBeWrittenClosesTheListener) {
  // With a plain file as HOME no folder can be created below it, whatever rights the user has.
  std::ofstream(root / "home-file") << "not a folder";
  ::setenv("HOME", (root / "home-file").c_str(), 1);
  EXPECT_EQ(start(), 0);
  EXPECT_TRUE(start_error.starts_with("Failed to create config dir: ")) << start_error;
  // What was done before stays: the secret, CONNECTING, the port and the pid file.
  EXPECT_FALSE(bridge->session_secret.get().empty());
  EXPECT_EQ(bridge->bridge_status.get(), BridgeStatus::Connecting);
  // The port stays recorded after the listener is closed, so a value here does not mean that
  // something is listening.
  auto bound = bridge->bound_port.get();
  ASSERT_TRUE(bound);
  EXPECT_TRUE(fs::exists(root / "data" / "bridge.pid"));
  EXPECT_FALSE(fakes::http_get(*bound, "/ping"));  // nothing listens
  // The event is published after the configuration is written, so this failure comes before it.
  EXPECT_TRUE(events.all().empty());
}

TEST_F(Startup, TheSetupEntryRegistersTheStateAndLogsTheOutcome) {
  auto state = extension_bridge::start_bridge(app, options());
  // The state is registered by the time the call returns, while the port is learnt from the event
  // that follows.
  EXPECT_EQ(app->bridge_state(), state);
  auto connecting = events.wait_for("bridge-state");
  ASSERT_TRUE(connecting);
  const int p = (*connecting)["port"];
  ASSERT_TRUE(logs->wait_for(fmt::format("[bridge] Listening on 127.0.0.1:{}", p)));
  // Logged once, by the start itself; the task around it adds nothing on success.
  EXPECT_TRUE(logs->wait_for(fmt::format("[bridge] Extension bridge started on port {}", p)));

  fakes::FakeExtension ext;
  ASSERT_TRUE(ext.connect_and_authenticate(static_cast<std::uint16_t>(p)));
  // Counted after a whole connection, which gives a second line time to show up.
  EXPECT_EQ(logs->texts_containing(fmt::format("[bridge] Extension bridge started on port {}", p)).size(),
            1u);
}

TEST_F(Startup, AFailedStartIsLoggedAsAnError) {
  HeldPort taken(io);
  auto o = options();
  // With a single port the range in the message has the same number at both ends, hence {0} twice
  // below.
  o.ports = {taken.port()};
  extension_bridge::start_bridge(app, o);
  const std::string line = fmt::format(
      "[bridge] Failed to start extension bridge: All bridge ports ({0}-{0}) are in use even after cleanup",
      taken.port());
  ASSERT_TRUE(logs->wait_for(line));
  // The wait above matches the text alone, so the level is looked up separately.
  for (auto& l : logs->lines()) {
    if (l.text == line) {
      EXPECT_EQ(l.level, spdlog::level::err);
    }
  }
}

}  // namespace
}  // namespace tressival::testing
