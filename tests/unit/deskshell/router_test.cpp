/*
 * Follows a page's call from its JSON message to its single answer. The router first checks that
 * the caller is the program's own page, then sends plugin commands through the permission tables
 * to their plugin and other names to the program's handler. The fixture uses the real permission
 * tables but leaves out platform services, so error texts show how far a call got. The last tests
 * cover message parsing and the Responder that carries the answer back.
 */
#include "deskshell/ipc.hpp"

#include <gtest/gtest.h>

#include "configuration/permission_tables.hpp"
#include "deskshell/builtin_plugins.hpp"
#include "deskshell/plugins.hpp"

namespace deskshell {
namespace {

using tressival::err;

// Counts the answers as well as keeping the latest, so a second answer can't hide behind the
// first.
struct Recorded {
  int answers = 0;
  std::optional<Reply> reply;
};

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    auto a = resolve_authority(tressival::configuration::capabilities(),
                               tressival::configuration::permission_manifests());
    authority = std::move(*a);
    bus = std::make_shared<EventBus>();
    add_builtin_groups(plugins, bus, "Tressival", "1.2.84", "com.tressival.desktop");
    // The plugins without their platform services: their granted calls still pass the router.
    const PluginServices none;
    (void)plugins.add(make_log_plugin());
    (void)plugins.add(make_store_plugin(none));
    (void)plugins.add(make_fs_plugin());
    (void)plugins.add(make_dialog_plugin(nullptr));
    (void)plugins.add(make_opener_plugin(none));
    (void)plugins.add(make_suppression_plugin());
    // Stands in for the program's own commands. Returning false means the name is unknown, and the
    // router then answers "not found" itself.
    router = std::make_unique<Router>(
        authority, plugins,
        [this](std::string name, Json args, std::string window, Responder respond) {
          if (name != "get_config") return false;
          // Logged as name@window and arguments, so tests can tell whether a call got this far.
          program_calls.push_back(name + "@" + window + " " + args.dump());
          respond(Reply(std::string(R"({"supabaseUrl":"https://p.example.co"})")));
          return true;
        },
        std::vector<std::string>{"tressival://localhost"});
  }

  // Makes one call and returns what was recorded. The record is shared with the callback, so it
  // stays valid for as long as a copy of the responder exists.
  Recorded call(const Caller& caller, const std::string& cmd, const char* args = "{}") {
    auto rec = std::make_shared<Recorded>();
    {
      // The inner block destroys this responder before the record is read, so a call dropped
      // unanswered would show up as its error reply.
      Responder respond([rec](Reply r) {
        rec->answers++;
        rec->reply = std::move(r);
      });
      router->invoke(caller, IpcMessage{cmd, Json::parse(args)}, respond);
    }
    return *rec;
  }

  // The router is declared after the authority, plugins and bus it works with, so it is destroyed
  // before them.
  Authority authority;
  PluginRegistry plugins;
  std::shared_ptr<EventBus> bus;
  std::unique_ptr<Router> router;
  std::vector<std::string> program_calls;
};

// The origin matches the router's own list and true marks the top frame. There is no page, so this
// caller suits only commands that don't deliver events.
const Caller kOwn{"main", "main", "tressival://localhost", true, nullptr};

// The error text names the stage that stopped a call. A malformed or unknown plugin name is "not
// found", a known plugin without permission is "not allowed by ACL", and a permitted call can
// still fail inside its plugin, as the forbidden path does.
TEST_F(RouterTest, CallsFromTheProgramsOwnPage) {
  struct Case {
    const char* cmd;
    const char* args;
    const char* value;  // JSON text of the value, or nullptr
    const char* error;  // the error text, or nullptr
  };
  const Case cases[] = {
      {"plugin:app|version", "{}", "\"1.2.84\"", nullptr},
      {"plugin:app|name", "{}", "\"Tressival\"", nullptr},
      {"plugin:app|identifier", "{}", "\"com.tressival.desktop\"", nullptr},
      {"get_config", "{}", R"({"supabaseUrl":"https://p.example.co"})", nullptr},
      {"no_such_command", "{}", nullptr, "Command no_such_command not found"},
      {"get-sidecar-health", "{}", nullptr, "Command get-sidecar-health not found"},
      {"plugin:fs|write_text_file", R"({"path":"/tmp/x"})", nullptr,
       "Command plugin:fs|write_text_file not allowed by ACL"},
      {"plugin:window|set_title", R"({"value":"x"})", nullptr,
       "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:global-shortcut|unregister", "{}", nullptr,
       "Command plugin:global-shortcut|unregister not allowed by ACL"},
      {"plugin:event|bogus", "{}", nullptr, "Command plugin:event|bogus not allowed by ACL"},
      {"plugin:nosuch|thing", "{}", nullptr, "Command plugin:nosuch|thing not found"},
      {"plugin:store", "{}", nullptr, "Command plugin:store not found"},
      {"plugin:|get", "{}", nullptr, "Command plugin:|get not found"},
      {"plugin:store|", "{}", nullptr, "Command plugin:store| not found"},
      {"plugin:window|close", "{}", nullptr, "not supported yet: plugin:window|close"},
      {"plugin:store|get", R"({"key":"k"})", nullptr, "plugin:store|get is not supported on this platform"},
      {"plugin:fs|scope-app-index", "{}", nullptr, "not supported yet: plugin:fs|scope-app-index"},
      {"plugin:fs|read_text_file", R"({"path":"/etc/hostname"})", nullptr, "forbidden path: /etc/hostname"},
      {"plugin:opener|open_url", R"({"url":"file:///etc/passwd"})", nullptr,
       "Not allowed to open url file:///etc/passwd"},
      {"plugin:opener|open_url", R"({"url":"https://example.com"})", nullptr,
       "plugin:opener|open_url is not supported on this platform"},
      {"plugin:opener|open_url", R"({"url":"mailto:a@example.com"})", nullptr,
       "plugin:opener|open_url is not supported on this platform"},
      {"plugin:suppress-defaults|anything", "{}", nullptr,
       "Command plugin:suppress-defaults|anything not allowed by ACL"},
  };
  for (const auto& c : cases) {
    const Recorded r = call(kOwn, c.cmd, c.args);
    ASSERT_EQ(r.answers, 1) << c.cmd;
    if (c.value) {
      // The first star opens the optional and gives the Reply, and a second one gives its JSON
      // text.
      ASSERT_TRUE(*r.reply) << c.cmd << ": " << r.reply->error();
      EXPECT_EQ(**r.reply, c.value) << c.cmd;
    } else {
      ASSERT_FALSE(*r.reply) << c.cmd;
      EXPECT_EQ(r.reply->error(), c.error) << c.cmd;
    }
  }
  // The table holds one get_config row, so exactly one entry is expected, marked with the calling
  // window's name.
  EXPECT_EQ(program_calls, std::vector<std::string>{"get_config@main {}"});
}

// Origins are compared whole, so a look-alike host or another loopback port is foreign. A
// sub-frame is refused even when its origin is ours.
TEST_F(RouterTest, PagesThatAreNotOursCannotCall) {
  struct Case {
    Caller caller;
    const char* why;
  };
  const Case cases[] = {
      {{"main", "main", "null", true, nullptr}, "a data: or sandboxed page"},
      {{"main", "main", "data:", true, nullptr}, "a data: address"},
      {{"main", "main", "", true, nullptr}, "no address"},
      {{"main", "main", "https://evil.example", true, nullptr}, "an outside site"},
      {{"main", "main", "tressival://localhost.evil.example", true, nullptr}, "a look-alike host"},
      {{"main", "main", "tressival://evil", true, nullptr}, "another host of the scheme"},
      {{"main", "main", "http://127.0.0.1:9", true, nullptr},
       "a loopback page that is not the test transport's"},
      {{"main", "main", "tressival://localhost", false, nullptr}, "a sub-frame of our own page"},
  };
  for (const auto& c : cases) {
    // One program command and two plugin commands get the same refusal, so the origin check covers
    // both paths.
    for (const char* cmd : {"get_config", "plugin:app|version", "plugin:event|emit"}) {
      const Recorded r = call(c.caller, cmd, R"({"event":"x"})");
      ASSERT_EQ(r.answers, 1) << c.why;
      ASSERT_FALSE(*r.reply) << c.why << " " << cmd;
      EXPECT_EQ(r.reply->error(), foreign_page_text(cmd)) << c.why;
    }
  }
  // get_config was among the refused commands, so an empty log shows the handler never answered
  // it.
  EXPECT_TRUE(program_calls.empty());
}

// This caller has our origin and passes the page check. It is the window name "settings" that the
// permission tables don't grant.
TEST_F(RouterTest, OnlyTheMainWindowGetsShellOperations) {
  const Caller other{"settings", "settings", "tressival://localhost", true, nullptr};
  EXPECT_EQ(call(other, "plugin:app|version").reply->error(),
            "Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(call(other, "plugin:event|listen", R"({"event":"x"})").reply->error(),
            "Command plugin:event|listen not allowed by ACL");
  // The program's own commands are not in the permission tables.
  EXPECT_TRUE(*call(other, "get_config").reply);
}

TEST_F(RouterTest, TheLoopbackOriginIsOursOnlyOnceAdded) {
  const Caller loopback{"main", "main", "http://127.0.0.1:4321", true, nullptr};
  EXPECT_FALSE(*call(loopback, "plugin:app|version").reply);
  // Own origins can be added after construction, and the next call from the same caller succeeds.
  router->add_own_origin("http://127.0.0.1:4321");
  EXPECT_EQ(**call(loopback, "plugin:app|version").reply, "\"1.2.84\"");
}

// Missing or null args become an empty object, so handlers get an object either way. An args array
// is refused, and so is a repeated cmd key, which would leave it unclear which command was meant.
TEST(IpcMessage, Parsing) {
  struct Case {
    const char* text;
    const char* cmd;  // nullptr: refused
    const char* args;
  };
  const Case cases[] = {
      {R"({"cmd":"get_config"})", "get_config", "{}"},
      {R"({"cmd":"get_config","args":null})", "get_config", "{}"},
      {R"({"cmd":"login","args":{"credentials":{"email":"a"}}})", "login",
       R"({"credentials":{"email":"a"}})"},
      {R"({"cmd":""})", nullptr, nullptr},
      {R"({"cmd":5})", nullptr, nullptr},
      {R"({"args":{}})", nullptr, nullptr},
      {R"({"cmd":"x","args":[1]})", nullptr, nullptr},
      {R"({"cmd":"x","cmd":"y"})", nullptr, nullptr},
      {R"(["cmd"])", nullptr, nullptr},
      {"not json", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto m = parse_ipc_message(c.text);
    if (!c.cmd) {
      EXPECT_FALSE(m) << c.text;
      if (!m) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(m.error().rfind("invalid IPC message: ", 0), 0u) << m.error();
      }
      continue;
    }
    ASSERT_TRUE(m) << c.text << ": " << m.error();
    EXPECT_EQ(m->cmd, c.cmd);
    EXPECT_EQ(m->args, Json::parse(c.args));
  }
}

// Copies of a Responder share one answered state. Eight threads race with their own copies, and
// whichever value from 0 to 7 comes first wins.
TEST(Responder, AnswersExactlyOnce) {
  // Atomic because a faulty second answer could come from another thread at the same moment.
  std::atomic<int> answers = 0;
  std::string first;
  {
    Responder r([&](Reply reply) {
      ++answers;
      first = *reply;
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([r, i] { r(Reply(std::to_string(i))); });
    for (auto& t : threads) t.join();
    // By now the threads have answered, so this call must change nothing.
    r(Reply(std::string("late")));
    EXPECT_TRUE(r.answered());
  }
  // Read after the block, so the destruction of the last copies is covered too: it must not add an
  // answer.
  EXPECT_EQ(answers.load(), 1);
  EXPECT_NE(first, "late");
}

// Destroying the last copy without a call produces the error reply, so a page is not left waiting
// for a forgotten call.
TEST(Responder, ACallDroppedUnansweredIsAnsweredWithAnError) {
  std::optional<Reply> got;
  {
    Responder r([&](Reply reply) { got = std::move(reply); });
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error(), "the call was dropped without an answer");
}

}  // namespace
}  // namespace deskshell
