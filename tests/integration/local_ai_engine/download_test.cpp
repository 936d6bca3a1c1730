// The model download against the loopback download server.

#include "local_ai/model_download.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "integration/fakes/fake_download_server.hpp"
#include "local_ai/discovery.hpp"
#include "support/http_status.hpp"
#include "test_models.hpp"

namespace tressival::local_ai {
namespace {
namespace fs = std::filesystem;

// One progress event reduced to its four values. The defaulted comparison lets tests compare whole
// lists of events.
struct Event {
  std::string status;
  std::uint64_t percent, downloaded, total;
  bool operator==(const Event&) const = default;
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a comparison
// with the model's bytes fails instead of throwing.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string sha256_hex(const std::string& data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  std::string out;
  // Two lower-case digits per byte, with the leading zero kept: 5 becomes "05". The result is
  // therefore 64 characters long.
  for (unsigned char c : d) out += fmt::format("{:02x}", c);
  return out;
}

// Runs the download against a local server and a temporary data folder. The app handle's callback
// collects the progress events, and the shared state shows which mode and model the app ended up
// with. Tests script the server or change `settings`, call `download()` and then compare answer,
// files, events and state.
class Download : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("LOCAL_AI_MODELS_DIR");
    // The callback can run on the runtime's thread while the test thread reads the list, hence the
    // lock. The size check also catches a payload that has gained a field.
    app = std::make_shared<app::AppHandle>(runtime, [this](const std::string& name, const Json& payload) {
      ASSERT_EQ(name, "ai-download-progress");
      ASSERT_EQ(payload.size(), 4u);
      std::lock_guard lock(m);
      events.push_back(Event{payload.at("status"), payload.at("percent"), payload.at("downloadedBytes"),
                             payload.at("totalBytes")});
    });
    app->set_app_data_dir(data.path());
    // The fixture keeps its own reference to the state it hands to the app, so `mode()` can look
    // at it directly.
    state = app::app_state_new();
    app->manage_app_state(state);
    settings.base_url = server.base_url();
  }
  void TearDown() override { ::unsetenv("LOCAL_AI_MODELS_DIR"); }

  // Blocks until the download has ended. `settings` is read at the time of the call, so a test may
  // change it between two downloads.
  Result<DownloadAnswer> download() {
    return testing::run_sync(runtime, download_model(app, state, settings));
  }

  fs::path model_path() const { return data.path() / "models" / std::string(kDownloadedModelFileName); }
  // The unfinished file lies beside the final one under a longer name, so completing a download is
  // a move within one folder, and a file under the final name was not cut short by this code.
  fs::path partial_path() const { return fs::path(model_path().string() + ".downloading"); }
  // Returns a copy taken inside `with`, so the checks do not hold on to the shared state.
  app::AiModeState mode() {
    return *state->ai_mode.with([](app::AiModeState& s) { return s; });
  }
  // Returns a copy made under the lock, so the caller can walk through it while more events
  // arrive.
  std::vector<Event> seen() {
    std::lock_guard lock(m);
    return events;
  }

  // Progress is monotonic, every event but the first and the last reports "downloading" with a new
  // percentage, and the last one says whether the model is in place.
  void expect_progress_shape(bool ready) {
    auto e = seen();
    // The checks below read the first and last event, which an empty list does not have.
    ASSERT_GE(e.size(), 1u);
    EXPECT_EQ(e.front(), (Event{"downloading", 0, 0, 0}));
    // With `ready` the last event is left out, as it has a different status; after a failure the
    // last one is checked as well. With five events and `ready`, the indexes are 1 to 3.
    // Percentages are compared from index 2, so the opening zero is not part of the rising series.
    for (std::size_t i = 1; i + (ready ? 1 : 0) < e.size(); ++i) {
      EXPECT_EQ(e[i].status, "downloading");
      if (i > 1) {
        EXPECT_GT(e[i].percent, e[i - 1].percent);
      }
    }
    // Works in both directions: a failed download must not end with "ready" either.
    EXPECT_EQ(e.back().status == "ready", ready);
  }

  // A single thread, which the test of concurrent calls depends on.
  support::Runtime runtime{1};
  testing::TempDir data{"download"};
  fakes::FakeDownloadServer server;
  DownloadSettings settings;
  std::shared_ptr<app::AppHandle> app;
  std::shared_ptr<app::AppState> state;
  std::mutex m;
  std::vector<Event> events;
};

TEST_F(Download, CompleteDownloadIsMovedIntoPlace) {
  auto r = download();
  ASSERT_TRUE(r) << r.error();
  // Comparing the encoded text checks the key names and their order as the caller receives them.
  EXPECT_EQ(
      records::encode(*r).dump(),
      OrderedJson({{"success", true}, {"path", model_path().string()}, {"alreadyExists", false}}).dump());
  EXPECT_EQ(read_all(model_path()), server.model());
  EXPECT_FALSE(fs::exists(partial_path()));
  auto s = mode();
  EXPECT_EQ(s.mode, "local");
  EXPECT_EQ(s.model_status, "ready");
  EXPECT_EQ(s.model_path, model_path().string());

  expect_progress_shape(true);
  const std::uint64_t size = server.model().size();
  auto e = seen();
  // Guards the access to the last but one event below.
  ASSERT_GE(e.size(), 3u);
  EXPECT_EQ(e[e.size() - 2], (Event{"downloading", 100, size, size}));
  EXPECT_EQ(e.back(), (Event{"ready", 100, size, size}));
  // The opening event, the steps 1 to 100 and the final "ready" add up to 102.
  EXPECT_LE(e.size(), 102u);  // one event per whole percent at most
  const auto requests = server.http().requests_to("GET", "/public/model");
  ASSERT_EQ(requests.size(), 1u);
  // The file was asked for from its beginning, not from an offset.
  EXPECT_FALSE(requests[0].has_header("Range"));
}

TEST_F(Download, PresentFileAnswersAtOnce) {
  fs::create_directories(model_path().parent_path());
  // The content is plainly not a model. Its presence under the final name is enough: nothing is
  // fetched and nothing is compared.
  std::ofstream(model_path()) << "incomplete";
  auto r = download();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->alreadyExists);
  EXPECT_EQ(server.model_requests(), 0u);
  // One event is sent even without a download, so a listener still learns that the model is there.
  // No bytes were moved, and the counts are zero.
  EXPECT_EQ(seen(), (std::vector<Event>{{"ready", 100, 0, 0}}));
  EXPECT_EQ(mode().mode, "local");
  EXPECT_EQ(mode().model_status, "ready");
}

// When the server gives no length, the assumed size serves as the total. The closing event reports
// it for both counts, though the real file is much smaller.
TEST_F(Download, WithoutALengthTheAssumedTotalIsReported) {
  server.serve_without_length();
  auto r = download();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_all(model_path()), server.model());
  // 300 KiB of an assumed 986,048,512 bytes never reaches one percent.
  EXPECT_EQ(seen(), (std::vector<Event>{{"downloading", 0, 0, 0},
                                        {"ready", 100, kAssumedModelBytes, kAssumedModelBytes}}));
}

TEST_F(Download, FailuresLeaveNoModelAndNoReady) {
  // One way for the server to fail. The error is compared by its beginning, since what follows may
  // be the network library's wording, and `partial_left` tells whether the unfinished file stays
  // behind.
  struct Case {
    const char* name;
    std::function<void(fakes::FakeDownloadServer&)> serve;
    std::string error_prefix;
    bool partial_left;
  };
  // Failures before the first body byte leave no file, while a stream cut after 100 KiB leaves its
  // part. The cut without a length matters most: with no total to compare against, it must still
  // be seen as an error and not as the end of the model.
  const std::vector<Case> cases = {
      {"not_found", [](auto& s) { s.serve_status(404); }, "Download failed: HTTP 404 Not Found", false},
      {"unknown_status", [](auto& s) { s.serve_status(599); },
       "Download failed: HTTP 599 <unknown status code>", false},
      {"cut_with_length", [](auto& s) { s.serve_cut(100 * 1024); }, "Stream error: ", true},
      {"cut_without_length", [](auto& s) { s.serve_cut_without_length(100 * 1024); }, "Stream error: ", true},
      {"empty_body", [](auto& s) { s.serve_empty(); }, "Stream error: the download server sent an empty body",
       false},
      {"closed_before_status",
       [](auto& s) { s.http().route("GET", "/public/model", fakes::FakeReply::close_before_status()); },
       "Download error: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the row before left, so that the check for the unfinished file is about this
    // row.
    fs::remove_all(data.path() / "models");
    {
      // The lock has to be released before the download starts, because the event callback takes
      // the same mutex.
      std::lock_guard lock(m);
      events.clear();
    }
    c.serve(server);
    auto r = download();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
    EXPECT_FALSE(fs::exists(model_path()));
    EXPECT_EQ(fs::exists(partial_path()), c.partial_left);
    EXPECT_EQ(mode().model_status, "error");
    EXPECT_EQ(mode().mode, "local");
    // After a failure the mode is still "local", but no path is recorded that could point to a
    // file that is not there.
    EXPECT_FALSE(mode().model_path.has_value());
    expect_progress_shape(false);
  }
  // The next attempt starts again from the first byte and succeeds.
  server.serve_whole();
  ASSERT_TRUE(download());
  EXPECT_EQ(read_all(model_path()), server.model());
  EXPECT_FALSE(fs::exists(partial_path()));
}

TEST_F(Download, ChecksumIsVerifiedBeforeTheMove) {
  // Well formed but not the digest of the served file, so the download itself succeeds and the
  // comparison fails.
  settings.sha256 = std::string(64, '0');
  auto bad = download();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Checksum error: expected SHA-256 " + std::string(64, '0') + ", got " +
                             sha256_hex(server.model()));
  EXPECT_FALSE(fs::exists(model_path()));
  EXPECT_EQ(mode().model_status, "error");

  // The same digest in capitals must be accepted, so the comparison ignores case.
  std::string upper = sha256_hex(server.model());
  // toupper is undefined for negative values, which a plain char may hold, hence the cast.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  settings.sha256 = upper;
  auto good = download();
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(read_all(model_path()), server.model());
}

// The variable names the folder for loading models. The download ignores it and does not even
// create that folder.
TEST_F(Download, LandsInTheDataFolderWhateverTheModelsVariableSays) {
  testing::TempDir elsewhere("elsewhere");
  ::setenv("LOCAL_AI_MODELS_DIR", (elsewhere.path() / "m").c_str(), 1);
  auto r = download();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->path, model_path().string());
  EXPECT_EQ(read_all(model_path()), server.model());
  EXPECT_FALSE(fs::exists(elsewhere.path() / "m"));

  // After a restart the start-up check finds the file it fetched.
  auto restarted = std::make_shared<app::AppHandle>(runtime, [](const std::string&, const Json&) {});
  // A second handle with fresh state on the same data folder plays the restart. The variable still
  // points elsewhere, so the check has to find the file in the data folder.
  restarted->set_app_data_dir(data.path());
  auto fresh = app::app_state_new();
  restarted->manage_app_state(fresh);
  app::switch_to_local_model_if_present(*restarted);
  auto s = *fresh->ai_mode.with([](app::AiModeState& m) { return m; });
  EXPECT_EQ(s.model_status, "ready");
  EXPECT_EQ(s.model_path, model_path().string());
}

TEST_F(Download, WithoutADataFolderNothingHappens) {
  ::setenv("LOCAL_AI_MODELS_DIR", (data.path() / "m").c_str(), 1);
  // The variable names a usable folder, but it must not stand in for the missing data folder.
  app->set_app_data_dir(std::nullopt);
  auto r = download();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Path error: ", 0), 0u) << r.error();
  EXPECT_EQ(server.model_requests(), 0u);
  EXPECT_TRUE(seen().empty());
  // The state is still the initial one, not "error": the call gave up before it touched the state
  // or sent an event.
  EXPECT_EQ(mode().model_status, "not_downloaded");
  EXPECT_FALSE(fs::exists(data.path() / "m"));
}

TEST_F(Download, ConcurrentCallsShareOneDownload) {
  // The server holds its answer back, which keeps the first call in progress while the second one
  // starts.
  server.serve_stalled();
  std::promise<Result<DownloadAnswer>> first, second;
  // The coroutine uses the captured `this` and a reference to its promise, so the lambda and both
  // promises must stay alive until both calls have ended. Waiting for both futures below ensures
  // that.
  auto call = [this](std::promise<Result<DownloadAnswer>>& out) -> asio::awaitable<void> {
    out.set_value(co_await download_model(app, state, settings));
  };
  asio::co_spawn(runtime.io(), call(first), asio::detached);
  // Starting the second call before the first has reached the server would leave open which of
  // them does the download.
  ASSERT_TRUE(server.http().wait_for_requests(1));
  asio::co_spawn(runtime.io(), call(second), asio::detached);
  // The runtime has one thread: once this no-op has run, the second call has gone as far as it can.
  testing::run_sync(runtime, []() -> asio::awaitable<int> { co_return 0; }());
  server.release();
  auto a = first.get_future().get();
  auto b = second.get_future().get();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->alreadyExists);
  // The second call waited for the first and then found the file in place, so it reports an
  // existing model and makes no request of its own.
  EXPECT_TRUE(b->alreadyExists);
  EXPECT_EQ(server.model_requests(), 1u);
  EXPECT_EQ(read_all(model_path()), server.model());
}

// The command takes no arguments, so the server's address reaches it through the environment. The
// added slash shows that a base address ending in one works too.
TEST_F(Download, CommandThroughTheDispatcher) {
  ::setenv("TRESSIVAL_DOWNLOAD_URL", (server.base_url() + "/").c_str(), 1);
  std::promise<app::CommandResult> answered;
  app::CommandCall call{.name = "download_ai_model", .args = Json::object(), .app = app};
  ASSERT_TRUE(
      app::invoke_handler(std::move(call), [&](app::CommandResult r) { answered.set_value(std::move(r)); }));
  // Waits for the answer before the variable is removed, since the command may read it while it
  // runs.
  auto r = answered.get_future().get();
  ::unsetenv("TRESSIVAL_DOWNLOAD_URL");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->dump(),
            "{\"success\":true,\"path\":\"" + model_path().string() + "\",\"alreadyExists\":false}");
}

TEST(DownloadRules, StatusTexts) {
  EXPECT_EQ(support::http_status_text(404), "404 Not Found");
  EXPECT_EQ(support::http_status_text(500), "500 Internal Server Error");
  // A code without a known text keeps its number and gets a placeholder.
  EXPECT_EQ(support::http_status_text(599), "599 <unknown status code>");
}

TEST(DownloadRules, PercentChangesOnlyOnWholeSteps) {
  // With a total of 1,000, one percent is 10 units. The starting value counts as 0 already
  // reported, so 5 gives nothing, 10 gives 1, and 19 is still 1 and gives nothing.
  DownloadProgress p(1000);
  EXPECT_EQ(p.update(5), std::nullopt);  // still 0
  EXPECT_EQ(p.update(10), 1u);
  EXPECT_EQ(p.update(19), std::nullopt);
  EXPECT_EQ(p.update(350), 35u);  // one event for a jump of several points
  EXPECT_EQ(p.update(1000), 100u);
  DownloadProgress assumed(kAssumedModelBytes);
  // The result is not capped at 100, so a listener must be able to cope with larger values when
  // the total was assumed.
  EXPECT_EQ(assumed.update(2 * kAssumedModelBytes), 200u);  // a larger file than assumed goes past 100
}

}  // namespace
}  // namespace tressival::local_ai
