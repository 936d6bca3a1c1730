// The application menu, the tray entry and the global shortcuts, against a desktop of the test's own.

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/menu.hpp"
#include "app/setup_steps.hpp"
#include "app/shortcuts.hpp"
#include "app/tray.hpp"
#include "deskshell/accelerator.hpp"
#include "window_fakes.hpp"

namespace tressival::app {
namespace {

using window_test::Harness;
using window_test::LogCapture;

// Stands in for the system's opener, so no browser starts. It notes the URL first and then reports
// a failure, which takes the help item through its error path as well; the item's handler has to
// cope with that error.
class RecordingOpener final : public deskshell::Opener {
 public:
  Result<void> open_url(const std::string& url) override {
    urls.push_back(url);
    return err("no browser here");
  }
  Result<void> open_path(const std::filesystem::path&) override { return {}; }
  std::vector<std::string> urls;
};

// Turns a menu entry into one line of text, so that whole submenus can be compared as string lists
// and a mismatch is readable. A separator gives "---", a standard item "std" and its enum number,
// an own item id, label, state and accelerator between bars.
std::string describe(const deskshell::MenuEntry& e) {
  if (std::holds_alternative<deskshell::Separator>(e)) return "---";
  if (const auto* s = std::get_if<deskshell::StandardItem>(&e))
    return "std" + std::to_string(static_cast<int>(*s));
  // Only an own item is left at this point; a further kind of entry would make std::get throw.
  const auto& i = std::get<deskshell::MenuItem>(e);
  // An item without an accelerator ends in a bare bar, as in "help_website|Tressival Help|on|".
  return i.id + "|" + i.label + "|" + (i.enabled ? "on" : "off") + "|" + i.accelerator.value_or("");
}

TEST(ApplicationMenu, HasItsFiveSubmenusInOrder) {
  using S = deskshell::StandardItem;
  const std::string sep = "---";
  // Must build the same text as describe does for a standard item, or the two lists could not
  // match.
  auto std_ = [](S s) { return "std" + std::to_string(static_cast<int>(s)); };
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"Tressival",
       {std_(S::About), sep, std_(S::Services), sep, std_(S::Hide), std_(S::HideOthers), std_(S::ShowAll),
        sep, std_(S::Quit)}},
      {"Edit",
       {std_(S::Undo), std_(S::Redo), sep, std_(S::Cut), std_(S::Copy), std_(S::Paste), std_(S::SelectAll)}},
      {"View",
       {"reload_page|Reload|on|CmdOrCtrl+R", "dark_mode|Toggle Dark Mode|on|CmdOrCtrl+D", sep,
        std_(S::Fullscreen)}},
      {"Window", {std_(S::Minimize), std_(S::CloseWindow)}},
      {"Help", {"help_website|Tressival Help|on|"}},
  };
  const auto menu = application_menu();
  // Stops the test on a wrong count, because the loop indexes menu.submenus by the expected size.
  ASSERT_EQ(menu.submenus.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(menu.submenus[i].label, expected[i].first);
    std::vector<std::string> got;
    for (const auto& e : menu.submenus[i].entries) got.push_back(describe(e));
    EXPECT_EQ(got, expected[i].second);
  }
  // Every accelerator is one the shell can build.
  for (const auto& sub : menu.submenus)
    for (const auto& e : sub.entries)
      if (const auto* item = std::get_if<deskshell::MenuItem>(&e); item && item->accelerator) {
        EXPECT_TRUE(deskshell::parse_accelerator(*item->accelerator)) << *item->accelerator;
      }
}

TEST(ApplicationMenu, ItemsEmitToThePageOrOpenTheHelpPage) {
  struct Case {
    const char* id;
    bool window;
    std::vector<std::string> events;
    std::size_t opened;
  };
  // Page items emit one event if there is a window and nothing if there is none. The help item
  // opens a URL and emits nothing. An id that the handler does not know, or an empty one, has no
  // effect.
  const std::vector<Case> cases = {
      {"reload_page", true, {"reload-page"}, 0},
      {"dark_mode", true, {"toggle-dark-mode"}, 0},
      {"reload_page", false, {}, 0},
      {"dark_mode", false, {}, 0},
      {"help_website", true, {}, 1},
      {"fullscreen", true, {}, 0},
      {"", true, {}, 0},
  };
  ::setenv("TRESSIVAL_HELP_URL", "http://127.0.0.1:9/help", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.window ? " with window" : " without window"));
    // A new harness for each case, so events and opened URLs do not carry over from the case
    // before.
    Harness h;
    auto opener = std::make_shared<RecordingOpener>();
    h.app->provide<deskshell::Opener>(opener);
    h.shell->has_window = c.window;
    ASSERT_TRUE(build_menu(h.app));
    // The handler is called directly below, and calling an empty std::function would throw instead
    // of failing the test cleanly.
    ASSERT_TRUE(h.shell->surfaces.menu && h.shell->surfaces.menu_handler);
    h.shell->surfaces.menu_handler(c.id);
    EXPECT_EQ(h.event_names(), c.events);
    for (const auto& [e, payload] : h.events) EXPECT_TRUE(payload.is_null());
    // An assertion, not an expectation, because urls[0] is read next.
    ASSERT_EQ(opener->urls.size(), c.opened);
    if (c.opened) {
      EXPECT_EQ(opener->urls[0], "http://127.0.0.1:9/help");
    }
  }
  ::unsetenv("TRESSIVAL_HELP_URL");
}

TEST(Tray, ShowWindowShowsAndFocusesTheHiddenWindow) {
  Harness h;
  ASSERT_TRUE(build_tray(h.app));
  const auto& tray = *h.shell->surfaces.tray;
  EXPECT_EQ(tray.tooltip, "Tressival");
  ASSERT_EQ(tray.items.size(), 2u);
  EXPECT_EQ(tray.items[0], (deskshell::MenuItem{"show", "Show Window", true, std::nullopt}));
  EXPECT_EQ(tray.items[1], (deskshell::MenuItem{"quit", "Quit", true, std::nullopt}));

  // Puts an earlier hide into the call log, so the expected list shows that show and focus came
  // after it, in that order. The unknown id "other" adds no call.
  h.shell->main.calls = {"hide"};
  h.shell->surfaces.tray_handler("show");
  h.shell->surfaces.tray_handler("other");
  EXPECT_EQ(h.shell->main.calls, (std::vector<std::string>{"hide", "show", "focus"}));
  EXPECT_FALSE(h.shell->exit_code);
}

// Both ways to quit must do the same steps in the same order: flush the stores while the pid file
// still exists, remove both pid files, then exit with 0. The hooks of the fake store service and
// the fake shell look at the disk at the moment they run and so record that order.
TEST(Quit, TheTrayAndTheMenuSavePendingStoreWritesRemoveThePidFilesAndExitWithZero) {
  struct Case {
    const char* way;
    std::function<void(window_test::FakeDesktop&)> quit;
  };
  const std::vector<Case> cases = {
      {"tray", [](window_test::FakeDesktop& d) { d.tray_handler("quit"); }},
      {"application menu", [](window_test::FakeDesktop& d) { d.quit_handler(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    Harness h;
    const char* old_home = std::getenv("HOME");
    // Copies the value, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable. The pointer itself then only tells whether HOME was set at all.
    const std::string saved_home = old_home ? old_home : "";
    ::setenv("HOME", h.dir.path.c_str(), 1);
    const auto pid_file = h.dir.path / "bridge.pid";
    const auto legacy = h.dir.path / ".tressival-chrome-profile" / "bridge.pid";
    std::filesystem::create_directories(legacy.parent_path());
    // The temporary stream closes at the end of the statement, so the pid is on disk before the
    // quit begins. The next line does the same for the second file, which lies below the changed
    // HOME.
    std::ofstream(pid_file) << ::getpid();
    std::ofstream(legacy) << ::getpid();
    (*h.stores->open("outbox.json"))->set("pending", Json::array({1, 2}));

    std::vector<std::string> order;
    // A flush after the removal would be recorded as "flush-late", and an exit with either file
    // still present as "exit-early". Either one breaks the comparison with {"flush", "exit"}.
    h.stores->on_flush = [&] { order.push_back(std::filesystem::exists(pid_file) ? "flush" : "flush-late"); };
    h.shell->on_exit = [&] {
      order.push_back(std::filesystem::exists(pid_file) || std::filesystem::exists(legacy) ? "exit-early"
                                                                                           : "exit");
    };
    ASSERT_TRUE(build_menu(h.app));
    ASSERT_TRUE(build_tray(h.app));
    ASSERT_TRUE(h.shell->surfaces.tray_handler && h.shell->surfaces.quit_handler);
    c.quit(h.shell->surfaces);
    if (old_home)
      ::setenv("HOME", saved_home.c_str(), 1);
    else
      ::unsetenv("HOME");

    EXPECT_EQ(order, (std::vector<std::string>{"flush", "exit"}));
    // exit_code is an optional, so this also fails if exit was not called.
    EXPECT_EQ(h.shell->exit_code, 0);
    // Reads the file and not the store object: set only changed memory, so the value can be here
    // only if the flush saved it.
    std::ifstream outbox(h.dir.path / "outbox.json");
    EXPECT_EQ(Json::parse(outbox), (Json{{"pending", {1, 2}}}));
  }
}

TEST(GlobalShortcuts, ATakenShortcutIsLoggedAndTheOtherTwoStillRegister) {
  // Each shortcut takes its turn as the one that is refused, so a failure of the first must not
  // keep the later ones from registering.
  for (const auto& taken : kGlobalShortcuts) {
    SCOPED_TRACE(taken.label);
    Harness h;
    h.shell->surfaces.taken = std::string(taken.accelerator);
    LogCapture log;
    register_shortcuts(h.app);
    std::vector<std::string> registered;
    for (const auto& [accel, handler] : h.shell->surfaces.shortcuts) registered.push_back(accel);
    // The others are expected in the order of kGlobalShortcuts, since the fake desktop appends
    // them as they register.
    std::vector<std::string> expected;
    for (const auto& s : kGlobalShortcuts)
      if (s.accelerator != taken.accelerator) expected.emplace_back(s.accelerator);
    EXPECT_EQ(registered, expected);
    EXPECT_NE(
        log.text().find(std::string("warning [shortcut] Failed to register '") + std::string(taken.label) +
                        "' (likely OS-reserved on this platform): already taken by another program"),
        std::string::npos)
        << log.text();
  }
}

TEST(GlobalShortcuts, PressesActOnTheWindowOrEmitToThePage) {
  using St = deskshell::ShortcutState;
  struct Case {
    const char* accelerator;
    St state;
    bool window;
    std::vector<std::string> events;
    std::vector<std::string> window_calls;
  };
  // A shortcut is matched by its meaning and not by its text: "Super+," equals "Super+Comma", and
  // the order of modifiers does not count. Releases do nothing, so one key stroke acts once.
  // "Super+L" lacks Shift and matches nothing, and text that cannot be parsed is ignored. Without
  // a window even known shortcuts have no effect.
  const std::vector<Case> cases = {
      {"Super+K", St::Pressed, true, {"open-command-palette"}, {}},
      {"Super+K", St::Released, true, {}, {}},
      {"Super+Comma", St::Pressed, true, {"open-settings"}, {}},
      {"Super+,", St::Pressed, true, {"open-settings"}, {}},
      {"Shift+Super+L", St::Pressed, true, {}, {"show", "focus"}},
      {"Super+Shift+L", St::Pressed, true, {}, {"show", "focus"}},
      {"Shift+Super+L", St::Released, true, {}, {}},
      {"Super+L", St::Pressed, true, {}, {}},
      {"Ctrl+K", St::Pressed, true, {}, {}},
      {"not a shortcut", St::Pressed, true, {}, {}},
      {"Super+K", St::Pressed, false, {}, {}},
      {"Super+Comma", St::Pressed, false, {}, {}},
      {"Shift+Super+L", St::Pressed, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.accelerator) + (c.state == St::Pressed ? " pressed" : " released") +
                 (c.window ? "" : " without window"));
    Harness h;
    h.shell->has_window = c.window;
    on_global_shortcut(h.app, deskshell::Shortcut{c.accelerator}, c.state);
    EXPECT_EQ(h.event_names(), c.events);
    EXPECT_EQ(h.shell->main.calls, c.window_calls);
  }
}

TEST(GlobalShortcuts, TheRegisteredHandlersReachTheirActions) {
  Harness h;
  register_shortcuts(h.app);
  ASSERT_EQ(h.shell->surfaces.shortcuts.size(), 3u);
  // Runs the handlers in the order of registration, which is why the palette event comes before
  // the settings event. The third shortcut emits nothing and shows up in the window's calls
  // instead.
  for (auto& [accel, handler] : h.shell->surfaces.shortcuts)
    handler(deskshell::Shortcut{accel}, deskshell::ShortcutState::Pressed);
  EXPECT_EQ(h.event_names(), (std::vector<std::string>{"open-command-palette", "open-settings"}));
  EXPECT_EQ(h.shell->main.calls, (std::vector<std::string>{"show", "focus"}));
}

TEST(Accelerators, ParseInAnyModifierOrder) {
  struct Case {
    const char* text;
    std::optional<std::string> gtk;  // none: refused
  };
  // The GTK text has a fixed order of modifiers, so both spellings of Shift, Super and L give
  // "<Shift><Super>l". A plus sign at the end can itself be the key, as in "Ctrl++", while
  // "Super+" has no key and "Super++K" has an empty part in the middle; both are refused. F12
  // needs no modifier, and F25 is not a known key.
  const std::vector<Case> cases = {
      {"Shift+Super+L", "<Shift><Super>l"},
      {"Super+Shift+l", "<Shift><Super>l"},
      {"Super+K", "<Super>k"},
      {"Super+Comma", "<Super>comma"},
      {"Super+,", "<Super>comma"},
      {"CmdOrCtrl+R", "<Control>r"},
      {"CommandOrControl+Alt+F5", "<Control><Alt>F5"},
      {"Ctrl++", "<Control>plus"},
      {"F12", "F12"},
      {"", std::nullopt},
      {"Super+", std::nullopt},
      {"Hyper+K", std::nullopt},
      {"Super+NoSuchKey", std::nullopt},
      {"Super++K", std::nullopt},
      {"F25", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = deskshell::parse_accelerator(c.text);
    // The message shows the accelerator that was built or, if parsing failed, the error, so it is
    // useful whichever way the mismatch goes.
    ASSERT_EQ(a.ok(), c.gtk.has_value()) << (a ? deskshell::gtk_accelerator(*a) : a.error());
    if (a) {
      EXPECT_EQ(deskshell::gtk_accelerator(*a), *c.gtk);
    }
  }
}

}  // namespace
}  // namespace tressival::app
