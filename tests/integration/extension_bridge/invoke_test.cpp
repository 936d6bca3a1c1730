// tressival-invoke --bridge: the bridge in the tool's own process, reached by the scripted extension.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "bridge_fixture.hpp"

// POSIX leaves it to the program to declare this. Passing it to posix_spawn hands the child this
// process's environment, which is how the XDG_DATA_HOME set in the tests reaches the tool.
extern char** environ;

namespace tressival::testing {
namespace {

// Starts the tool with stdout and stderr in files; its process id.
pid_t spawn_invoke(const std::vector<std::string>& args, const fs::path& out, const fs::path& errs) {
  // argv only borrows these characters, so program and args must stay alive and unchanged until
  // posix_spawn returns. The closing null pointer marks the end of the list.
  const std::string program = std::string(TRESSIVAL_BINARY_DIR) + "/bin/tressival-invoke";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // The child performs these opens before the program runs, so this process holds no descriptor of
  // its own on either file.
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, errs.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  // posix_spawn returns an error number instead of setting errno. Callers see a failure as -1 and
  // check for a process id above 0.
  return rc == 0 ? pid : -1;
}

// Blocks until the child ends. An exit with code 3 gives 3; an end by signal gives -1, which no
// exit code can be.
int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Payloads of one event, in the order written. Log lines share the stream with the JSON events, so
// a line that does not parse is passed over.
std::vector<Json> event_lines(const std::string& errs, const std::string& event) {
  std::vector<Json> out;
  std::istringstream in(errs);
  std::string line;
  while (std::getline(in, line)) {
    auto j = support::parse_json(line);
    if (j && j->is_object() && j->value("event", "") == event) out.push_back((*j)["payload"]);
  }
  return out;
}

class Invoke : public BridgeFixture {};

TEST_F(Invoke, WaitsForTheExtensionThenMakesTheCall) {
  const fs::path config = root / "home" / ".tressival-chrome-profile" / "extension-config.json";
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  // Written before the tool starts, so the extension is already trusted and no agent has to answer
  // a question.
  write_trusted_file(root / "data" / "com.tressival.desktop", {std::string(fakes::kFakeExtensionId)});
  pid_t pid =
      spawn_invoke({"--bridge=60", "--bridge-ports=0", "get_extension_status"}, root / "out", root / "err");
  ASSERT_GT(pid, 0);

  // The tool writes the configuration file once it listens; the extension finds it there.
  std::optional<std::pair<std::uint16_t, std::string>> found;
  // Up to 1000 tries with 10 ms between them, about ten seconds, before the test gives up and
  // shows the tool's stderr.
  for (int i = 0; i < 1000 && !found; ++i) {
    if (auto c = fakes::FakeExtension::read_config_file(config))
      found = *c;
    else
      std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(found) << read(root / "err");
  fakes::FakeExtension ext;
  auto connected = ext.connect_and_authenticate(found->first, found->second);
  ASSERT_TRUE(connected) << connected.error();

  // The exit code itself does not matter here, only that no signal ended the tool. Reading stderr
  // after the wait means the file is complete.
  EXPECT_NE(wait_exit(pid), -1);
  const std::string errs = read(root / "err");
  auto states = event_lines(errs, "bridge-state");
  ASSERT_EQ(states.size(), 2u) << errs;
  EXPECT_EQ(states[0], (Json{{"port", found->first}, {"state", "CONNECTING"}}));
  EXPECT_EQ(states[1], (Json{{"state", "CONNECTED"}}));
  EXPECT_NE(errs.find("[bridge] Extension authenticated"), std::string::npos) << errs;
  // The tool's own bridge files go when it ends, as the window's do.
  EXPECT_FALSE(fs::exists(root / "data" / "com.tressival.desktop" / "bridge.pid"));
  EXPECT_NE(errs.find("[bridge] PID file removed: "), std::string::npos) << errs;
}

TEST_F(Invoke, WithoutTheBridgeTheBridgeStateIsStillManaged) {
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  pid_t pid =
      spawn_invoke({"extension_open_url", R"({"url":"https://example.test"})"}, root / "out", root / "err");
  ASSERT_GT(pid, 0);
  // The result is ignored: with no extension to reach, only what the tool wrote to stderr counts.
  wait_exit(pid);
  const std::string errs = read(root / "err");
  EXPECT_EQ(errs.find("state not managed"), std::string::npos) << errs;
  EXPECT_TRUE(event_lines(errs, "bridge-state").empty());
}

}  // namespace
}  // namespace tressival::testing
