/*
 * Builds a fixed data set from literals alone, so two calls give equal values and a caller may
 * change its own copy. The account comes first because the listings, one feature request, the vote
 * and the referral carry its id as their owner. Rows also refer to one another by literal ids that
 * nothing here checks, so an id changed in one table has to be changed wherever it is repeated.
 */
#include "integration/fakes/seed_data.hpp"

namespace tressival::fakes {

SeedData default_seed_data() {
  SeedData seed;
  seed.accounts.push_back({"5b1f9a52-3c0e-4d7a-9f61-2a8e4c7d9b10", "agent@example.com", "tressival-demo"});
  // Must follow the push above, since front() on an empty vector is undefined. The row lambda and
  // the tables below reuse this copy.
  const std::string owner = seed.accounts.front().id;
  // Takes just the fields in which the listings differ; the rest are shared constants. The
  // reference is derived from mls: "6712345" gives "ref-6712345".
  auto row = [&](const char* id, const char* mls, const char* address, const char* city, const char* zip,
                 double price, int beds, double baths, int sqft, const char* type, int photos) {
    return Json{{"id", id},
                {"user_id", owner},
                {"mls_id", mls},
                {"address", address},
                {"city", city},
                {"state", "Arizona"},
                {"state_region", "AZ"},
                {"zip", zip},
                {"price", price},
                {"price_type", "sale"},
                {"beds", beds},
                {"baths", baths},
                {"sqft", sqft},
                {"property_type", type},
                {"listing_category", "Residential"},
                {"listing_brokerage", "Saguaro Realty Group"},
                {"listing_agent", "Dana Whitfield"},
                {"status", "A"},
                {"posted_at", nullptr},
                {"photo_count", photos},
                {"photo_urls", nullptr},
                {"created_at", "2026-03-02T17:45:00Z"},
                {"geo_lat", 33.4942},
                {"geo_lon", -111.9261},
                {"pool_private", true},
                {"year_built", 1998},
                {"lot_acres", 0.21},
                {"garage_stalls", 2},
                {"listing_ref_id", std::string("ref-") + mls}};
  };
  // Ids ascend in insertion order while prices do not. The last row has photo_count 0, the case
  // without photos.
  seed.listings = Json::array({
      row("a3f2c1d4-0001-4e5f-8a9b-000000000001", "6712345", "4821 E Palo Verde Dr", "Scottsdale", "85251",
          685000, 3, 2.5, 2140, "Single Family Residence", 4),
      row("a3f2c1d4-0002-4e5f-8a9b-000000000002", "6712388", "1190 W Camelback Rd #214", "Phoenix", "85013",
          299900, 2, 2, 1180, "Condominium", 3),
      row("a3f2c1d4-0003-4e5f-8a9b-000000000003", "6712401", "77 N Desert Willow Ln", "Mesa", "85201", 459000,
          4, 3, 2675, "Single Family Residence", 0),
  });
  // vote_count repeats what feature_votes holds: 1 for the first request, which has one vote row,
  // and 0 for the second. Keep the two in step.
  seed.tables["feature_requests"] = Json::array({
      {{"id", "f0a1c2d3-0001-4b5c-9d6e-000000000001"},
       {"user_id", "c7d8e9f0-0000-4a1b-8c2d-000000000042"},
       {"title", "Schedule posts by open-house date"},
       {"description", "Pick the open house and post the day before."},
       {"status", "planned"},
       {"vote_count", 1},
       {"created_at", "2026-02-11T15:20:00Z"}},
      {{"id", "f0a1c2d3-0002-4b5c-9d6e-000000000002"},
       {"user_id", owner},
       {"title", "Spanish descriptions"},
       {"description", "Translate the description before posting."},
       {"status", "open"},
       {"vote_count", 0},
       {"created_at", "2026-03-05T09:00:00Z"}},
  });
  // The seeded account votes for the request that another user wrote.
  seed.tables["feature_votes"] = Json::array({
      {{"id", "0b7e4c1a-0001-4f2a-8e3b-000000000001"},
       {"user_id", owner},
       {"feature_request_id", "f0a1c2d3-0001-4b5c-9d6e-000000000001"},
       {"created_at", "2026-02-12T10:00:00Z"}},
  });
  seed.tables["referrals"] = Json::array({
      {{"id", "9e8d7c6b-0001-4a3b-9c2d-000000000001"},
       {"referrer_id", owner},
       {"referred_email", "colleague@example.com"},
       {"status", "joined"},
       {"reward_cents", 2500},
       {"created_at", "2026-01-20T18:30:00Z"}},
  });
  return seed;
}

}  // namespace tressival::fakes
