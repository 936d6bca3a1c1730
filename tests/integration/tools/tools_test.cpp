// The two helper programs as scripts use them: their output streams and exit codes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "integration/fakes/run_sync.hpp"
#include "support/http_client.hpp"

using namespace tressival;

namespace {

// Both helper programs are started as real child processes from this directory and judged by what
// they print and how they exit. Programs that finish by themselves go through run, which collects
// both streams and the exit code. The server test forks by hand, because it must talk to the
// program while it is still running and then stop it with a signal.
const std::string kBin = std::string(TRESSIVAL_BINARY_DIR) + "/bin/";

struct Ran {
  std::string out;
  std::string err;
  // Stays -1 when the pipes could not be made, and is also -1 when the program was ended by a
  // signal.
  int code = -1;
};

// Runs a program with its arguments (no shell), gathering stdout and stderr apart.
Ran run(std::vector<std::string> argv) {
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    // execv finds the end of the argument list by this null pointer.
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only if execv failed. _exit skips the exit handlers and stream buffers copied from
    // the test process, which exit would run and flush a second time.
    _exit(127);
  }
  // The parent must give up its write ends, or the reads below would never see end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  Ran r;
  auto drain = [](int fd, std::string& into) {
    std::array<char, 4096> buf;
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0) into.append(buf.data(), static_cast<std::size_t>(n));
    close(fd);
  };
  drain(out_pipe[0], r.out);
  drain(err_pipe[0], r.err);
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

TEST(InvokeTool, AnswersAsScriptsExpect) {
  struct Case {
    std::string name, args, err;
    int code;
  };
  // A command that refuses gives 1, whereas arguments the tool itself cannot use give 2. In both
  // cases standard output stays empty.
  std::vector<Case> cases = {
      {"fetch-listings", "{}", "Command fetch-listings not found\n", 1},
      {"login", R"({"credentials":{"email":"a@b.c"}})",
       "invalid args `credentials` for command `login`: missing field `password`\n", 1},
      {"login", "[1]", "tressival-invoke: the arguments must be one JSON object: not an object\n", 2},
  };
  for (const auto& c : cases) {
    auto r = run({kBin + "tressival-invoke", c.name, c.args});
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST(FakeServicesTool, PrintsTheSettingsForItsPorts) {
  auto r = run({kBin + "tressival-fake-services", "--print-env", "--backend-port", "1111",
                "--app-server-port", "2222", "--download-port", "3333"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("export TRESSIVAL_SUPABASE_URL=http://127.0.0.1:1111\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("export TRESSIVAL_SUPABASE_ANON_KEY="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("export TRESSIVAL_BACKEND_URL=http://127.0.0.1:2222\n"), std::string::npos) << r.out;
  // No newline is expected right after this port, unlike the two other addresses, so the value may
  // go on with a path.
  EXPECT_NE(r.out.find("export TRESSIVAL_R2_PUBLIC_URL=http://127.0.0.1:3333"), std::string::npos) << r.out;
  EXPECT_EQ(run({kBin + "tressival-fake-services", "--backend-port", "x"}).code, 2);
}

TEST(FakeServicesTool, ServesUntilTerminated) {
  // Ephemeral ports, so that a running `make run` on the fixed ones does not matter.
  int err_pipe[2];
  ASSERT_EQ(pipe(err_pipe), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err_pipe[1], 2);
    close(err_pipe[0]);
    std::string bin = kBin + "tressival-fake-services";
    execl(bin.c_str(), bin.c_str(), "--backend-port", "0", "--app-server-port", "0", "--download-port", "0",
          nullptr);
    _exit(127);
  }
  // With the parent's write end closed, the loop below also ends if the program dies without
  // printing a line.
  close(err_pipe[1]);
  // The program names its servers once they listen.
  std::string line;
  // Reading byte by byte stops exactly at the first newline, and the blocking read doubles as the
  // wait for the servers to be up.
  char c;
  while (read(err_pipe[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  auto at = line.find("application server http://");
  ASSERT_NE(at, std::string::npos) << line;
  std::string url = line.substr(at + std::string("application server ").size());
  url = url.substr(0, url.find(','));

  support::Runtime runtime{1};
  auto out = fakes::run_sync(runtime, support::HttpClient().send({.url = url + "/__fake/health"}));
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->status, 200);
  EXPECT_EQ(out->body, R"({"service":"application-server","status":"ok"})");

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(err_pipe[0]);
  // Dying from the signal would not pass: the program has to handle SIGTERM and exit with 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
