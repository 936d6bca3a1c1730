/*
 * Sends commands to the store plugin as a page does and checks the answers, the files on disk and
 * the change events. The fixture joins the plugin to a file store in a temporary folder, an event
 * bus that delivers at once and a scheduler that holds delayed saves until run_all. No test waits
 * for real time. Commands on an open store name it by the number that load returned, so load comes
 * first. Input that should be refused goes through call_plugin directly, because the fixture's
 * call() expects success.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "deskshell/plugins.hpp"
#include "support/atomic_file.hpp"
#include "unit/plugins/plugin_call.hpp"

namespace tressival::plugin_tests {
namespace {

namespace fs = std::filesystem;

// The stores' timer, run by hand.
class ManualScheduler final : public deskshell::Scheduler {
 public:
  void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    delays.push_back(delay);
    pending.push_back(std::move(fn));
  }
  void run_all() {
    // Takes the list away before running it: a callback that schedules again then adds to the
    // fresh list, not to the one being walked, and waits for the next run_all.
    auto due = std::move(pending);
    pending.clear();
    for (auto& f : due) f();
  }
  // run_all does not empty this, so the front is the first delay asked for in the test and the
  // back is the latest.
  std::vector<std::chrono::milliseconds> delays;
  std::vector<std::function<void()>> pending;
};

// A page that receives every event, delivered at once.
class RecordingPage final : public deskshell::EventTarget {
 public:
  const std::string& label() const override { return m_label; }
  void deliver(const std::string& event, const std::string& payload) override {
    // Other events are dropped, so the size of `changes` counts store changes alone.
    if (event == "store://change") changes.push_back(Json::parse(payload));
  }
  std::vector<Json> changes;

 private:
  std::string m_label = "main";
};

class StorePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("tv-store-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    // Runs each posted function on the spot, so `changes` can be checked right after the command
    // that caused it.
    bus->set_poster([](std::function<void()> fn) { fn(); });
    bus->attach(page, deskshell::Delivery::Everything);
    services.events = bus;
    services.stores = std::make_shared<deskshell::FileStoreService>(dir, scheduler);
    plugin = deskshell::make_store_plugin(services);
  }
  void TearDown() override { fs::remove_all(dir); }

  // A failed command is reported with its name and error and comes back as null, so the test
  // continues to its own comparison.
  Json call(const std::string& cmd, Json args) {
    auto r = call_plugin(*plugin, cmd, std::move(args));
    EXPECT_TRUE(r) << cmd << ": " << r.error();
    return value_of(r);
  }
  // Returns the handle that later commands pass as `rid`. The path is written into the options
  // last and replaces one given there.
  std::uint64_t load(const std::string& path, Json options = Json::object()) {
    options["path"] = path;
    return call("load", options).get<std::uint64_t>();
  }
  // Only for a file already written: the read result is dereferenced directly.
  Json on_disk(const std::string& name) { return Json::parse(*support::read_file(dir / name)); }

  fs::path dir;
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  std::shared_ptr<deskshell::EventBus> bus = std::make_shared<deskshell::EventBus>();
  std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
  deskshell::PluginServices services;
  std::unique_ptr<deskshell::Plugin> plugin;
};

TEST_F(StorePluginTest, EveryOperation) {
  // One store goes through the whole test, so each count depends on the steps before it. With
  // autoSave off, only the explicit save writes.
  const auto rid = load("outbox.json", Json{{"defaults", {{"version", 1}}}, {"autoSave", false}});
  const Json r{{"rid", rid}};
  // Adds the handle to a copy of the arguments, so `r` stays usable alone for commands that take
  // nothing else.
  auto with = [&](Json extra) {
    Json a = r;
    a.update(extra);
    return a;
  };
  // The answer is a pair of value and found flag; the flag tells an absent key from a key that
  // holds null.
  EXPECT_EQ(call("get", with({{"key", "version"}})), Json::array({1, true}));
  EXPECT_EQ(call("get", with({{"key", "absent"}})), Json::array({nullptr, false}));
  call("set", with({{"key", "row-1"}, {"value", {{"status", "pending"}, {"attempts", 0}}}}));
  call("set", with({{"key", "row-2"}, {"value", {{"status", "failed"}}}}));
  EXPECT_EQ(call("has", with({{"key", "row-1"}})), true);
  // The default `version` counts beside row-1 and row-2, which makes 3.
  EXPECT_EQ(call("length", r), 3);
  EXPECT_EQ(call("keys", r), Json::array({"row-1", "row-2", "version"}));
  EXPECT_EQ(call("values", r).size(), 3u);
  EXPECT_EQ(call("entries", r)[0], Json::array({"row-1", {{"attempts", 0}, {"status", "pending"}}}));
  EXPECT_EQ(call("delete", with({{"key", "row-2"}})), true);
  EXPECT_EQ(call("delete", with({{"key", "row-2"}})), false);

  // Nothing is written before the save, which writes the whole store.
  EXPECT_FALSE(fs::exists(dir / "outbox.json"));
  call("save", r);
  EXPECT_EQ(on_disk("outbox.json"),
            (Json{{"row-1", {{"status", "pending"}, {"attempts", 0}}}, {"version", 1}}));

  // reload reads the file again, reset goes back to the defaults, clear empties.
  call("set", with({{"key", "scratch"}, {"value", true}}));
  // `scratch` was set after the save, so it is not in the file and is gone after the reload.
  call("reload", r);
  EXPECT_EQ(call("has", with({{"key", "scratch"}})), false);
  // row-1 came back from the file with the reload; the reset drops it and leaves only the default.
  call("reset", r);
  EXPECT_EQ(call("entries", r), Json::array({Json::array({"version", 1})}));
  // Unlike reset, clear removes the default as well, so the length is 0 and not 1.
  call("clear", r);
  EXPECT_EQ(call("length", r), 0);

  // The open store is found by name; a closed handle is refused, the store itself stays.
  const auto again = call("get_store", Json{{"path", "outbox.json"}});
  EXPECT_TRUE(again.is_number_unsigned());
  EXPECT_EQ(call("get_store", Json{{"path", "never-loaded.json"}}), nullptr);
  // Closes the first handle only. The second one, from get_store, still reaches the same emptied
  // store, hence length 0 below.
  services.resources->close(rid);
  EXPECT_FALSE(call_plugin(*plugin, "length", r));
  EXPECT_EQ(call("length", Json{{"rid", again}}), 0);
}

TEST_F(StorePluginTest, AutoSaveWritesOnceAfterTheDelay) {
  const auto rid = load("outbox.json");  // autoSave on by default
  call("set", Json{{"rid", rid}, {"key", "a"}, {"value", 1}});
  call("set", Json{{"rid", rid}, {"key", "b"}, {"value", 2}});
  ASSERT_EQ(scheduler->pending.size(), 1u);  // one save for both changes
  EXPECT_EQ(scheduler->delays[0], deskshell::kDefaultAutoSaveDelay);
  EXPECT_FALSE(fs::exists(dir / "outbox.json"));
  scheduler->run_all();
  // The single save writes the store as it is when the timer runs, so it holds the second change
  // too.
  EXPECT_EQ(on_disk("outbox.json"), (Json{{"a", 1}, {"b", 2}}));

  // A number for autoSave turns it on with that many milliseconds as the delay.
  const auto quick = load("quick.json", Json{{"autoSave", 5}});
  call("set", Json{{"rid", quick}, {"key", "k"}, {"value", "v"}});
  EXPECT_EQ(scheduler->delays.back(), std::chrono::milliseconds(5));

  const auto manual = load("manual.json", Json{{"autoSave", false}});
  call("set", Json{{"rid", manual}, {"key", "k"}, {"value", "v"}});
  EXPECT_EQ(scheduler->pending.size(), 1u);  // only quick.json's
}

TEST_F(StorePluginTest, FlushAllWritesPendingChangesOfEveryStore) {
  const auto a = load("outbox.json");
  const auto b = load("manual.json", Json{{"autoSave", false}});
  call("set", Json{{"rid", a}, {"key", "row"}, {"value", "pending"}});
  call("set", Json{{"rid", b}, {"key", "k"}, {"value", 1}});
  // run_all is never called here, so both files can only come from this flush. It includes the
  // store with autoSave off, which has no timer that would write it.
  ASSERT_TRUE(services.stores->flush_all());
  EXPECT_EQ(on_disk("outbox.json"), (Json{{"row", "pending"}}));
  EXPECT_EQ(on_disk("manual.json"), (Json{{"k", 1}}));
  // Commands that open the same file see the page's store, not a second copy.
  auto shared = services.stores->open("outbox.json");
  ASSERT_TRUE(shared);
  EXPECT_EQ((*shared)->get("row"), Json("pending"));
}

TEST_F(StorePluginTest, ChangesAreAnnounced) {
  const auto rid = load("outbox.json", Json{{"autoSave", false}});
  call("set", Json{{"rid", rid}, {"key", "row"}, {"value", {{"status", "in_flight"}}}});
  call("delete", Json{{"rid", rid}, {"key", "row"}});
  call("delete", Json{{"rid", rid}, {"key", "row"}});  // nothing changed, nothing announced
  // Three commands, two events: the second delete finds no row.
  ASSERT_EQ(page->changes.size(), 2u);
  EXPECT_EQ(page->changes[0], (Json{{"path", "outbox.json"},
                                    {"resourceId", rid},
                                    {"key", "row"},
                                    {"value", {{"status", "in_flight"}}},
                                    {"exists", true}}));
  // A delete is announced with a null value, so `exists` is what tells it from a set to null.
  EXPECT_EQ(page->changes[1]["exists"], false);
  EXPECT_EQ(page->changes[1]["value"], nullptr);

  // A store a command opened first is announced once the page loads it, and only once per change.
  auto by_command = services.stores->open("window-state.json");
  ASSERT_TRUE(by_command);
  const auto first = load("window-state.json");
  // A second load of the same store must not double its events: the one set below brings the count
  // from 2 to 3, not to 4.
  load("window-state.json");
  (*by_command)->set("main", Json{{"width", 1400}});
  ASSERT_EQ(page->changes.size(), 3u);
  EXPECT_EQ(page->changes[2]["path"], "window-state.json");
  EXPECT_EQ(page->changes[2]["resourceId"], first);
}

TEST_F(StorePluginTest, ADamagedFileIsRefusedAndKept) {
  fs::create_directories(dir);
  // The first text is cut off in the middle; the other two are valid JSON but not an object, which
  // a store needs.
  for (const char* content : {"{\"row\": ", "[1, 2]", "\"text\""}) {
    SCOPED_TRACE(content);
    ASSERT_TRUE(support::write_file_atomic(dir / "outbox.json", content));
    auto r = call_plugin(*plugin, "load", Json{{"path", "outbox.json"}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("failed to read store"), std::string::npos) << r.error();
    // The refused load leaves the bytes as they were, so the user's data is not replaced by an
    // empty store.
    EXPECT_EQ(*support::read_file(dir / "outbox.json"), content);
  }
}

TEST_F(StorePluginTest, PathsOutsideTheDataFolderAreRefused) {
  // "stores/../../outside.json" goes down one folder and up two, so it ends beside the data
  // folder. "./x.json" and "sub/" would stay inside but are refused as well.
  for (const char* path :
       {"", "/etc/passwd", "../outside.json", "stores/../../outside.json", "./x.json", "sub/"}) {
    SCOPED_TRACE(path);
    auto r = call_plugin(*plugin, "load", Json{{"path", path}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("invalid store path"), std::string::npos) << r.error();
  }
  EXPECT_FALSE(fs::exists(dir.parent_path() / "outside.json"));
  // A sub-folder inside is fine.
  const auto rid = load("stores/page.json", Json{{"autoSave", false}});
  call("set", Json{{"rid", rid}, {"key", "k"}, {"value", 1}});
  // The save also creates the missing `stores` folder.
  call("save", Json{{"rid", rid}});
  EXPECT_TRUE(fs::exists(dir / "stores" / "page.json"));
}

TEST_F(StorePluginTest, BadArgumentsGetClearErrors) {
  const auto rid = load("outbox.json");
  struct Case {
    const char* cmd;
    Json args;
    const char* error;
  };
  // Each error must name the argument at fault in backticks. Handle 999 has the right type but
  // belongs to no open store, so that error says "not open" instead.
  const Case cases[] = {
      {"load", Json::object(), "`path`"},
      {"load", Json{{"path", "a.json"}, {"autoSave", "soon"}}, "`autoSave`"},
      {"load", Json{{"path", "a.json"}, {"defaults", 3}}, "`defaults`"},
      {"get", Json{{"rid", rid}}, "`key`"},
      {"set", Json{{"rid", rid}, {"key", "k"}}, "`value`"},
      {"get", Json{{"rid", 999}, {"key", "k"}}, "not open"},
      {"keys", Json::object(), "`rid`"},
  };
  for (const auto& c : cases) {
    auto r = call_plugin(*plugin, c.cmd, c.args);
    ASSERT_FALSE(r) << c.cmd;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.cmd << ": " << r.error();
  }
}

}  // namespace
}  // namespace tressival::plugin_tests
