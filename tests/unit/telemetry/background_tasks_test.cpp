#include <gtest/gtest.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <future>
#include <mutex>

#include "app/background_tasks.hpp"
#include "app/diagnostics.hpp"
#include "integration/fakes/log_capture.hpp"
#include "unit/window/window_fakes.hpp"

using namespace tressival;
using namespace tressival::app;
using namespace std::chrono_literals;

namespace {

// Time moves only when the test says so. Used on a one-thread runtime, so that a wake-up posted by
// advance() always runs after the sleeping task has started its wait.
class ManualTaskClock final : public TaskClock {
 public:
  asio::awaitable<void> sleep_for(std::chrono::milliseconds d) override {
    auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                      asio::steady_timer::time_point::max());
    {
      std::lock_guard lock(m_mutex);
      m_sleepers.push_back({m_now + d, timer});
    }
    m_changed.notify_all();
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

  void advance(std::chrono::milliseconds d) {
    std::lock_guard lock(m_mutex);
    m_now += d;
    std::erase_if(m_sleepers, [&](const Sleeper& s) {
      if (s.deadline > m_now) return false;
      asio::post(s.timer->get_executor(), [t = s.timer] { t->cancel(); });
      return true;
    });
  }

  bool wait_for_sleepers(std::size_t n) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, 10s, [&] { return m_sleepers.size() >= n; });
  }
  std::size_t sleepers() {
    std::lock_guard lock(m_mutex);
    return m_sleepers.size();
  }

 private:
  struct Sleeper {
    std::chrono::milliseconds deadline;
    std::shared_ptr<asio::steady_timer> timer;
  };
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::chrono::milliseconds m_now{0};
  std::vector<Sleeper> m_sleepers;
};

class EventLog {
 public:
  EventSink sink() {
    return [this](const std::string& e, const Json& p) {
      {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(e, p);
      }
      m_changed.notify_all();
    };
  }
  std::vector<std::pair<std::string, Json>> wait_for(std::size_t n) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, 10s, [&] { return m_events.size() >= n; });
    return m_events;
  }
  std::size_t size() {
    std::lock_guard lock(m_mutex);
    return m_events.size();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::pair<std::string, Json>> m_events;
};

class BackgroundTasks : public ::testing::Test {
 protected:
  support::Runtime runtime{1};
  EventLog events;
  std::shared_ptr<AppHandle> app = std::make_shared<AppHandle>(runtime, events.sink());
  std::shared_ptr<ManualTaskClock> clock = std::make_shared<ManualTaskClock>();
};

TEST_F(BackgroundTasks, HeartbeatFirstWakesTheSixtiethSecondThenEveryMinute) {
  runtime.spawn(campaign_heartbeat(app, clock));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(events.size(), 0u);  // nothing at start
  clock->advance(59s);
  EXPECT_EQ(clock->sleepers(), 1u);

  clock->advance(1s);
  auto first = events.wait_for(2);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].first, "check-campaigns");
  EXPECT_EQ(first[1].first, "check-scheduled-posts");
  EXPECT_TRUE(first[0].second.is_null());
  EXPECT_TRUE(first[1].second.is_null());

  // A fresh sleep each cycle: the next pair comes a full minute after the first.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(60s);
  EXPECT_EQ(events.wait_for(4).size(), 4u);
}

TEST_F(BackgroundTasks, HeartbeatKeepsGoingWhenEmittingFails) {
  auto throwing = std::make_shared<AppHandle>(
      runtime, [](const std::string&, const Json&) { throw std::runtime_error("no page"); });
  runtime.spawn(campaign_heartbeat(throwing, clock));
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_TRUE(clock->wait_for_sleepers(1)) << cycle;
    clock->advance(60s);
  }
  EXPECT_TRUE(clock->wait_for_sleepers(1));
}

TEST_F(BackgroundTasks, MemoryMonitorWarnsEachMinuteAbove500MiBAndSkipsUnreadableCycles) {
  std::mutex m;
  std::vector<std::optional<std::uint64_t>> readings = {524'288'000, std::nullopt, 525'336'576, 900ull << 20};
  std::size_t next = 0;
  auto reader = [&]() -> std::optional<std::uint64_t> {
    std::lock_guard lock(m);
    return next < readings.size() ? readings[next++] : std::nullopt;
  };
  app->provide<deskshell::App>(std::make_shared<window_test::FakeShell>());
  runtime.spawn(memory_monitor(app, clock, reader));
  for (int cycle = 0; cycle < 4; ++cycle) {
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(60s);
  }
  auto got = events.wait_for(2);
  ASSERT_TRUE(clock->wait_for_sleepers(1));  // the fifth sleep: every reading was taken
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<std::string, Json>{"memory-warning", Json{{"memory_mb", 501}}}));
  EXPECT_EQ(got[1], (std::pair<std::string, Json>{"memory-warning", Json{{"memory_mb", 900}}}));
}

TEST_F(BackgroundTasks, MemoryWarningGoesOutOnlyWhileTheMainWindowExists) {
  auto shell = std::make_shared<window_test::FakeShell>();
  tressival::testing::LogCapture logs;
  auto reader = []() -> std::optional<std::uint64_t> { return 600ull << 20; };
  // Cycle 1: no shell at all; cycle 2: a shell without the window; cycle 3: the window is there.
  runtime.spawn(memory_monitor(app, clock, reader));
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  clock->advance(60s);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  shell->has_window = false;
  app->provide<deskshell::App>(shell);
  clock->advance(60s);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(events.size(), 0u);
  // The warning line is written every cycle all the same.
  EXPECT_EQ(logs.count_containing("warning [perf] Memory usage: 600MB (threshold: 500MB)"), 2u);
  shell->has_window = true;
  clock->advance(60s);
  auto got = events.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (std::pair<std::string, Json>{"memory-warning", Json{{"memory_mb", 600}}}));
}

TEST(MemoryWarning, ThresholdIsMoreThan500WholeMebibytes) {
  struct Case {
    std::uint64_t bytes;
    std::optional<std::uint64_t> mb;
  };
  for (const auto& c : std::vector<Case>{{0, std::nullopt},
                                         {524'288'000, std::nullopt},
                                         {525'336'575, std::nullopt},
                                         {525'336'576, 501},
                                         {525'336'576 + 1'048'575, 501},
                                         {8ull << 30, 8192}}) {
    EXPECT_EQ(memory_warning_mb(c.bytes), c.mb) << c.bytes;
  }
}

TEST(MemoryWarning, ResidentSizeIsTheSecondStatmField) {
  EXPECT_EQ(parse_statm_resident_bytes("52334 1234 567 89 0 4567 0\n", 4096), 1234u * 4096);
  EXPECT_EQ(parse_statm_resident_bytes("", 4096), std::nullopt);
  EXPECT_EQ(parse_statm_resident_bytes("12", 4096), std::nullopt);
  EXPECT_EQ(parse_statm_resident_bytes("a b", 4096), std::nullopt);
  auto own = process_memory_reader()();
  ASSERT_TRUE(own);
  EXPECT_GT(*own, 0u);
}

TEST(Phase2Switch, OnOnlyForItsFourWords) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  for (const auto& c : std::vector<Case>{{"1", true},
                                         {"on", true},
                                         {" Yes ", true},
                                         {"TRUE", true},
                                         {"\ttrue\n", true},
                                         {"2", false},
                                         {"", false},
                                         {std::nullopt, false},
                                         {"yes please", false},
                                         {"\xff", false}}) {
    EXPECT_EQ(phase2_switch_value(c.value), c.on) << c.value.value_or("<absent>");
  }
}

TEST(Phase2Diagnostics, AnswerFollowsTheSwitchAtEachCall) {
  support::Runtime runtime(1);
  auto call = [&](bool health) {
    std::promise<CommandResult> p;
    asio::co_spawn(
        runtime.io(),
        [&]() -> asio::awaitable<void> {
          if (health) {
            p.set_value(co_await health_check_v2(nullptr, nullptr));
          } else {
            p.set_value(co_await run_diagnostic_v2(nullptr, nullptr, nullptr));
          }
        },
        asio::detached);
    auto r = p.get_future().get();
    EXPECT_FALSE(r);
    return r.error();
  };
  const std::string off =
      "Phase 2 Native path disabled (set PHASE2_NATIVE=1 to enable; sidecar path remains authoritative)";
  const std::string on =
      "Phase 2 Native path not compiled into this build (Plinth feature `phase2-native` is off)";
  unsetenv("PHASE2_NATIVE");
  EXPECT_EQ(call(false), off);
  EXPECT_EQ(call(true), off);
  setenv("PHASE2_NATIVE", " Yes ", 1);
  EXPECT_EQ(call(false), on);
  EXPECT_EQ(call(true), on);
  setenv("PHASE2_NATIVE", "2", 1);
  EXPECT_EQ(call(true), off);
  unsetenv("PHASE2_NATIVE");
}

}  // namespace
