// tressival-invoke with the telemetry variables pointed at loopback receivers: a failing token refresh
// delivers one error envelope and one span naming it before the tool exits.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "integration/fakes/fake_backend.hpp"
#include "integration/fakes/fake_collector.hpp"

// Starts the built tressival-invoke tool as a child process and judges it by its exit code, its
// stderr and what reached the loopback receivers. The runner copies this process's environment
// without the variables the tool reads for telemetry and backend, then adds those the test names.
// It waits for the child to exit before returning, so tests read the receivers straight away, and
// a report the tool failed to deliver before exiting shows up as missing.
extern char** environ;

using namespace tressival;

namespace {

// The exit code stays -1 when the tool could not be started or was ended by a signal, so -1 never
// stands for a normal exit.
struct Run {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened gives an empty string and no error.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Sends the child's stdout and stderr to two temporary files, reads them back once it has exited,
// then removes them. Files need no reader while the child runs, whereas a full pipe would block
// it.
Run run_invoke(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  // Per process: ctest runs the tests of this file side by side.
  std::string stem = ::testing::TempDir() + "/invoke-" + std::to_string(getpid());
  std::string out_path = stem + ".out", err_path = stem + ".err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::string exe = std::string(TRESSIVAL_BINARY_DIR) + "/bin/tressival-invoke";
  std::vector<char*> argv{exe.data()};
  // Copied because argv needs writable char pointers. The copy has to outlive the spawn and must
  // not change once its pointers are taken.
  std::vector<std::string> a = args;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  // Settings from the developer's shell or the build machine would otherwise reach the tool and
  // change what it sends. The equals sign in each name makes the match exact: ENV=test is removed,
  // ENVIRONMENT=test is kept.
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    for (const char* name : {"SENTRY_DSN_NATIVE=", "HONEYCOMB_API_KEY=", "OTLP_ENDPOINT=", "NATIVE_LOG=",
                             "ENV=", "TRESSIVAL_SUPABASE_URL=", "TRESSIVAL_SUPABASE_ANON_KEY="})
      if (v.rfind(name, 0) == 0) v.clear();
    if (!v.empty()) env_store.push_back(v);
  }
  for (const auto& e : extra_env) env_store.push_back(e);
  // The pointers are collected only after the last string is added, since a growing vector moves
  // its strings and would leave earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  Run r;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawn returns the error number directly, so any value but zero means there is no child
  // to wait for.
  if (rc != 0) return r;
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return r;
}

TEST(InvokeTelemetry, AFailingRefreshDeliversOneEnvelopeAndOneSpan) {
  fakes::FakeCollector collector;
  fakes::FakeErrorIngest ingest;
  fakes::FakeBackend backend;
  auto r = run_invoke(
      {"refresh_token", R"({"params":{"refresh_token":"gone"},)"
                        R"("traceparent":"00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"})"},
      {"SENTRY_DSN_NATIVE=" + ingest.dsn(), "HONEYCOMB_API_KEY=invoke-key",
       "OTLP_ENDPOINT=" + collector.traces_url(), "TRESSIVAL_SUPABASE_URL=" + backend.base_url(),
       "TRESSIVAL_SUPABASE_ANON_KEY=" + backend.anon_key()});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("Token refresh failed (400): refresh_token_not_found"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[sentry-init] DSN configured — Native error monitoring active"), std::string::npos)
      << r.err;
  // The 400 answer is final: the tool asks for the token once and does not retry.
  EXPECT_EQ(backend.server().requests_to("POST", "/auth/v1/token").size(), 1u);

  auto envelopes = ingest.envelopes();
  ASSERT_EQ(envelopes.size(), 1u) << r.err;
  auto event = *envelopes[0].envelope.event();
  EXPECT_EQ(event["tags"]["command"], "refresh_token");
  EXPECT_EQ(event["tags"]["kind"], "command_error");
  // ENV was removed and not set again, so this is the value the tool uses by default.
  EXPECT_EQ(event["environment"], "production");
  EXPECT_EQ(event["release"], "tressival@1.2.84");

  auto spans = collector.spans();
  ASSERT_EQ(spans.size(), 1u) << r.err;
  EXPECT_EQ(spans[0].attribute("rpc.method"), "refresh_token");
  EXPECT_EQ(spans[0].request.header("x-honeycomb-team"), "invoke-key");
}

TEST(InvokeTelemetry, WithoutTheVariablesNothingIsSentAndTheOutputStaysPlain) {
  auto r = run_invoke({"open_macos_security_settings"}, {});
  // The command itself fails here, so the exit code says nothing about telemetry; the two stderr
  // checks do that.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.find("[sentry-init]"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[otel]"), std::string::npos) << r.err;
}

TEST(InvokeTelemetry, AnEndpointThatCannotBeUsedLeavesLoggingOnly) {
  auto r =
      run_invoke({"open_macos_security_settings"}, {"HONEYCOMB_API_KEY=k", "OTLP_ENDPOINT=collector:4318"});
  // The same code as in the test above with no telemetry at all, so a bad endpoint does not change
  // how the command ends.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("[otel] failed to build OTLP exporter (falling back to fmt-only): "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("[otel] initialized"), std::string::npos) << r.err;
}

}  // namespace
