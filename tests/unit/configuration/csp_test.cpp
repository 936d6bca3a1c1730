/*
 * Checks the Content-Security-Policy string that build_csp derives from deployment settings, along
 * with origin_of and realtime_origin_of, which reduce a URL to the origin a policy can name. The
 * settings helper takes the three URLs that vary between cases and fixes the tile, font, download
 * and push origins. One test pins the complete string, so directive order and source order count
 * there. The others search for fragments, and the spaces around a fragment make it match whole
 * sources.
 */
#include "configuration/csp.hpp"

#include <gtest/gtest.h>

namespace tressival::configuration {
namespace {

DeploymentSettings settings(std::string supabase, std::string backend, std::string r2) {
  DeploymentSettings s;
  // Positional initialisation: the arguments must follow the field order of BackendConfig, with
  // the literal as its second field.
  s.backend = app::BackendConfig{std::move(supabase), "anon", std::move(backend), std::move(r2)};
  s.map_tile_origin = "https://*.tile.openstreetmap.org";
  s.map_dark_tile_origin = "https://*.basemaps.cartocdn.com";
  s.font_stylesheet_origin = "https://fonts.googleapis.com";
  s.font_file_origin = "https://fonts.gstatic.com";
  s.download_url = "https://downloads.tressival.com";
  s.push_alert_url = "https://push.example.net/";
  return s;
}

TEST(Csp, IsTheTenDirectivesInOrderWithTheBackendOrigins) {
  const auto s = settings("https://vxqkzhmtgbnrdlwepfca.supabase.co", "https://api.tressival.com",
                          "https://photos.tressival.com");
  // The first URL appears twice in connect-src, as https and as wss, because a policy must name
  // the WebSocket scheme for realtime connections. The photo origin is needed in both connect-src
  // and img-src. The headshot source ends in a slash, which in a policy makes the path match by
  // prefix; without it just that exact path would match.
  EXPECT_EQ(
      build_csp(s),
      "default-src 'self'; "
      "connect-src 'self' ipc://localhost http://ipc.localhost https://ipc.localhost "
      "https://vxqkzhmtgbnrdlwepfca.supabase.co wss://vxqkzhmtgbnrdlwepfca.supabase.co "
      "https://api.tressival.com https://photos.tressival.com https://downloads.tressival.com "
      "https://push.example.net; "
      "img-src 'self' https://photos.tressival.com "
      "https://vxqkzhmtgbnrdlwepfca.supabase.co/storage/v1/object/public/agent-headshots/ "
      "https://*.tile.openstreetmap.org "
      "https://*.basemaps.cartocdn.com data: blob:; "
      "style-src 'self' 'unsafe-inline' https://fonts.googleapis.com; "
      "font-src 'self' https://fonts.gstatic.com; "
      "script-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'");
}

TEST(Csp, ListsOriginsNotAddresses) {
  // Paths, default ports, user info and letter case of the settings do not reach the policy.
  const auto s = settings("https://Project.Example.COM:443/rest/v1/", "https://api.example.com/base",
                          "https://user:pw@cdn.example.com:8443/bucket?x=1");
  const std::string csp = build_csp(s);
  EXPECT_NE(csp.find(" https://project.example.com wss://project.example.com https://api.example.com "
                     "https://cdn.example.com:8443 "),
            std::string::npos)
      << csp;
}

TEST(Csp, LoopbackSettingsKeepTheirScheme) {
  // Test and `make run` settings point at plain-HTTP loopback services; the page must still reach them.
  const auto s =
      settings("http://127.0.0.1:54001", "http://127.0.0.1:54002", "http://127.0.0.1:54003/photos");
  const std::string csp = build_csp(s);
  // An http backend pairs with ws, not wss, and the ports stay since none is 80. The path /photos
  // is dropped from the third URL.
  EXPECT_NE(
      csp.find("http://127.0.0.1:54001 ws://127.0.0.1:54001 http://127.0.0.1:54002 http://127.0.0.1:54003 "),
      std::string::npos)
      << csp;
}

TEST(Csp, ImagesAdmitTheHeadshotBucketOfTheConfiguredBackend) {
  struct Case {
    const char* supabase_url;
    const char* source;  // in img-src; empty: none for the backend
  };
  const Case cases[] = {
      {"https://vxqkzhmtgbnrdlwepfca.supabase.co",
       "https://vxqkzhmtgbnrdlwepfca.supabase.co/storage/v1/object/public/agent-headshots/"},
      {"https://Project.Example.COM:443/rest/v1/",
       "https://project.example.com/storage/v1/object/public/agent-headshots/"},
      {"http://127.0.0.1:54001", "http://127.0.0.1:54001/storage/v1/object/public/agent-headshots/"},
      {"not a url", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.supabase_url);
    const std::string csp =
        build_csp(settings(c.supabase_url, "https://api.example.com", "https://cdn.example.com"));
    const auto start = csp.find("img-src ");
    // Cuts out the img-src directive up to its semicolon, because connect-src also holds the
    // backend origin and would confuse the searches below. If the directive were absent, start
    // would be npos and substr would throw, failing the test.
    const std::string img = csp.substr(start, csp.find(';', start) - start);
    if (*c.source) {
      EXPECT_NE(img.find(std::string(" ") + c.source + " "), std::string::npos) << img;
    } else {
      // A URL that cannot be parsed must yield no bucket source at all. The second check matters
      // because origin_of hands such text back unchanged, so it could otherwise leak into the
      // directive.
      EXPECT_EQ(img.find("agent-headshots"), std::string::npos) << img;
      EXPECT_EQ(img.find("not a url"), std::string::npos) << img;
    }
    // Only the bucket: the backend's origin itself stays out of img-src.
    EXPECT_EQ(img.find(origin_of(c.supabase_url) + " "), std::string::npos) << img;
  }
}

TEST(Csp, OriginOf) {
  struct Case {
    const char* url;
    const char* origin;
  };
  // Scheme and host come out in lower case, and a port is dropped just when it is the scheme's
  // default: 443 for https, 80 for http. IPv6 hosts keep their brackets, with or without a port.
  const Case cases[] = {
      {"https://a.example.com", "https://a.example.com"},
      {"https://a.example.com/", "https://a.example.com"},
      {"HTTPS://A.Example.com:443/x", "https://a.example.com"},
      {"http://localhost:80", "http://localhost"},
      {"http://localhost:8080#frag", "http://localhost:8080"},
      {"https://[::1]:9000/p", "https://[::1]:9000"},
      {"https://[::1]/p", "https://[::1]"},
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
  EXPECT_EQ(realtime_origin_of("https://p.example.co/auth"), "wss://p.example.co");
  EXPECT_EQ(realtime_origin_of("http://127.0.0.1:5000"), "ws://127.0.0.1:5000");
}

}  // namespace
}  // namespace tressival::configuration
