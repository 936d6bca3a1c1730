#pragma once

// A stand-in for the hosted backend's REST interface (/rest/v1/<table>) over in-memory tables, with
// PostgREST's query syntax as far as the program uses it: `select` lists with renames ("key:column"),
// the filters eq., neq., gt., gte., lt., lte., like., ilike. (with * wildcards) and is.null, `order`
// with several keys, `limit`, `offset`, and inserts that answer the stored rows. Ids of inserted rows
// are numbers, as in a table with an identity column. SQL's null rules hold: a comparison with a
// missing or null value never matches.
//
// It answers through a handler on a FakeHttpServer, so it can share the server with other stand-ins;
// replies scripted on the server itself win over it.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "integration/fakes/fake_http_server.hpp"
#include "integration/fakes/seed_data.hpp"
#include "support/json.hpp"

namespace tressival::fakes {

class FakeRest {
 public:
  // An empty `anon_key` lets requests without one through.
  explicit FakeRest(FakeHttpServer& server, std::string anon_key = kFakeAnonKey);

  // Creates or replaces a table; `rows` is an array of objects.
  void set_rows(const std::string& table, Json rows);
  void add_row(const std::string& table, Json row);
  std::vector<Json> rows(const std::string& table) const;

  // After `after` further requests to `table`, the next one is answered with `reply` instead: an error
  // status, a stall, a cut body. Cues for the same request are used in the order given.
  void cue(const std::string& table, FakeReply reply, std::size_t after = 0);

  // The requests to `table` answered so far (cued ones included).
  std::size_t request_count(const std::string& table) const;

 private:
  struct State;
  std::shared_ptr<State> m_state;
};

}  // namespace tressival::fakes
