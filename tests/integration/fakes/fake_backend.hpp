#pragma once

// A stand-in for the hosted backend on loopback: the authentication service under /auth/v1/ (password
// and refresh-token grants, sign-up, recovery, the user record) and the REST interface under /rest/v1/
// over in-memory tables, with PostgREST's query syntax as far as the program uses it (select lists with
// one level of embedding, eq/neq filters, order). Its rules stand in for the project's row policies:
// a caller sees and writes only what its access token allows. The realtime service's WebSocket is at
// /realtime/v1/websocket (see fake_realtime.hpp).
//
// GET /__fake/recovery-code?email=... answers {"code"} last sent to that address, in place of the e-mail.
//
// Tests can still script any reply on the server itself; scripted replies win over these handlers.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "integration/fakes/fake_http_server.hpp"
#include "integration/fakes/seed_data.hpp"
#include "support/json.hpp"

namespace tressival::fakes {

class FakeBackend {
 public:
  explicit FakeBackend(std::uint16_t port = 0, std::string anon_key = kFakeAnonKey);

  FakeHttpServer& server() { return m_server; }
  std::string base_url() const { return m_server.base_url(); }
  const std::string& anon_key() const { return m_anon_key; }

  // Accounts and the tables of the seed; tables of unknown names are taken as they are.
  void seed(const SeedData& seed);
  // Answers the new account's id.
  std::string add_account(const std::string& email, const std::string& password,
                          Json user_metadata = Json::object(), std::optional<std::string> id = std::nullopt);
  // Sign-up answers a session at once when on (the default); otherwise the e-mail must be confirmed.
  void set_auto_confirm(bool on);

  void add_row(const std::string& table, Json row);
  std::vector<Json> rows(const std::string& table) const;
  // What get_pipeline_stats answers for a user; users without an entry get zeros.
  void set_pipeline_stats(const std::string& user_id, Json stats);

  // A session for a seeded account, as the password grant would answer it.
  Json sign_in(const std::string& email);
  // The user an access token belongs to, while the token is live.
  std::optional<std::string> user_of_token(const std::string& access_token) const;
  // Every access token issued so far stops working, as if it had expired.
  void expire_access_tokens();

  // The one-time code last sent to an address by the recovery endpoint.
  std::optional<std::string> recovery_code(const std::string& email) const;
  // Used up by a successful check; answers a session for the account.
  std::optional<Json> redeem_recovery_code(const std::string& email, const std::string& code);
  // Sets the password of the token's user; false when the token is not live.
  bool update_password(const std::string& access_token, const std::string& password);
  std::optional<std::string> password_of(const std::string& email) const;

 private:
  struct Account {
    std::string id;
    std::string email;
    std::string password;
    Json user_metadata;
    bool confirmed = true;
    std::string created_at;
  };

  std::optional<FakeReply> handle(const RecordedRequest& req);
  FakeReply auth(const RecordedRequest& req);
  FakeReply rest(const RecordedRequest& req);
  FakeReply token_grant(const RecordedRequest& req);
  FakeReply signup(const RecordedRequest& req);
  FakeReply recover(const RecordedRequest& req);
  FakeReply user_endpoint(const RecordedRequest& req);
  FakeReply select(const std::string& table, const RecordedRequest& req, const std::string& uid);
  FakeReply insert(const std::string& table, const RecordedRequest& req, const std::string& uid);
  FakeReply rpc(const std::string& function, const RecordedRequest& req, const std::string& uid);

  // Callers hold m_mutex.
  Json session_for(const Account& a);
  Json user_json(const Account& a) const;
  Account* account_by_email(const std::string& email);
  const Account* account_by_id(const std::string& id) const;
  std::optional<std::string> live_user(const std::string& access_token) const;
  bool visible_to(const std::string& table, const Json& row, const std::string& uid) const;

  std::string m_anon_key;
  mutable std::mutex m_mutex;
  std::vector<Account> m_accounts;
  bool m_auto_confirm = true;
  std::map<std::string, std::string> m_access_tokens;   // token -> user id
  std::map<std::string, std::string> m_refresh_tokens;  // unused token -> user id
  std::map<std::string, std::string> m_recovery_codes;  // e-mail -> code
  std::map<std::string, std::vector<Json>> m_tables;
  std::map<std::string, Json> m_pipeline_stats;
  std::uint64_t m_next_code = 314159;
  // Last, so that its thread stops before the state it reads goes away.
  FakeHttpServer m_server;
};

}  // namespace tressival::fakes
