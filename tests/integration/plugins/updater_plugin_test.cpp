/*
 * Drives the updater plugin against a local fake HTTP server: `check` reads a manifest, `download`
 * fetches the bytes it points to, and `install` puts them in place of the program file. The `rid`
 * answered by `check` ties the later calls to the update that was found. The fixture keeps a
 * stand-alone program file in a folder of its own, so a test can read from the disk whether an
 * install took place. Progress events travel over the event bus to a page that records them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "deskshell/plugins.hpp"
#include "integration/fakes/fake_http_server.hpp"
#include "support/atomic_file.hpp"
#include "unit/plugins/plugin_call.hpp"
#include "unit/plugins/test_signer.hpp"

namespace tressival::plugin_tests {
namespace {

namespace fs = std::filesystem;

// Event target that records the parsed payloads of `update-progress` and drops other events. The
// mutex guards the list because deliveries may come from a worker thread while the test thread
// reads it through `seen()`, which answers a copy.
class ProgressPage final : public deskshell::EventTarget {
 public:
  const std::string& label() const override { return m_label; }
  void deliver(const std::string& event, const std::string& payload) override {
    std::lock_guard lock(mutex);
    if (event == "update-progress") events.push_back(Json::parse(payload));
  }
  std::vector<Json> seen() {
    std::lock_guard lock(mutex);
    return events;
  }
  std::mutex mutex;
  std::vector<Json> events;

 private:
  std::string m_label = "main";
};

// Wires one plugin to its own runtime, event bus, fake server and target file. The running version
// is fixed at 1.2.84, so an offer of 1.3.0 is newer and an offer of 1.2.84 is not.
class UpdaterPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep parallel runs and the tests of one run out of
    // each other's folders.
    dir = fs::temp_directory_path() / ("tv-updater-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    target = dir / "tressival";
    ASSERT_TRUE(support::write_file_atomic(target, "old program", 0755));
    // The poster runs each function at once on the calling thread, as there is no UI loop here
    // that could run it later.
    bus->set_poster([](std::function<void()> fn) { fn(); });
    bus->attach(page, deskshell::Delivery::Everything);
    deskshell::PluginServices s;
    s.events = bus;
    s.executor = runtime.executor();
    s.blocking_pool = &runtime.blocking();
    s.update_target = target;
    s.current_version = "1.2.84";
    plugin = deskshell::make_updater_plugin(s);
    // Both the manifest address and the public key come from configuration. The key belongs to
    // `release`, so a signature made by another `TestSigner` does not match it.
    plugin->configure(Json{{"endpoints", {server.base_url() + "/update/latest.json"}},
                           {"pubkey", release.pubkey_setting()}});
  }
  void TearDown() override {
    // The runtime stops before the folder is removed, so that no work still running on it meets a
    // vanished target.
    runtime.stop();
    fs::remove_all(dir);
  }

  // Publishes an update by routing the manifest and the file it points to. The signature is passed
  // in apart from the bytes, which lets a test pair good bytes with a signature that does not fit
  // them. Calling it again is how a test changes the offer.
  void offer(const std::string& version, const std::string& bytes, const std::string& signature) {
    server.route("GET", "/update/latest.json",
                 fakes::FakeReply::json(Json{
                     {"version", version},
                     {"notes", "Faster posting"},
                     {"pub_date", "2026-12-01T00:00:00Z"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", server.base_url() + "/download/tressival"}, {"signature", signature}}}}}}));
    server.route("GET", "/download/tressival",
                 fakes::FakeReply::text(200, bytes, "application/octet-stream"));
  }
  // Dereferences the read result without a check, so the target file must exist and be readable.
  std::string on_disk() { return *support::read_file(target); }

  // Members are destroyed in reverse order: the plugin, declared last, goes first, while the
  // runtime whose executor and blocking pool it was given is still there.
  support::Runtime runtime{2, 2};
  fakes::FakeHttpServer server;
  TestSigner release;
  fs::path dir, target;
  std::shared_ptr<deskshell::EventBus> bus = std::make_shared<deskshell::EventBus>();
  std::shared_ptr<ProgressPage> page = std::make_shared<ProgressPage>();
  std::unique_ptr<deskshell::Plugin> plugin;
};

TEST_F(UpdaterPluginTest, ChecksDownloadsWithProgressAndInstalls) {
  const std::string update(200000, 'u');
  offer("1.3.0", update, release.signature(update));

  auto found =
      call_plugin(*plugin, "check", Json{{"headers", {{"Authorization", "Bearer tok"}}}, {"timeout", 15000}});
  ASSERT_TRUE(found) << found.error();
  const Json update_info = value_of(found);
  EXPECT_EQ(update_info["version"], "1.3.0");
  EXPECT_EQ(update_info["currentVersion"], "1.2.84");
  EXPECT_EQ(update_info["body"], "Faster posting");
  auto manifest_requests = server.requests_to("GET", "/update/latest.json");
  // A single `check` must cost exactly one manifest request, and that request must carry the
  // caller's own header.
  ASSERT_EQ(manifest_requests.size(), 1u);
  EXPECT_EQ(manifest_requests[0].header("Authorization"), "Bearer tok");

  auto installed = call_plugin(*plugin, "download_and_install",
                               Json{{"rid", update_info["rid"]},
                                    {"onEvent", "update-progress"},
                                    {"headers", {{"Authorization", "Bearer tok"}}}});
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(on_disk(), update);

  auto events = page->seen();
  // Three is the least a download with content can report: `Started`, one `Progress` and
  // `Finished`.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), (Json{{"event", "Started"}, {"data", {{"contentLength", update.size()}}}}));
  EXPECT_EQ(events.back(), (Json{{"event", "Finished"}}));
  std::size_t downloaded = 0;
  // Skips the first and last events. With `Started`, two `Progress` and `Finished`, `i` takes the
  // values 1 and 2. The chunk lengths have to add up to the 200000 bytes offered, however the
  // transfer was split.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["event"], "Progress");
    downloaded += events[i]["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(downloaded, update.size());
}

TEST_F(UpdaterPluginTest, AMismatchingOrMissingSignatureReplacesNothing) {
  const std::string update = "new program";
  const TestSigner stranger;
  // The first signature is a real one over the same bytes, but made with a key the plugin was not
  // configured with; the second stands for a manifest that gives none.
  for (const std::string& signature : {stranger.signature(update), std::string()}) {
    offer("1.3.0", update, signature);
    auto found = call_plugin(*plugin, "check");
    ASSERT_TRUE(found) << found.error();
    const auto rid = value_of(found)["rid"];
    // The download is expected to succeed even with a bad signature. The refusal comes at
    // `install`, before the program file is touched.
    auto downloaded = call_plugin(*plugin, "download", Json{{"rid", rid}});
    ASSERT_TRUE(downloaded) << downloaded.error();
    auto installed = call_plugin(*plugin, "install", Json{{"rid", rid}});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().rfind("update refused: ", 0), 0u) << installed.error();
    EXPECT_EQ(on_disk(), "old program");
  }
}

TEST_F(UpdaterPluginTest, NoNewerVersionAndBrokenServers) {
  offer("1.2.84", "same", release.signature("same"));
  // Both an offer of the running version and a 204 reply count as no update: the call succeeds and
  // answers null instead of an error.
  EXPECT_EQ(value_of(call_plugin(*plugin, "check")), nullptr);
  server.route("GET", "/update/latest.json", fakes::FakeReply::text(204, ""));
  EXPECT_EQ(value_of(call_plugin(*plugin, "check")), nullptr);

  struct Case {
    fakes::FakeReply reply;
    const char* error;
  };
  // Each reply breaks the check at a different point: the HTTP status, the JSON parsing, a missing
  // version, and a version such as `1.x` that is not a valid number.
  const Case cases[] = {
      {fakes::FakeReply::text(500, "oops"), "status 500"},
      {fakes::FakeReply::text(200, "<html>"), "update check failed"},
      {fakes::FakeReply::json(Json{{"notes", "no version"}}), "no version"},
      {fakes::FakeReply::json(Json{{"version", "1.x"}, {"url", "http://h/t"}}), "invalid version"},
  };
  for (const auto& c : cases) {
    server.route("GET", "/update/latest.json", c.reply);
    auto r = call_plugin(*plugin, "check");
    ASSERT_FALSE(r) << c.error;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }

  // A download that fails leaves the program alone.
  offer("1.3.0", "x", release.signature("x"));
  // Only the download route is replaced; the manifest stays good, so `check` still yields a `rid`
  // and the failure falls in the download step.
  server.route("GET", "/download/tressival", fakes::FakeReply::text(404, "gone"));
  const auto rid = value_of(call_plugin(*plugin, "check"))["rid"];
  auto r = call_plugin(*plugin, "download_and_install", Json{{"rid", rid}});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("status 404"), std::string::npos) << r.error();
  EXPECT_FALSE(call_plugin(*plugin, "install", Json{{"rid", rid}}));  // nothing downloaded
  EXPECT_EQ(on_disk(), "old program");
  // Only the manifest's path and the download were ever asked for.
  for (const auto& req : server.requests())
    EXPECT_TRUE(req.path == "/update/latest.json" || req.path == "/download/tressival") << req.path;
}

}  // namespace
}  // namespace tressival::plugin_tests
