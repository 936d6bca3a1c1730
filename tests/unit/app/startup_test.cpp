/*
 * Covers the start of the program: reading the options, building the context on its own thread,
 * and run_startup from there to the exit code. run_startup takes its dependencies from a
 * StartPlatform, and each failure test replaces one of them to break one stage. Such failures must
 * come back as code 101 with a message on stderr, not as an exception or an ended process. The
 * successful run needs EndsAfterSetup, which makes the loop finish by itself.
 */
#include "app/startup.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include "configuration/embedded_assets.hpp"
#include "deskshell/headless_app.hpp"

namespace tressival::app {
namespace {

using configuration::Context;

// A headless application that ends its loop with `exit_code` right after the setup step.
class EndsAfterSetup final : public deskshell::AppBuilder {
 public:
  explicit EndsAfterSetup(int exit_code) : m_exit_code(exit_code) {}
  // Passes everything collected on this builder to a real headless one, so the start runs its
  // normal steps. The plugins are moved out, so build() is good for one call.
  Result<std::unique_ptr<deskshell::App>> build(Context context) override {
    auto inner = deskshell::make_headless_app_builder();
    inner->events(m_events).invoke_handler(m_program);
    for (auto& p : m_plugins) inner->plugin(std::move(p));
    // The setup function and the code are captured by value because the closure runs later, when
    // this builder may be gone. The result of the setup is still returned, so asking for the exit
    // does not hide an error.
    inner->setup([setup = m_setup, code = m_exit_code](deskshell::App& app) -> Result<void> {
      auto r = setup(app);
      app.exit(code);
      return r;
    });
    return inner->build(std::move(context));
  }

 private:
  int m_exit_code;
};

// Its text must appear behind the prefix that run_startup prints for a failed build.
class FailsToBuild final : public deskshell::AppBuilder {
 public:
  Result<std::unique_ptr<deskshell::App>> build(Context) override { return err("cannot open the display"); }
};

// Replaces only the builder factory and ignores the options; the other members keep their defaults
// until a test overwrites them.
StartPlatform platform_with(std::function<std::unique_ptr<deskshell::AppBuilder>()> make) {
  StartPlatform p;
  p.make_builder = [make](const StartOptions&) { return make(); };
  return p;
}

TEST(StartOptions, Parsing) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    std::optional<std::uint16_t> loopback;
    bool automation;
  };
  // The bare flag means port 0, the same as "=0", while std::nullopt means loopback was not asked
  // for. 70000 is refused because a 16-bit port ends at 65535, and "12ab" because the whole text
  // must be a number.
  const Case cases[] = {
      {{}, true, std::nullopt, false},
      {{"--serve-loopback"}, true, 0, false},
      {{"--serve-loopback=8123"}, true, 8123, false},
      {{"--serve-loopback=0", "--automation"}, true, 0, true},
      {{"--automation"}, true, std::nullopt, true},
      {{"--serve-loopback="}, false, std::nullopt, false},
      {{"--serve-loopback=70000"}, false, std::nullopt, false},
      {{"--serve-loopback=12ab"}, false, std::nullopt, false},
      {{"--unknown"}, false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The parser expects the program name in front, as main receives it, so the row without
    // arguments still passes one entry.
    std::vector<const char*> argv{"tressival"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto o = parse_start_options(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(o.ok(), c.ok) << (c.args.empty() ? "" : c.args[0]);
    // A refused row has no options to compare, so the other expectations in it are never read.
    if (!o) continue;
    EXPECT_EQ(o->serve_loopback, c.loopback);
    EXPECT_EQ(o->automation, c.automation);
  }
}

TEST(Startup, TheContextIsBuiltOnItsOwnThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::string name;
  // The measuring is done inside the callback because pthread_self() must name the new thread, not
  // the test's. Writing to the captured locals is fine since the context comes back only after the
  // callback has ended.
  auto outcome = build_context_on_thread(
      [&] {
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        char buf[16] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name = buf;
        return configuration::build_app_context(configuration::embedded_asset_table(),
                                                configuration::deployment_settings(app::BackendConfig{}));
      },
      kContextThreadStack);
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->context);
  // At least, not exactly, eight: the system may give a thread more stack than was requested.
  EXPECT_GE(stack, 8u * 1024 * 1024);
  // Linux limits a thread name to 15 characters plus the terminator, and this is exactly 15, so a
  // longer name could not be read back whole.
  EXPECT_EQ(name, "generated desks");
}

TEST(Startup, AContextThatPanicsEndsTheStartWith101) {
  auto p = platform_with([] { return std::make_unique<EndsAfterSetup>(0); });
  // An exception that escaped a thread's function would terminate the process, so reaching the
  // checks below shows that it was caught and reported.
  p.build_context = [](deskshell::AssetTable, const configuration::DeploymentSettings&) -> Context {
    throw std::logic_error("broken constant");
  };
  testing::internal::CaptureStderr();
  const int code = run_startup(StartOptions{}, p);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_NE(err.find("the generated Deskshell `Context` panicked during creation\n"), std::string::npos)
      << err;
}

TEST(Startup, AThreadThatCannotBeMadeEndsTheStartWith101) {
  auto p = platform_with([] { return std::make_unique<EndsAfterSetup>(0); });
  // Close to half of the largest size_t, with the low 12 bits cleared to make it a multiple of
  // 4096. No address space can hold such a stack, so creating the thread fails. The message says
  // 8MiB whatever size was asked for.
  p.context_stack = (std::numeric_limits<std::size_t>::max() / 2) & ~std::size_t{0xfff};
  testing::internal::CaptureStderr();
  const int code = run_startup(StartOptions{}, p);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_NE(err.find("unable to create thread with 8MiB stack: "), std::string::npos) << err;
}

TEST(Startup, AnApplicationThatCannotBeBuiltEndsTheStartWith101) {
  auto p = platform_with([] { return std::make_unique<FailsToBuild>(); });
  testing::internal::CaptureStderr();
  const int code = run_startup(StartOptions{}, p);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_NE(err.find("error while building deskshell application: cannot open the display\n"),
            std::string::npos)
      << err;
}

TEST(Startup, RunsSetupThenTheLoopAndServesLoopbackWhenAsked) {
  auto p = platform_with([] { return std::make_unique<EndsAfterSetup>(7); });
  StartOptions o;
  // Port 0 lets the system pick a free one, so the checks cover the text before and after the
  // number but not the number itself.
  o.serve_loopback = 0;
  testing::internal::CaptureStdout();
  const int code = run_startup(o, p);
  const std::string out = testing::internal::GetCapturedStdout();
  // 7 is neither the usual success code nor 101, so it can only have come from the exit call after
  // the setup.
  EXPECT_EQ(code, 7);
  EXPECT_EQ(out.rfind("deskshell-loopback: http://127.0.0.1:", 0), 0u) << out;
  EXPECT_NE(out.find("/?deskshell_ws="), std::string::npos) << out;
}

TEST(Startup, AFailedSetupStopsTheStartWith101) {
  auto builder = deskshell::make_headless_app_builder();
  builder->setup([](deskshell::App&) -> Result<void> { return err("menu item: no such accelerator"); });
  // Building succeeds although the setup will fail: the hook runs inside run(), which is why only
  // that call is captured and checked.
  auto app = builder->build(configuration::build_app_context(
      configuration::embedded_asset_table(), configuration::deployment_settings(app::BackendConfig{})));
  ASSERT_TRUE(app);
  testing::internal::CaptureStderr();
  const int code = (*app)->run();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 101);
  EXPECT_EQ(err,
            "Failed to setup app: error encountered during setup hook: menu item: no such accelerator\n");
}

}  // namespace
}  // namespace tressival::app
