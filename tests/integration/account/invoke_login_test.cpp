// `tressival-invoke login` as a separate program against the stand-in hosted backend.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "integration/fakes/fake_backend.hpp"

namespace tressival::testing {
namespace {

// Runs the command-line program as a child process against a fake backend living in the test
// process, then checks the exit code, both output streams and the HTTP requests the backend
// recorded. `invoke` passes the backend's address and key through the environment and gathers the
// outcome in a `Run`. The backend needs its scripted reply or seed data before `invoke` is called,
// because the child has already ended when `invoke` returns.
struct Run {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Run invoke(const fakes::FakeBackend& backend, const std::string& name, const std::string& args) {
  // popen hands back standard output alone, so standard error goes through a file. The process id
  // in its name keeps test programs running at the same time apart.
  auto err_file = std::filesystem::temp_directory_path() /
                  ("tressival-invoke-" + std::to_string(::getpid()) + "-" + name + ".err");
  std::string cmd = "env TRESSIVAL_SUPABASE_URL=" + shell_quote(backend.base_url()) +
                    " TRESSIVAL_SUPABASE_ANON_KEY=" + shell_quote(backend.anon_key()) + " " +
                    shell_quote(std::string(TRESSIVAL_BINARY_DIR) + "/bin/tressival-invoke") + " " + name +
                    " " + shell_quote(args) + " 2>" + shell_quote(err_file.string());
  Run run;
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buf{};
  // Reads to the end of output before pclose, so a child with more output than the pipe holds can
  // still finish.
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) run.out.append(buf.data(), n);
  int status = ::pclose(pipe);
  // -1 therefore means that the shell could not be started or did not exit normally.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(err_file);
  std::stringstream ss;
  ss << in.rdbuf();
  run.err = ss.str();
  std::filesystem::remove(err_file);
  return run;
}

TEST(InvokeLogin, SendsOnePasswordGrantAndAnswersTheReplyUnchanged) {
  fakes::FakeBackend backend;
  const char* reply =
      R"({"access_token":"at","expires_in":3600,"refresh_token":"rt","user":{"id":"u-1","email":"a@b.c"},"x_extra":[1]})";
  backend.server().script("POST", "/auth/v1/token", {fakes::FakeReply::text(200, reply, "application/json")});

  auto run = invoke(backend, "login", R"({"credentials":{"email":"a@b.c","password":"pw"}})");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Both sides are compared as compact JSON, so spacing does not matter, but the unknown field
  // `x_extra` must survive.
  EXPECT_EQ(run.out, Json::parse(reply).dump() + "\n");

  auto sent = backend.server().requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/auth/v1/token?grant_type=password");
  EXPECT_EQ(sent[0].header("apikey"), backend.anon_key());
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(sent[0].has_header("Authorization"));
  // The `credentials` wrapper of the arguments is gone: the two fields are sent at the top level.
  EXPECT_EQ(sent[0].json(), Json({{"email", "a@b.c"}, {"password", "pw"}}));
  // The password never reaches the program's output.
  EXPECT_EQ(run.err.find("pw\""), std::string::npos);
}

TEST(InvokeLogin, WrongPasswordAnswersTheBackendsText) {
  fakes::FakeBackend backend;
  backend.seed(fakes::default_seed_data());
  auto run = invoke(backend, "login", R"({"credentials":{"email":"agent@example.com","password":"nope"}})");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Invalid login credentials\n");
  // A refused login is not tried a second time.
  EXPECT_EQ(backend.server().request_count(), 1u);
}

}  // namespace
}  // namespace tressival::testing
