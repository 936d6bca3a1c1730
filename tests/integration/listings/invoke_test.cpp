// A listings fetch and a permission-log read through tressival-invoke, the way scripts drive the program.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include "integration/fakes/fake_http_server.hpp"
#include "integration/fakes/fake_rest.hpp"
#include "integration/fakes/seed_data.hpp"
#include "support/random.hpp"

using namespace tressival;
namespace fs = std::filesystem;

namespace {

struct Ran {
  std::string out;
  std::string err;
  // Keeps -1 when the pipes cannot be made, and is set to -1 when the child is ended by a signal,
  // so it cannot be mistaken for a real exit status, which is 0 to 255.
  int code = -1;
};

// Runs tressival-invoke with only the given environment, stdout and stderr gathered apart.
Ran invoke(const std::string& name, const std::string& args, std::vector<std::string> env) {
  std::string bin = std::string(TRESSIVAL_BINARY_DIR) + "/bin/tressival-invoke";
  std::vector<std::string> argv{bin, name, args};
  // These hold pointers into the strings of `argv` and `env`, so neither vector may change before
  // execve. The null pushed last marks the end of each list.
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    execve(cargv[0], cargv.data(), cenv.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, and 127 then shows up as `code`.
    _exit(127);
  }
  // The parent has to drop its copies of the write ends, or read would never report end of file
  // and `drain` would block forever.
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

TEST(InvokeListings, FetchThroughTheRealDispatcher) {
  fakes::FakeHttpServer server;
  fakes::FakeRest rest(server);
  rest.set_rows("listings", fakes::default_seed_data().listings);
  auto ran = invoke("fetch_listings", R"({"params":{"access_token":"tok","user_id":"u"}})",
                    {"TRESSIVAL_SUPABASE_URL=" + server.base_url(),
                     std::string("TRESSIVAL_SUPABASE_ANON_KEY=") + fakes::kFakeAnonKey,
                     "TRESSIVAL_R2_PUBLIC_URL=http://127.0.0.1:9/r2", "HOME=/nonexistent"});
  ASSERT_EQ(ran.code, 0) << ran.err;
  Json rows = Json::parse(ran.out);
  ASSERT_EQ(rows.size(), 3u);
  // The TRESSIVAL_R2_PUBLIC_URL value followed by the photo's own path, which shows that the
  // setting reached the program.
  EXPECT_EQ(rows[0]["photo_urls"][0], "http://127.0.0.1:9/r2/AZ/6712345/1.jpg");
  // Progress events go to stderr, so stdout stays one JSON value that can be parsed whole.
  EXPECT_NE(ran.err.find(R"({"event":"listings_progress","payload":{"loaded":3,"total":3}})"),
            std::string::npos)
      << ran.err;
}

TEST(InvokeListings, PermissionLogOfAFreshFolder) {
  fs::path data = fs::temp_directory_path() / ("tressival-invoke-" + support::random_hex(6));
  auto ran = invoke("read_permissions_csv", "{}", {"XDG_DATA_HOME=" + data.string(), "HOME=/nonexistent"});
  EXPECT_EQ(ran.code, 0) << ran.err;
  // The result is printed as JSON, so an empty log comes out as two quote marks and a newline, not
  // as no output.
  EXPECT_EQ(ran.out, "\"\"\n");
  EXPECT_TRUE(fs::is_directory(data / "com.tressival.desktop" / "permissions" / "evidence"));
  std::error_code ec;
  fs::remove_all(data, ec);
}
