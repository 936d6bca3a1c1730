/*
 * Checks how the main window's geometry is restored from its store and how later moves and resizes
 * are recorded. The first tests give numbers to the calculating functions directly, with no
 * harness. The later ones run restore_window_state on the fake window, fire events at the handler
 * it installed and read the store's data. Sizes in the store are logical pixels, whereas monitors
 * and window events report physical ones, so the scale enters on both paths.
 */
#include "app/window_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/setup_steps.hpp"
#include "window_fakes.hpp"

namespace tressival::app {
namespace {

using window_test::Harness;
using window_test::LogCapture;

// Size and position are physical pixels: 3840x2160 at scale 2 becomes a logical screen of
// 1920x1080.
deskshell::Monitor monitor(std::uint32_t w, std::uint32_t h, double scale = 1, std::int32_t x = 0,
                           std::int32_t y = 0) {
  return deskshell::Monitor{{w, h}, {x, y}, scale};
}

struct RestoreCase {
  const char* name;
  // Filled in the order width, height, x, y; a pair counts only if both of its values are present.
  StoredWindowState stored;
  std::optional<deskshell::Monitor> current;  // none: no monitor can be found
  std::vector<deskshell::Monitor> all;
  double width, height, x, y;
};

TEST(WindowRestore, FitsTheStoredGeometryToTheMonitors) {
  const auto left = monitor(1920, 1080);
  const auto right = monitor(2560, 1440, 1, 1920, 0);
  // The default size is nine tenths of the screen, at most 1600 wide and at least 900x600:
  // 1920x1080 gives 1728, cut to 1600, by 972, centred at (1920 - 1600) / 2 = 160 and 54. A stored
  // position is held so that 200x100 stay visible. On the right monitor, which spans x from 1920
  // to 4480, that limits x to 4280 and y to 1340.
  const std::vector<RestoreCase> cases = {
      {"first start, 1920x1080", {}, left, {}, 1600, 972, 160, 54},
      {"first start, 1280x720", {}, monitor(1280, 720), {}, 1152, 648, 64, 36},
      {"first start, 1000x700", {}, monitor(1000, 700), {}, 900, 630, 50, 35},
      {"first start, 800x600: larger than the screen", {}, monitor(800, 600), {}, 900, 600, 0, 0},
      {"no monitor: 1440x900 assumed", {}, std::nullopt, {}, 1296, 810, 72, 45},
      {"scale 2: logical pixels", {}, monitor(3840, 2160, 2), {}, 1600, 972, 160, 54},
      {"wider than the screen is cut", {5000, 800, 10, 20}, left, {}, 1920, 800, 10, 20},
      {"narrower than 900 is raised", {500, 500, 10, 20}, left, {}, 900, 600, 10, 20},
      {"only the width stored: default size",
       {1200, std::nullopt, std::nullopt, std::nullopt},
       left,
       {},
       1600,
       972,
       160,
       54},
      {"only x stored: centred", {1000, 700, 30, std::nullopt}, left, {}, 1000, 700, 460, 190},
      {"off the left and top edges", {1000, 700, -500, -80}, left, {}, 1000, 700, 0, 0},
      {"off the right and bottom edges", {1000, 700, 5000, 5000}, left, {}, 1000, 700, 1720, 980},
      {"partly off: 200x100 stay visible", {1000, 700, 1800, 1000}, left, {}, 1000, 700, 1720, 980},
      {"two monitors: back onto the right one",
       {2400, 1300, 2500, 100},
       left,
       {left, right},
       2400,
       1300,
       2500,
       100},
      {"two monitors: right one's bounds apply",
       {3000, 1300, 4400, 1400},
       left,
       {left, right},
       2560,
       1300,
       4280,
       1340},
      {"two monitors: outside both, onto the current one",
       {1000, 700, 9000, 100},
       left,
       {left, right},
       1000,
       700,
       1720,
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the current screen may be missing, and the fallback then takes its place. An empty list
    // of screens is valid and leaves the current one to decide.
    const Screen current = c.current ? logical_screen(*c.current) : kFallbackScreen;
    std::vector<Screen> screens;
    for (const auto& m : c.all) screens.push_back(logical_screen(m));
    const WindowGeometry g = restored_geometry(c.stored, current, screens);
    EXPECT_DOUBLE_EQ(g.size.width, c.width);
    EXPECT_DOUBLE_EQ(g.size.height, c.height);
    EXPECT_DOUBLE_EQ(g.position.x, c.x);
    EXPECT_DOUBLE_EQ(g.position.y, c.y);
  }
}

TEST(WindowRestore, RecordsOnlyWhatANormalWindowReports) {
  struct Case {
    const char* name;
    deskshell::WindowEvent event;
    double scale;
    std::optional<std::pair<double, double>> recorded;
  };
  using K = deskshell::WindowEvent::Kind;
  const double inf = std::numeric_limits<double>::infinity();
  // At scale 1.5 a width of 1500 is recorded as 1000. Both sides must be above 100, which rules
  // out the 0x0 of a minimised window. A negative position is valid, since a monitor can lie left
  // of the main one, but -32000 is where a minimised window is put. Dividing by a zero scale gives
  // infinity, which passes the size check and has to be dealt with when it is stored.
  const std::vector<Case> cases = {
      {"resize at scale 1.5", {K::Resized, {}, {1500, 900}}, 1.5, std::pair{1000.0, 600.0}},
      {"minimised size", {K::Resized, {}, {0, 0}}, 1, std::nullopt},
      {"100 is not above 100", {K::Resized, {}, {100, 500}}, 1, std::nullopt},
      {"move", {K::Moved, {-150, 40}, {}}, 1, std::pair{-150.0, 40.0}},
      {"minimised position", {K::Moved, {-32000, -32000}, {}}, 1, std::nullopt},
      {"a zero scale gives no finite size", {K::Resized, {}, {1500, 900}}, 0, std::pair{inf, inf}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = c.event.kind == K::Resized ? recorded_size(c.event.size, c.scale)
                                                : recorded_position(c.event.position, c.scale);
    EXPECT_EQ(got, c.recorded);
  }
}

TEST(WindowRestore, RestoresFromTheStoreAndRecordsLaterMovesAndResizes) {
  Harness h;
  std::ofstream(h.dir.path / kWindowStateStore) << R"({"width": 1200, "height": 800.5, "x": 40, "y": "7",
                                                      "other": true})";
  // 3000x1800 at 1.5 is 2000x1200 logical, so centring a width of 1200 gives x = (2000 - 1200) / 2
  // = 400.
  h.shell->main.monitor = monitor(3000, 1800, 1.5);
  LogCapture log;
  restore_window_state(h.app);

  // "y" is no number: the stored position is ignored and the window centred.
  ASSERT_TRUE(h.shell->main.size && h.shell->main.position);
  EXPECT_DOUBLE_EQ(h.shell->main.size->width, 1200);
  EXPECT_DOUBLE_EQ(h.shell->main.size->height, 800.5);
  EXPECT_DOUBLE_EQ(h.shell->main.position->x, 400);
  EXPECT_DOUBLE_EQ(h.shell->main.position->y, (1200 - 800.5) / 2);
  EXPECT_NE(log.text().find("info [window] Screen: 2000x1200 logical (scale=1.5)"), std::string::npos);
  EXPECT_NE(log.text().find("info [window] Restoring size: 1200x800.5 logical"), std::string::npos);

  using K = deskshell::WindowEvent::Kind;
  // The handler converts with the same scale: 1500x900 is stored as 1000x600, and the move to 300,
  // 150 as 200, 100. The 0x0 resize comes last, so the size from before must survive it.
  h.shell->main.fire({K::Resized, {}, {1500, 900}});
  h.shell->main.fire({K::Moved, {-32000, -32000}, {}});
  h.shell->main.fire({K::Moved, {300, 150}, {}});
  h.shell->main.fire({K::Resized, {}, {0, 0}});
  const Json& data = h.stores->opened(kWindowStateStore)->data();
  EXPECT_EQ(data["width"], 1000.0);
  EXPECT_EQ(data["height"], 600.0);
  EXPECT_EQ(data["x"], 200.0);
  EXPECT_EQ(data["y"], 100.0);
  // Saving changes single keys and keeps whatever else the store file held.
  EXPECT_EQ(data["other"], true);
}

TEST(WindowRestore, ASizeThatIsNotFiniteIsStoredAsNull) {
  Harness h;
  restore_window_state(h.app);  // no monitor: scale 2
  // The scale of 0 turns both sides into infinity, which JSON cannot express. The value must be
  // null in the store's memory already, not just in the text written later.
  save_window_state(h.app, 0, {deskshell::WindowEvent::Kind::Resized, {}, {1500, 900}});
  const Json& data = h.stores->opened(kWindowStateStore)->data();
  EXPECT_TRUE(data["width"].is_null());
  EXPECT_TRUE(data["height"].is_null());
}

TEST(WindowRestore, ACorruptStoreFileKeepsTheConfiguredGeometryAndIsLeftAlone) {
  // The first text is not JSON at all; the other two are valid JSON but no objects, and they must
  // be refused in the same way.
  for (const char* text : {"{not json", "[1, 2]", "\"text\""}) {
    SCOPED_TRACE(text);
    Harness h;
    std::ofstream(h.dir.path / kWindowStateStore) << text;
    // With a monitor present a default size could be worked out, so the empty size below shows
    // that the restore stopped at the store.
    h.shell->main.monitor = monitor(1920, 1080);
    LogCapture log;
    restore_window_state(h.app);
    EXPECT_FALSE(h.shell->main.size);
    EXPECT_FALSE(h.shell->main.position);
    EXPECT_TRUE(h.shell->main.handlers.empty()) << "no saving handler for this run";
    EXPECT_NE(log.text().find("warning [window-state] Failed to load store, using default sizing: "
                              "window-state.json is not a JSON object"),
              std::string::npos)
        << log.text();
    // Reads the file byte by byte, including blanks, to show that the user's broken file was not
    // overwritten.
    std::ifstream in(h.dir.path / kWindowStateStore);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
  }
}

TEST(WindowRestore, WithoutAMainWindowNothingIsInstalled) {
  Harness h;
  h.shell->has_window = false;
  restore_window_state(h.app);
  // The fake window still exists behind the shell, so its handler list can be checked although the
  // application could not reach it.
  EXPECT_TRUE(h.shell->main.handlers.empty());
}

}  // namespace
}  // namespace tressival::app
