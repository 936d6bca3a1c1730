#pragma once

// Listings for the stand-in hosted backend in any number, and placeholder photos for their addresses.

#include <cstddef>
#include <cstdint>
#include <string>

#include "integration/fakes/fake_http_server.hpp"
#include "integration/fakes/seed_data.hpp"
#include "support/json.hpp"

namespace tressival::fakes {

struct ListingsSpec {
  std::size_t count = 300;
  std::uint64_t seed = 1;
  // Numbers 1, 2, ... as in a table with an identity column; else texts that sort in row order.
  bool numeric_ids = false;
  // Some rows that the program's fixed filters leave out (status other than A, Lease and Land).
  bool with_excluded_rows = true;
  std::string owner_id = "5b1f9a52-3c0e-4d7a-9f61-2a8e4c7d9b10";
};

// Rows of the listings table under the table's own column names, ids ascending.
Json generated_listings(const ListingsSpec& spec);

// GET {prefix}{state}/{mls}/{n}.jpg answers a small picture naming the listing and the photo.
void serve_listing_photos(FakeHttpServer& server, std::string prefix = "/r2/");

// The REST tables of `make run`: the seed's listings and `generated` more, the seed account's
// marketplace listings, an empty campaigns table; the photos of every listing on `photos`.
void install_listing_tables(FakeHttpServer& backend, FakeHttpServer& photos, const SeedData& seed,
                            std::size_t generated = 300);

}  // namespace tressival::fakes
