/*
 * Pins the values that the configuration code derives from a fixed set of deployment settings,
 * then checks the context assembled from them together with the embedded assets. The settings come
 * from test_settings(), so the results do not depend on the environment; the updater key test is
 * the exception and reads the compiled defaults. The icon tests redraw the mark with a slow,
 * direct reference and demand identical bytes from the program's own drawing.
 */
#include "configuration/app_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "configuration/context.hpp"
#include "configuration/embedded_assets.hpp"

namespace tressival::configuration {
namespace {

// The backend values are positional: project address, anon key, server address, photo address.
// Swapping two of them would still compile, as all four are text.
DeploymentSettings test_settings() {
  DeploymentSettings s;
  s.backend = app::BackendConfig{"https://p.example.co", "anon", "https://api.example.com",
                                 "https://cdn.example.com"};
  s.map_tile_origin = "https://*.tiles.example.org";
  s.font_stylesheet_origin = "https://fonts.example.com";
  s.font_file_origin = "https://fontfiles.example.com";
  s.download_url = "https://dl.example.com";
  s.updater_pubkey = "cHVia2V5";
  return s;
}

TEST(AppConfig, IdentityAndTheOneWindow) {
  const AppConfig c = app_config(test_settings());
  EXPECT_EQ(c.product_name, "Tressival");
  EXPECT_EQ(c.version, "1.2.84");
  EXPECT_EQ(c.identifier, "com.tressival.desktop");
  // Must stop the test on failure, because the next line takes a reference to the first element.
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tressival");
  EXPECT_EQ(w.width, 1400);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_TRUE(w.center && w.resizable && w.decorations && w.visible && w.closable);
  EXPECT_FALSE(w.fullscreen || w.maximized || w.always_on_top || w.skip_taskbar || w.zoom_hotkeys_enabled);
  EXPECT_EQ(c.tray_icon.icon_path, "icons/icon.png");
  EXPECT_EQ(c.tray_icon.tooltip, "Tressival");
  EXPECT_FALSE(c.tray_icon.id || c.tray_icon.title);
  EXPECT_EQ(c.dev_url, "http://localhost:1420/");
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_EQ(c.bundle_icons.size(), 5u);
}

// The updater endpoint is download_url with "/update/latest.json" added, and the key is copied as
// given. Both sides are JSON values, so the line break in the literal does not matter, but an
// extra plugin entry would fail.
TEST(AppConfig, PluginSettings) {
  const AppConfig c = app_config(test_settings());
  EXPECT_EQ(c.plugins, Json::parse(R"({"shell":{"open":"^https?://"},
      "updater":{"endpoints":["https://dl.example.com/update/latest.json"],"pubkey":"cHVia2V5"}})"));
}

TEST(AppConfig, CompiledUpdaterKeyIsAMinisignPublicKeyFile) {
  const auto s = deployment_settings(app::BackendConfig{});
  // The length holds for the built-in key only; a key from the environment may have any size, so
  // the test is skipped then.
  if (std::getenv("TRESSIVAL_UPDATER_PUBKEY")) GTEST_SKIP() << "overridden by the environment";
  EXPECT_EQ(s.updater_pubkey.size(), 152u);
}

TEST(AppConfig, SemanticVersions) {
  struct Case {
    const char* text;
    bool ok;
    SemVer v;
  };
  // Exactly three numbers are needed. A lone 0 is valid, but a leading zero as in "01" is refused,
  // and so is an empty part as in "1..2".
  const Case cases[] = {
      {"1.2.84", true, {1, 2, 84}},
      {"0.0.0", true, {0, 0, 0}},
      {"10.20.30", true, {10, 20, 30}},
      {"1.2", false, {}},
      {"1.2.3.4", false, {}},
      {"01.2.3", false, {}},
      {"1.2.x", false, {}},
      {"", false, {}},
      {"1..2", false, {}},
  };
  for (const auto& c : cases) {
    auto r = parse_semver(c.text);
    EXPECT_EQ(r.ok(), c.ok) << c.text;
    if (r && c.ok) {
      EXPECT_EQ(*r, c.v) << c.text;
    }
  }
}

TEST(Context, HoldsTheConfigurationPackageIconsAndTables) {
  const Context ctx = build_app_context(embedded_asset_table(), test_settings());
  // Only the start of the policy is compared, so sources added further on do not break this test.
  EXPECT_EQ(ctx.config.csp.rfind("default-src 'self'; connect-src 'self' ipc://localhost", 0), 0u);
  EXPECT_EQ(ctx.package_info.name, "Tressival");
  EXPECT_EQ(ctx.package_info.version, (SemVer{1, 2, 84}));
  EXPECT_EQ(ctx.package_info.description, "Post listings to Facebook Marketplace automatically");
  EXPECT_EQ(ctx.package_info.package_name, "tressival");
  EXPECT_EQ(ctx.default_window_icon.width, 16u);
  // Four bytes per pixel: 16 * 16 * 4 = 1024 here, and 512 * 512 * 4 = 1048576 for the tray icon.
  EXPECT_EQ(ctx.default_window_icon.rgba.size(), 1024u);
  EXPECT_EQ(ctx.tray_icon.get().width, 512u);
  EXPECT_EQ(ctx.tray_icon.get().rgba.size(), 1048576u);
  EXPECT_EQ(ctx.authority.allowed.size(), 154u + 3u);  // with the protected storage's three
  EXPECT_TRUE(ctx.assets.find("/index.html"));
}

// The mark as first written, one full test per sample: the faster drawing must give the same bytes.
Image reference_icon(std::uint32_t size) {
  // Classifies a point of the unit square: 0 is outside, 1 the coloured tile, 2 the white house. A
  // point is outside when it lies more than 0.2 from the inner square 0.2 to 0.8, which rounds the
  // corners: (0, 0) is about 0.28 from (0.2, 0.2).
  const auto shape_at = [](double x, double y) {
    const double r = 0.2;
    const double cx = std::clamp(x, r, 1 - r), cy = std::clamp(y, r, 1 - r);
    if (x < 0 || y < 0 || x > 1 || y > 1 || std::hypot(x - cx, y - cy) > r) return 0;
    // The roof widens downwards, reaching a half-width of about 0.35 near y = 0.5. The walls begin
    // at 0.48, so the two overlap and leave no gap.
    const bool roof = y >= 0.2 && y < 0.5 && std::abs(x - 0.5) < (y - 0.2) * 1.17;
    const bool walls = y >= 0.48 && y < 0.8 && std::abs(x - 0.5) < 0.25;
    const bool door = y >= 0.6 && y < 0.8 && std::abs(x - 0.5) < 0.07;
    return (roof || walls) && !door ? 2 : 1;
  };
  Image img{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  constexpr int kSamples = 4;
  for (std::uint32_t py = 0; py < size; ++py) {
    for (std::uint32_t px = 0; px < size; ++px) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit at the centres of a 4 by 4 grid inside the pixel, at offsets 0.125, 0.375,
          // 0.625 and 0.875.
          const double x = (px + (sx + 0.5) / kSamples) / size;
          const double y = (py + (sy + 0.5) / kSamples) / size;
          switch (shape_at(x, y)) {
            case 1:
              r += 37, g += 99, b += 235, a += 1;
              break;
            case 2:
              r += 255, g += 255, b += 255, a += 1;
              break;
            default:
              break;
          }
        }
      }
      std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      // Colour is averaged over the covered samples only, so an edge pixel fades through its alpha
      // and does not darken; the test on a avoids dividing by zero. Colours are cut down to whole
      // numbers but alpha is rounded: 8 of 16 samples give 127.5, stored as 128. A faster drawing
      // has to keep both habits to match.
      p[0] = static_cast<std::uint8_t>(a > 0 ? r / a : 0);
      p[1] = static_cast<std::uint8_t>(a > 0 ? g / a : 0);
      p[2] = static_cast<std::uint8_t>(a > 0 ? b / a : 0);
      p[3] = static_cast<std::uint8_t>(std::lround(255 * a / (kSamples * kSamples)));
    }
  }
  return img;
}

TEST(Icons, EverySizeIsTheMarkAsFirstDrawnByteForByte) {
  // Large sizes plus the odd ones on either side of 256, where pixel edges do not line up with the
  // shape; the loop adds every size from 1 to 64.
  std::vector<std::uint32_t> sizes{512, 100, 255, 257};
  for (std::uint32_t s = 1; s <= 64; ++s) sizes.push_back(s);
  for (const std::uint32_t size : sizes) {
    const Image got = program_icon(size);
    EXPECT_EQ(got.width, size);
    EXPECT_EQ(got.height, size);
    // Comparing inside EXPECT_TRUE keeps a failure from printing the pixel data, so the size is
    // added by hand.
    EXPECT_TRUE(got.rgba == reference_icon(size).rgba) << "size " << size;
  }
  EXPECT_TRUE(tray_image().rgba == reference_icon(512).rgba);
  EXPECT_TRUE(default_window_icon().rgba == reference_icon(16).rgba);
}

TEST(Icons, TheMarkIsOpaqueInsideAndClearAtTheCorners) {
  const Image img = program_icon(64);
  auto alpha = [&](int x, int y) { return img.rgba[(y * 64 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(32, 10), 255);
  // Row 40, column 20 is about (0.32, 0.63): within 0.25 of the middle, so a wall, but further
  // than 0.07, so not the door. The red byte would be 37 on the tile.
  EXPECT_EQ(img.rgba[(40 * 64 + 20) * 4], 255);  // a wall pixel is white
}

}  // namespace
}  // namespace tressival::configuration
