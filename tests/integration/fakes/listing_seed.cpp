#include "integration/fakes/listing_seed.hpp"

#include <fmt/format.h>

#include <array>

#include "integration/fakes/fake_rest.hpp"

namespace tressival::fakes {

namespace {

// splitmix64: the same rows on every machine.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // `n` must not be zero. The result lies in 0 to n - 1.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // The top 53 bits, as many as a double holds exactly, divided by 2^53, which gives a value from
  // 0 up to but not including 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

struct City {
  const char* name;
  const char* zip;
  double lat, lon;
};

constexpr std::array<City, 8> kCities{{{"Phoenix", "85013", 33.5100, -112.0800},
                                       {"Scottsdale", "85251", 33.4942, -111.9261},
                                       {"Mesa", "85201", 33.4152, -111.8315},
                                       {"Tempe", "85281", 33.4255, -111.9400},
                                       {"Chandler", "85225", 33.3062, -111.8413},
                                       {"Gilbert", "85234", 33.3528, -111.7890},
                                       {"Glendale", "85301", 33.5387, -112.1860},
                                       {"Tucson", "85719", 32.2540, -110.9480}}};
constexpr std::array<const char*, 4> kTypes{"Single Family Residence", "Condominium", "Townhouse",
                                            "Manufactured Home"};
constexpr std::array<const char*, 6> kStreets{"E Palo Verde Dr", "W Camelback Rd", "N Desert Willow Ln",
                                              "S Mill Ave",      "E Baseline Rd",  "N Scottsdale Rd"};
constexpr std::array<const char*, 4> kBrokerages{"Saguaro Realty Group", "Sonoran Keys Realty",
                                                 "Camelback Home Partners", "Mesa Verde Properties"};
constexpr std::array<const char*, 4> kAgents{"Dana Whitfield", "Jordan Lee", "Priya Ramanathan",
                                             "Tom Brandvold"};

}  // namespace

Json generated_listings(const ListingsSpec& spec) {
  Rng rng{spec.seed};
  Json rows = Json::array();
  for (std::size_t i = 0; i < spec.count; ++i) {
    const City& city = kCities[rng.below(kCities.size())];
    // Seed 1 starts at 6807919, and the number goes up by one per row; the remainder keeps it at
    // seven digits and repeats after 100000 rows.
    std::string mls = fmt::format("68{:05}", (spec.seed * 7919 + i) % 100000);
    std::string status = "A";
    std::string category = "Residential";
    if (spec.with_excluded_rows) {
      // One roll in twenty for each kind, so about 3 rows in 20 are excluded, each for a single
      // reason. With the option off no number is drawn, which shifts the later values of the same
      // seed.
      auto roll = rng.below(20);
      if (roll == 0)
        category = "Lease";
      else if (roll == 1)
        category = "Land";
      else if (roll == 2)
        status = "C";
    }
    // Padding to twelve digits makes text order follow row order; unpadded, 10 would sort before
    // 9.
    Json id = spec.numeric_ids ? Json(i + 1) : Json(fmt::format("b7e1c0de-0000-4000-8000-{:012}", i + 1));
    // The ranges keep rows plausible: the integer division cuts prices to whole hundreds (151234
    // becomes 151200), baths go from 1 to 4.5 in halves, days stop at 28 so that February dates
    // exist, and coordinates stay within 0.05 degrees of the city's.
    rows.push_back(
        Json{{"id", id},
             {"user_id", spec.owner_id},
             {"mls_id", mls},
             {"address", fmt::format("{} {}", 100 + rng.below(9800), kStreets[rng.below(kStreets.size())])},
             {"city", city.name},
             {"state", "Arizona"},
             {"state_region", "AZ"},
             {"zip", city.zip},
             {"price", static_cast<double>((150000 + rng.below(2350000)) / 100 * 100)},
             {"price_type", "sale"},
             {"beds", 1 + rng.below(6)},
             {"baths", 1 + static_cast<double>(rng.below(8)) / 2},
             {"sqft", 650 + rng.below(4200)},
             {"property_type", kTypes[rng.below(kTypes.size())]},
             {"listing_category", category},
             {"listing_brokerage", kBrokerages[rng.below(kBrokerages.size())]},
             {"listing_agent", kAgents[rng.below(kAgents.size())]},
             {"status", status},
             {"posted_at", nullptr},
             {"photo_count", rng.below(10) == 0 ? 0 : 1 + rng.below(24)},
             {"photo_urls", nullptr},
             {"created_at", fmt::format("2026-0{}-{:02}T1{}:{:02}:00Z", 1 + rng.below(3), 1 + rng.below(28),
                                        rng.below(10), rng.below(60))},
             {"geo_lat", city.lat + (rng.unit() - 0.5) * 0.1},
             {"geo_lon", city.lon + (rng.unit() - 0.5) * 0.1},
             {"pool_private", rng.below(3) == 0},
             {"year_built", 1960 + rng.below(65)},
             {"lot_acres", static_cast<double>(5 + rng.below(200)) / 100},
             {"garage_stalls", rng.below(4)},
             {"listing_ref_id", "ref-" + mls}});
  }
  return rows;
}

void serve_listing_photos(FakeHttpServer& server, std::string prefix) {
  // The prefix is captured by copy, as the handler is called after this function has returned.
  server.add_handler([prefix](const RecordedRequest& req) -> std::optional<FakeReply> {
    if (req.method != "GET" || req.path.rfind(prefix, 0) != 0) return std::nullopt;
    // {state}/{mls}/{n}.jpg
    std::string rest = req.path.substr(prefix.size());
    // Reads from the end, so the state part may itself hold slashes: "az/6807919/1.jpg" gives the
    // listing 6807919 and the photo 1.
    auto last = rest.rfind('/');
    auto mls_start = last == std::string::npos ? std::string::npos : rest.rfind('/', last - 1);
    if (last == std::string::npos || mls_start == std::string::npos) return std::nullopt;
    std::string mls = rest.substr(mls_start + 1, last - mls_start - 1);
    std::string photo = rest.substr(last + 1);
    if (auto dot = photo.find('.'); dot != std::string::npos) photo.resize(dot);
    unsigned hue = 0;
    // A hash of listing and photo, so a given picture has the same colour on every request;
    // unsigned arithmetic simply wraps on long names.
    for (char c : mls + photo) hue = hue * 31 + static_cast<unsigned char>(c);
    std::string svg = fmt::format(
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="640" height="480" viewBox="0 0 640 480">)svg"
        R"svg(<rect width="640" height="480" fill="hsl({},45%,55%)"/>)svg"
        R"svg(<text x="320" y="250" font-family="sans-serif" font-size="36" text-anchor="middle" fill="#fff">)svg"
        R"svg(MLS {} · photo {}</text></svg>)svg",
        hue % 360, mls, photo);
    return FakeReply::text(200, std::move(svg), "image/svg+xml");
  });
}

void install_listing_tables(FakeHttpServer& backend, FakeHttpServer& photos, const SeedData& seed,
                            std::size_t generated) {
  // The handler keeps the tables alive; this object only fills them.
  FakeRest rest(backend);
  Json listings = seed.listings;
  ListingsSpec spec;
  spec.count = generated;
  // The first account owns the generated rows; without accounts the spec's default owner stays and
  // the marketplace table is left empty.
  if (!seed.accounts.empty()) spec.owner_id = seed.accounts.front().id;
  for (auto& row : generated_listings(spec)) listings.push_back(std::move(row));
  rest.set_rows("listings", std::move(listings));

  Json marketplace = Json::array();
  if (!seed.accounts.empty()) {
    const auto& owner = seed.accounts.front().id;
    // At most two, and fewer when the seed has fewer. The created_at day below is written as 0 and
    // one digit, which holds for 3 and 4.
    for (std::size_t i = 0; i < std::min<std::size_t>(seed.listings.size(), 2); ++i) {
      const Json& l = seed.listings[i];
      marketplace.push_back(Json{{"id", i + 1},
                                 {"user_id", owner},
                                 {"facebook_post_id", fmt::format("fb-10{:08}", i + 1)},
                                 {"mls_id", l.value("mls_id", "")},
                                 {"address", l.value("address", "")},
                                 {"title", l.value("address", "")},
                                 {"price", l.value("price", 0.0)},
                                 {"beds", l.value("beds", 0)},
                                 {"baths", l.value("baths", 0.0)},
                                 {"status", "active"},
                                 {"posted_at", "2026-03-03T16:00:00Z"},
                                 {"date_listed", "2026-03-03"},
                                 {"created_at", fmt::format("2026-03-0{}T16:00:00Z", 3 + i)},
                                 {"synced_at", nullptr},
                                 {"listing_ref_id", l.value("listing_ref_id", "")}});
    }
  }
  rest.set_rows("facebook_listings", std::move(marketplace));
  rest.set_rows("posting_campaigns", Json::array());
  serve_listing_photos(photos);
}

}  // namespace tressival::fakes
