#pragma once

// The small data set that the stand-in services start with, shared by tressival-fake-services and the
// tests that want a populated backend.

#include <string>
#include <vector>

#include "support/json.hpp"

namespace tressival::fakes {

// The anonymous key the stand-in hosted backend expects in `apikey`; not a secret of any real project.
inline constexpr const char* kFakeAnonKey =
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJpc3MiOiJ0cmVzc2l2YWwtZmFrZSIsInJvbGUiOiJhbm9uIn0."
    "ZmFrZS1zaWduYXR1cmU";

struct SeedAccount {
  std::string id;
  std::string email;
  std::string password;
};

struct SeedData {
  std::vector<SeedAccount> accounts;
  // Rows of the hosted backend's listings table, under the table's own column names.
  Json listings = Json::array();
  // Further tables (marketplace listings, post history, campaigns, feature requests, referrals) go here
  // as their stand-ins are built, keyed by table name.
  Json tables = Json::object();
};

SeedData default_seed_data();

}  // namespace tressival::fakes
