// A crash in a child process reaches the ingest before the process ends the way it would have.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "app/error_reporting.hpp"
#include "integration/fakes/fake_collector.hpp"

extern char** environ;

using namespace tressival;
using namespace tressival::app;

namespace {

constexpr const char* kDsnVar = "TRESSIVAL_CRASH_TEST_DSN";
constexpr const char* kKindVar = "TRESSIVAL_CRASH_TEST_KIND";

// Runs only as the child that the test below starts.
TEST(CrashChild, DISABLED_CrashAsTold) {
  const char* dsn = std::getenv(kDsnVar);
  const char* kind = std::getenv(kKindVar);
  if (!dsn || !kind) GTEST_SKIP();
  init_error_reporting({.dsn = dsn, .environment = "crash-test"}, stderr);
  std::string k = kind;
  if (k == "segv") {
    // A real fault on a page that may not be touched (a null store would be caught by the sanitizers).
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  } else if (k == "uncaught") {
    std::thread([] { throw std::runtime_error("boom in a worker"); }).join();
  } else if (k == "abort") {
    std::abort();
  }
}

// Starts this test program as the child above and answers its wait status.
int crash_child(const std::string& kind, const std::string& dsn) {
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=CrashChild.DISABLED_CrashAsTold";
  std::string also = "--gtest_also_run_disabled_tests";
  std::vector<char*> argv{self.data(), filter.data(), also.data(), nullptr};
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  env_store.push_back(std::string(kDsnVar) + "=" + dsn);
  env_store.push_back(std::string(kKindVar) + "=" + kind);
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);

  // The child's own output would only clutter the test log.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, self.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

struct CrashCase {
  const char* kind;
  int signal;
  const char* type;
  const char* value;
  const char* mechanism;
};

class CrashPath : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashPath, ReachesTheIngestAndTheProcessStillDiesOfIt) {
  const auto& c = GetParam();
  fakes::FakeErrorIngest ingest;
  int status = crash_child(c.kind, ingest.dsn());
  ASSERT_NE(status, -1);
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own handler comes before ours in the chain and ends the process with its exit code.
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0))
      << "wait status " << status;
#else
  ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
  EXPECT_EQ(WTERMSIG(status), c.signal);
#endif

  auto envelopes = ingest.envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  auto event = *envelopes[0].envelope.event();
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["environment"], "crash-test");
  const auto& ex = event["exception"]["values"][0];
  EXPECT_EQ(ex["type"], c.type);
  EXPECT_EQ(ex["value"], c.value);
  EXPECT_EQ(ex["mechanism"]["type"], c.mechanism);
  EXPECT_EQ(ex["mechanism"]["handled"], false);
  EXPECT_FALSE(ex["stacktrace"]["frames"].empty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashPath,
    ::testing::Values(CrashCase{"segv", SIGSEGV, "SIGSEGV", "Segmentation fault", "signalhandler"},
                      CrashCase{"abort", SIGABRT, "SIGABRT", "Aborted", "signalhandler"},
                      CrashCase{"uncaught", SIGABRT, "std::runtime_error", "boom in a worker", "terminate"}),
    [](const auto& info) { return std::string(info.param.kind); });

}  // namespace
