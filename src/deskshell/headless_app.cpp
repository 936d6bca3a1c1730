/*
 * Runs an App on one private event loop and always answers window lookups with null. The event bus
 * is given post() as its poster, so setup, posted functions and bus deliveries all run on the
 * thread that calls run(). A work guard keeps that loop waiting while idle, until exit() or a
 * failed setup releases it and stops the loop.
 */
#include "deskshell/headless_app.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <optional>

#include "deskshell/shell_core.hpp"

namespace deskshell {
namespace {

namespace asio = boost::asio;

class HeadlessApp final : public App {
 public:
  HeadlessApp(std::unique_ptr<ShellCore> core, SetupHook setup)
      : m_core(std::move(core)), m_setup(std::move(setup)), m_work(asio::make_work_guard(m_loop)) {
    m_core->events->set_poster([this](std::function<void()> fn) { post(std::move(fn)); });
  }
  // The poster captured this, so it is cleared before the loop it posts to is destroyed.
  ~HeadlessApp() override { m_core->events->set_poster(nullptr); }

  Window* window(std::string_view) override { return nullptr; }
  void exit(int code) override {
    // Posting lets another thread call exit(), as m_exit_code is then written on the loop's
    // thread.
    asio::post(m_loop, [this, code] {
      m_exit_code = code;
      m_work.reset();
      m_loop.stop();
    });
  }
  void post(std::function<void()> fn) override { asio::post(m_loop, std::move(fn)); }
  EventBus& events() override { return *m_core->events; }
  Router& router() override { return *m_core->router; }
  const tressival::configuration::Context& context() const override { return m_core->context; }

  int run() override {
    // Setup runs as a handler inside the loop, so whatever it posts runs after it returns.
    asio::post(m_loop, [this] {
      if (!m_setup) return;
      if (auto r = m_setup(*this); !r) {
        std::fprintf(stderr, "%s\n", setup_failure_text(r.error()).c_str());
        m_exit_code = 101;
        m_work.reset();
        m_loop.stop();
      }
    });
    m_loop.run();
    return m_exit_code;
  }

 private:
  std::unique_ptr<ShellCore> m_core;
  SetupHook m_setup;
  asio::io_context m_loop;
  // Declared after m_loop, because members are initialized in that order and the guard is made
  // from the loop.
  asio::executor_work_guard<asio::io_context::executor_type> m_work;
  int m_exit_code = 0;
};

class HeadlessAppBuilder final : public AppBuilder {
 public:
  Result<std::unique_ptr<App>> build(tressival::configuration::Context context) override {
    auto core = ShellCore::assemble(std::move(context), std::move(m_plugins), m_program, m_events, {});
    if (!core) return std::move(core).take_error();
    return std::unique_ptr<App>(std::make_unique<HeadlessApp>(std::move(*core), m_setup));
  }
};

}  // namespace

std::unique_ptr<AppBuilder> make_headless_app_builder() {
  return std::make_unique<HeadlessAppBuilder>();
}

}  // namespace deskshell
