/*
 * Plays the hosted backend in memory: accounts and tokens under /auth/v1/, tables and one function
 * under /rest/v1/, and the key check in front of the realtime socket. An HTTP request enters
 * handle, which takes m_mutex, checks the API key and passes on to auth or rest; those and the
 * helpers beneath them rely on the lock being held, while the public methods take it themselves.
 * session_for issues tokens and records them in the maps that live_user and the refresh grant
 * read, so a token is judged by lookup and its content is not parsed. Tests fill the tables
 * directly, past the checks that insert makes.
 */
#include "integration/fakes/fake_backend.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <variant>

#include "integration/fakes/fake_realtime.hpp"
#include "support/random.hpp"
#include "support/time.hpp"

namespace tressival::fakes {

namespace {

// Reported to the client as the lifetime; the lookup of a token does not consult it.
constexpr int kTokenLifetimeSeconds = 3600;

// The columns each known table has; an insert naming another column is refused as PostgREST does.
const std::map<std::string, std::set<std::string>>& schemas() {
  // Built at the first call and kept for the whole run, so the returned reference stays good. A
  // table that is not listed here takes rows with any columns.
  static const std::map<std::string, std::set<std::string>> s = {
      {"feature_requests", {"id", "user_id", "title", "description", "status", "vote_count", "created_at"}},
      {"feature_votes", {"id", "user_id", "feature_request_id", "created_at"}},
      {"referrals",
       {"id", "referrer_id", "referred_email", "referred_user_id", "status", "reward_cents", "created_at"}},
  };
  return s;
}

// Child table -> (parent table, foreign-key column): what a select may embed.
const std::map<std::string, std::pair<std::string, std::string>>& relations() {
  // With this entry a select on feature_requests may ask for feature_votes(user_id), and gets the
  // votes whose feature_request_id equals the request's id.
  static const std::map<std::string, std::pair<std::string, std::string>> r = {
      {"feature_votes", {"feature_requests", "feature_request_id"}},
  };
  return r;
}

// All four members are sent every time; details and hint are null unless the caller gives them.
FakeReply postgrest_error(unsigned status, std::string code, std::string message, Json details = nullptr,
                          Json hint = nullptr) {
  return FakeReply::json(status, Json{{"code", std::move(code)},
                                      {"details", std::move(details)},
                                      {"hint", std::move(hint)},
                                      {"message", std::move(message)}});
}

// The authentication service has an error shape of its own, with the HTTP status repeated in the
// body. Failed password grants use yet another one, built in token_grant.
FakeReply auth_error(unsigned status, std::string error_code, std::string msg) {
  return FakeReply::json(
      status, Json{{"code", status}, {"error_code", std::move(error_code)}, {"msg", std::move(msg)}});
}

// Changes ASCII letters alone, whatever the locale, and leaves other bytes as they are. Accounts
// and recovery codes are stored under the lowered address, so a lookup has to lower its argument
// too.
std::string lower(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Base64 with the URL alphabet and without '=' padding, as the parts of a JWT need it: "Man" gives
// "TWFu", "Ma" gives "TWE" and "M" gives "TQ".
std::string base64url(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    // Three bytes make 24 bits, read off below as four groups of six. The casts keep a byte above
    // 127 from being sign-extended over its neighbours.
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  // One byte is left: its 8 bits fill one character and two bits of the next, and the rest is
  // zero. "M" is 0x4D, giving the values 19 and 16, so "TQ".
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
  } else if (i + 2 == in.size()) {
    // Two bytes are left: 16 bits need three characters, the last with two zero bits at its end.
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

// Real time, unlike the hand-moved clock of the bridge tests.
std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Strings come bare and everything else as its JSON text, so the number 5 and the string "5" both
// match the filter eq.5.
std::string text_of(const Json& v) {
  return v.is_string() ? v.get<std::string>() : v.dump();
}

// Splits a select list at the commas outside parentheses.
std::vector<std::string> split_select(std::string_view s) {
  // "id,title,feature_votes(id,user_id)" gives three items, the last with its parentheses still
  // on, because the comma inside them is met at depth 1.
  std::vector<std::string> out;
  int depth = 0;
  std::string cur;
  for (char c : s) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  // A comma at the end adds no empty item, and an empty list gives none at all.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

Json project(const Json& row, const std::vector<std::string>& columns) {
  Json out = Json::object();
  for (const auto& c : columns) {
    if (c == "*") {
      for (auto& [k, v] : row.items()) out[k] = v;
    } else if (row.contains(c)) {
      out[c] = row[c];
    } else {
      // Rows put in by tests need not have every column, so one that is asked for and absent is
      // answered as null.
      out[c] = nullptr;
    }
  }
  return out;
}

}  // namespace

FakeBackend::FakeBackend(std::uint16_t port, std::string anon_key)
    : m_anon_key(std::move(anon_key)), m_server(port) {
  // Naming the table creates it empty. handle recognises a table by its entry, so without this a
  // select on a table with no rows would be handed on instead of answering an empty list.
  for (const auto& [table, columns] : schemas()) m_tables[table];
  // The hosted gateway is open to every origin: the page calls it straight from its own.
  m_server.allow_any_origin();
  // One exchange per connection: when a scripted fault drops a reused connection, the client would
  // send the request again on a fresh one, and a test would see it twice.
  m_server.add_handler([this](const RecordedRequest& req) {
    // nullopt is passed through untouched, which lets other handlers on the same server answer.
    auto reply = handle(req);
    if (reply) reply->with_header("Connection", "close");
    return reply;
  });
  // The realtime service: the API gateway checks the key before the socket is handed over.
  m_server.websocket("/realtime/v1/websocket",
                     [this](const RecordedRequest& req) -> std::variant<WebSocketSession, FakeReply> {
                       // The key comes in the query because a browser cannot add headers of its
                       // own when it opens a WebSocket.
                       const auto key = req.query_param("apikey");
                       if (!key)
                         return FakeReply::json(401, Json{{"message", "No API key found in request"}});
                       if (*key != m_anon_key)
                         return FakeReply::json(401, Json{{"message", "Invalid API key"}});
                       // This check runs when the session calls it, outside handle, and so takes
                       // the lock itself. The anonymous key and a live access token are both
                       // accepted.
                       auto session = std::make_shared<FakeRealtimeSession>([this](const std::string& token) {
                         std::lock_guard lock(m_mutex);
                         return token == m_anon_key || live_user(token).has_value();
                       });
                       // The returned function holds the shared pointer, so the session lives as
                       // long as the function that answers its messages.
                       return [session](const std::string& message) { return session->answer(message); };
                     });
}

// Takes no lock of its own, since each add_ call does. Rows go in as given, without the defaults
// and checks of insert.
void FakeBackend::seed(const SeedData& seed) {
  for (const auto& a : seed.accounts) add_account(a.email, a.password, Json::object(), a.id);
  for (auto& [table, rows] : seed.tables.items())
    for (const auto& row : rows) add_row(table, row);
}

std::string FakeBackend::add_account(const std::string& email, const std::string& password,
                                     Json user_metadata, std::optional<std::string> id) {
  std::lock_guard lock(m_mutex);
  // An account added here counts as confirmed whatever set_auto_confirm says, and gets a random id
  // if none is given. The lowered address is what the lookups compare with.
  Account a{id.value_or(support::uuid_v4()), lower(email), password,
            std::move(user_metadata),        true,         support::rfc3339_utc_now()};
  m_accounts.push_back(a);
  return a.id;
}

void FakeBackend::set_auto_confirm(bool on) {
  // Affects later sign-ups; accounts that exist keep their state.
  std::lock_guard lock(m_mutex);
  m_auto_confirm = on;
}

void FakeBackend::add_row(const std::string& table, Json row) {
  std::lock_guard lock(m_mutex);
  // An unknown table is created by this, and from then on handle answers requests for it. No
  // column, owner or foreign key is checked.
  m_tables[table].push_back(std::move(row));
}

std::vector<Json> FakeBackend::rows(const std::string& table) const {
  std::lock_guard lock(m_mutex);
  // Uses find so that asking for a table does not create it; the result is a copy that later
  // requests do not change.
  auto it = m_tables.find(table);
  return it == m_tables.end() ? std::vector<Json>{} : it->second;
}

void FakeBackend::set_pipeline_stats(const std::string& user_id, Json stats) {
  std::lock_guard lock(m_mutex);
  // Replaces the zeros that rpc answers for this user; the shape of the object is up to the test.
  m_pipeline_stats[user_id] = std::move(stats);
}

Json FakeBackend::sign_in(const std::string& email) {
  std::lock_guard lock(m_mutex);
  Account* a = account_by_email(email);
  // No password is asked for and the confirmation is not looked at. An unknown address gives a
  // null Json.
  return a ? session_for(*a) : Json();
}

std::optional<std::string> FakeBackend::user_of_token(const std::string& access_token) const {
  std::lock_guard lock(m_mutex);
  return live_user(access_token);
}

void FakeBackend::expire_access_tokens() {
  std::lock_guard lock(m_mutex);
  // Refresh tokens stay, so a client meets a 401 on its next call and can then renew its session,
  // which is the path this opens to tests.
  m_access_tokens.clear();
}

std::optional<std::string> FakeBackend::recovery_code(const std::string& email) const {
  std::lock_guard lock(m_mutex);
  // Reading the code does not use it up; redeem_recovery_code does.
  auto it = m_recovery_codes.find(lower(email));
  if (it == m_recovery_codes.end()) return std::nullopt;
  return it->second;
}

std::optional<Json> FakeBackend::redeem_recovery_code(const std::string& email, const std::string& code) {
  std::lock_guard lock(m_mutex);
  auto it = m_recovery_codes.find(lower(email));
  // A wrong code leaves the stored one in place, so the right one still works afterwards.
  if (it == m_recovery_codes.end() || it->second != code) return std::nullopt;
  // Removed before the session is made, so a code works once.
  m_recovery_codes.erase(it);
  Account* a = account_by_email(email);
  if (!a) return std::nullopt;
  return session_for(*a);
}

bool FakeBackend::update_password(const std::string& access_token, const std::string& password) {
  std::lock_guard lock(m_mutex);
  // The token decides whose password changes. Tokens already issued stay valid, and the minimum
  // length is left to the callers.
  auto uid = live_user(access_token);
  if (!uid) return false;
  for (auto& a : m_accounts)
    if (a.id == *uid) a.password = password;
  return true;
}

std::optional<std::string> FakeBackend::password_of(const std::string& email) const {
  std::lock_guard lock(m_mutex);
  for (const auto& a : m_accounts)
    if (a.email == lower(email)) return a.password;
  return std::nullopt;
}

// --- request handling ---

std::optional<FakeReply> FakeBackend::handle(const RecordedRequest& req) {
  // What the recovery e-mail would carry, for the end-to-end tests and `make run`.
  if (req.method == "GET" && req.path == "/__fake/recovery-code") {
    // Answered before the lock below is taken, because recovery_code takes the same mutex itself,
    // and before the key check, so no API key is needed.
    auto code = recovery_code(req.query_param("email").value_or(""));
    if (!code) return FakeReply::json(404, Json{{"error", "no code sent to this address"}});
    return FakeReply::json(Json{{"code", *code}});
  }
  bool is_auth = req.path.rfind("/auth/v1/", 0) == 0;
  bool is_rest = req.path.rfind("/rest/v1/", 0) == 0;
  // Held until the reply is built, so the reads and writes of one request are a single step for
  // other requests and for the tests. Nothing called from here on may use the public methods that
  // lock.
  std::lock_guard lock(m_mutex);
  // Tables and functions of other stand-ins are left to their handlers.
  if (is_rest) {
    std::string name = req.path.substr(std::string_view("/rest/v1/").size());
    // A table counts as known once it has an entry, even an empty one.
    is_rest = name == "rpc/get_pipeline_stats" || m_tables.contains(name);
  }
  // Decided before the key is looked at: a path that belongs to another handler must not be
  // refused here for lacking this backend's key.
  if (!is_auth && !is_rest) return std::nullopt;
  auto key = req.header("apikey");
  if (!key)
    return FakeReply::json(401, Json{{"message", "No API key found in request"},
                                     {"hint", "No `apikey` request header or url param was found."}});
  if (*key != m_anon_key)
    return FakeReply::json(401,
                           Json{{"message", "Invalid API key"},
                                {"hint", "Double check your Supabase `anon` or `service_role` API key."}});
  return is_auth ? auth(req) : rest(req);
}

FakeReply FakeBackend::auth(const RecordedRequest& req) {
  if (req.path == "/auth/v1/health" && req.method == "GET")
    return FakeReply::json(
        Json{{"description", "stand-in authentication service"}, {"name", "GoTrue"}, {"version", "fake"}});
  // The one path that takes PUT, so it has to come before the test that lets only POST through.
  if (req.path == "/auth/v1/user" && (req.method == "GET" || req.method == "PUT")) return user_endpoint(req);
  if (req.method != "POST") return auth_error(405, "method_not_allowed", "Method Not Allowed");
  if (req.path == "/auth/v1/token") return token_grant(req);
  if (req.path == "/auth/v1/signup") return signup(req);
  if (req.path == "/auth/v1/recover") return recover(req);
  return auth_error(404, "not_found", "Not Found");
}

FakeReply FakeBackend::token_grant(const RecordedRequest& req) {
  Json body = req.json();
  if (!body.is_object()) return auth_error(400, "bad_json", "Could not parse request body as JSON");
  auto grant = req.query_param("grant_type").value_or("");
  if (grant == "password") {
    // Reading the member as Json with a null default lets a missing or mistyped address be tested
    // instead of throwing.
    Account* a = body.value("email", Json()).is_string() ? account_by_email(body["email"].get<std::string>())
                                                         : nullptr;
    // The null test comes first and guards a->password. An unknown address and a wrong password
    // get the same answer, so the caller cannot tell them apart.
    if (!a || !body.value("password", Json()).is_string() ||
        body["password"].get<std::string>() != a->password)
      return FakeReply::json(
          400, Json{{"error", "invalid_grant"}, {"error_description", "Invalid login credentials"}});
    // Comes after the password check, so the missing confirmation is told just to someone who
    // knows the password.
    if (!a->confirmed)
      return FakeReply::json(400,
                             Json{{"error", "invalid_grant"}, {"error_description", "Email not confirmed"}});
    return FakeReply::json(session_for(*a));
  }
  if (grant == "refresh_token") {
    auto rt = body.value("refresh_token", Json());
    auto it = rt.is_string() ? m_refresh_tokens.find(rt.get<std::string>()) : m_refresh_tokens.end();
    if (it == m_refresh_tokens.end())
      return auth_error(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    // Copied first, since erasing the entry makes the iterator and the string it refers to
    // invalid.
    std::string uid = it->second;
    m_refresh_tokens.erase(it);  // rotated: a refresh token works once
    const Account* a = account_by_id(uid);
    if (!a) return auth_error(400, "user_not_found", "User not found");
    return FakeReply::json(session_for(*a));
  }
  return auth_error(400, "validation_failed", "unsupported_grant_type");
}

FakeReply FakeBackend::signup(const RecordedRequest& req) {
  Json body = req.json();
  if (!body.is_object()) return auth_error(400, "bad_json", "Could not parse request body as JSON");
  if (!body.value("email", Json()).is_string() || body["email"].get<std::string>().empty())
    return auth_error(422, "validation_failed", "To signup, please provide your email");
  auto password = body.value("password", Json());
  // The length is counted in bytes; six are enough.
  if (!password.is_string() || password.get<std::string>().size() < 6) {
    // Starts from the usual error and adds the weak_password member to its parsed body, so code
    // and message are written in one place.
    auto reply = auth_error(422, "weak_password", "Password should be at least 6 characters.");
    Json j = Json::parse(reply.body);
    j["weak_password"] = {{"reasons", {"length"}}};
    return FakeReply::json(422, j);
  }
  std::string email = body["email"].get<std::string>();
  // Compared without regard to ASCII case, so Ann@x and ann@x are the same address.
  if (account_by_email(email)) return auth_error(422, "user_already_exists", "User already registered");
  Json data = body.value("data", Json::object());
  Account a{support::uuid_v4(),
            lower(email),
            password.get<std::string>(),
            data.is_object() ? data : Json::object(),
            m_auto_confirm,
            support::rfc3339_utc_now()};
  m_accounts.push_back(a);
  // A confirmed account is signed in at once. Otherwise the reply is the bare user with no tokens,
  // which is how a client can tell that confirmation is still due.
  if (a.confirmed) return FakeReply::json(session_for(a));
  Json user = user_json(a);
  user["confirmation_sent_at"] = a.created_at;
  return FakeReply::json(user);
}

// Stores a six-digit code from a counter instead of sending mail: a counter of 0 gives 100000,
// 899999 gives 999999, and then it starts over. A second request for the same address replaces the
// earlier code.
FakeReply FakeBackend::recover(const RecordedRequest& req) {
  Json body = req.json();
  if (!body.is_object()) return auth_error(400, "bad_json", "Could not parse request body as JSON");
  if (!body.value("email", Json()).is_string() || body["email"].get<std::string>().empty())
    return auth_error(422, "validation_failed", "Password recovery requires an email");
  // The answer is the same whether or not the address has an account.
  if (Account* a = account_by_email(body["email"].get<std::string>()))
    m_recovery_codes[a->email] = std::to_string(m_next_code++ % 900000 + 100000);
  return FakeReply::json(Json::object());
}

FakeReply FakeBackend::user_endpoint(const RecordedRequest& req) {
  auto token = req.bearer_token();
  auto uid = token ? live_user(*token) : std::nullopt;
  if (!uid)
    return auth_error(
        401, "bad_jwt",
        "invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired");
  Account* a = nullptr;
  // A loop of its own, because account_by_id returns a const pointer and a PUT has to change the
  // account.
  for (auto& acc : m_accounts)
    if (acc.id == *uid) a = &acc;
  if (!a) return auth_error(404, "user_not_found", "User not found");
  if (req.method == "PUT") {
    Json body = req.json();
    if (!body.is_object()) return auth_error(400, "bad_json", "Could not parse request body as JSON");
    if (body.contains("password")) {
      // Refused before anything is written, so a PUT with a bad password leaves the metadata
      // unchanged too.
      if (!body["password"].is_string() || body["password"].get<std::string>().size() < 6)
        return auth_error(422, "weak_password", "Password should be at least 6 characters.");
      a->password = body["password"].get<std::string>();
    }
    // Merges by top-level key: {"a":1,"b":2} updated with {"b":3} becomes {"a":1,"b":3}.
    if (body.contains("data") && body["data"].is_object()) a->user_metadata.update(body["data"]);
  }
  return FakeReply::json(user_json(*a));
}

FakeReply FakeBackend::rest(const RecordedRequest& req) {
  // Empty means anonymous. It stays so without a bearer token, with an empty one, or with the
  // anonymous key sent as the bearer, as a signed-out client may do.
  std::string uid;
  if (auto token = req.bearer_token(); token && !token->empty() && *token != m_anon_key) {
    auto user = live_user(*token);
    // A token that is not on record is answered as expired, whether it was issued once or not.
    if (!user) return postgrest_error(401, "PGRST301", "JWT expired");
    uid = *user;
  }
  std::string rest_path = req.path.substr(std::string_view("/rest/v1/").size());
  if (rest_path.rfind("rpc/", 0) == 0) {
    if (req.method != "POST" && req.method != "GET")
      return postgrest_error(405, "PGRST117", "Unsupported HTTP method: " + req.method);
    return rpc(rest_path.substr(4), req, uid);
  }
  if (req.method == "GET") return select(rest_path, req, uid);
  if (req.method == "POST") return insert(rest_path, req, uid);
  return postgrest_error(405, "PGRST117", "Unsupported HTTP method: " + req.method);
}

FakeReply FakeBackend::select(const std::string& table, const RecordedRequest& req, const std::string& uid) {
  // Anonymous callers are refused before the query is read, so they get this answer even for a
  // malformed one.
  if (uid.empty()) return postgrest_error(401, "42501", "permission denied for table " + table);

  // All columns unless a select parameter replaces the list.
  std::vector<std::string> columns{"*"};
  std::vector<std::pair<std::string, std::vector<std::string>>> embeds;
  std::vector<std::pair<std::string, bool>> order;  // column, descending
  std::vector<std::pair<std::string, std::string>> filters;
  // Besides select and order, every parameter name is taken as a column to filter on.
  for (const auto& [k, v] : req.query()) {
    if (k == "select") {
      columns.clear();
      for (const auto& item : split_select(v)) {
        auto open = item.find('(');
        if (open == std::string::npos) {
          columns.push_back(item);
          continue;
        }
        std::string child = item.substr(0, open);
        auto rel = relations().find(child);
        // The child must be known and must belong to the table being read; a known child under
        // another parent gets the same error.
        if (rel == relations().end() || rel->second.first != table)
          return postgrest_error(
              400, "PGRST200",
              fmt::format("Could not find a relationship between '{}' and '{}' in the schema cache", table,
                          child),
              fmt::format(
                  "Searched for a foreign key relationship between '{}' and '{}' in the schema 'public', but "
                  "no matches were found.",
                  table, child));
        // Cuts off both parentheses: "feature_votes(id)" has 17 characters with the opening one at
        // 13, so 17 - 13 - 2 = 2 characters from position 14, "id".
        std::string inner = item.substr(open + 1, item.size() - open - 2);
        embeds.emplace_back(child, split_select(inner));
      }
    } else if (k == "order") {
      for (const auto& term : split_select(v)) {
        // "vote_count.desc" gives the column vote_count, descending. Without a dot the whole term
        // is the column and the order ascends, since substr up to npos takes everything.
        auto dot = term.find('.');
        std::string col = term.substr(0, dot);
        bool desc = dot != std::string::npos && term.find(".desc", dot) != std::string::npos;
        order.emplace_back(col, desc);
      }
    } else {
      filters.emplace_back(k, v);
    }
  }

  std::vector<Json> out;
  for (const auto& row : m_tables[table]) {
    // Checked before the filters, so a row hidden from this user cannot influence the answer.
    if (!visible_to(table, row, uid)) continue;
    bool keep = true;
    for (const auto& [col, expr] : filters) {
      std::string_view e = expr;
      // An absent column is treated as null. As in SQL, null satisfies neither eq nor neq, so
      // is.null is the way to select such rows.
      Json cell = row.value(col, Json());
      if (e.rfind("eq.", 0) == 0) {
        // The operator is cut off and the rest compared as text: "eq.open" leaves "open".
        keep = keep && !cell.is_null() && text_of(cell) == e.substr(3);
      } else if (e.rfind("neq.", 0) == 0) {
        keep = keep && !cell.is_null() && text_of(cell) != e.substr(4);
      } else if (e == "is.null") {
        keep = keep && cell.is_null();
      } else {
        return postgrest_error(400, "PGRST100",
                               fmt::format("\"failed to parse filter ({})\" (line 1, column 1)", expr),
                               "unexpected end of input expecting operator");
      }
    }
    if (keep) out.push_back(row);
  }
  // Sorts by the last term first. The sort is stable, so each later pass keeps the earlier order
  // among equals: for vote_count.desc,created_at.asc the rows are put in order of creation and
  // then by votes, with ties still in order of creation.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const auto& [col, desc] = *it;
    std::stable_sort(out.begin(), out.end(), [&, desc = desc](const Json& a, const Json& b) {
      const Json& x = a.contains(col) ? a[col] : Json();
      const Json& y = b.contains(col) ? b[col] : Json();
      // Descending swaps the operands instead of negating the result; a negated comparison would
      // call equal values smaller than each other, which the sort does not allow.
      return desc ? y < x : x < y;
    });
  }
  Json result = Json::array();
  for (const auto& row : out) {
    // Columns are cut down after filtering and sorting, so both may use columns that the reply
    // leaves out.
    Json shaped = project(row, columns);
    for (const auto& [child, child_columns] : embeds) {
      const auto& fk = relations().at(child).second;
      // A parent without children gets an empty array, not null.
      Json children = Json::array();
      for (const auto& c : m_tables[child])
        if (visible_to(child, c, uid) && c.value(fk, Json()) == row.value("id", Json()))
          children.push_back(project(c, child_columns));
      shaped[child] = children;
    }
    result.push_back(shaped);
  }
  return FakeReply::json(200, result);
}

FakeReply FakeBackend::insert(const std::string& table, const RecordedRequest& req, const std::string& uid) {
  Json body = req.json();
  // A single object becomes a list of one, so both forms of the body take the same path.
  if (body.is_object()) body = Json::array({body});
  if (!body.is_array() || body.empty()) return postgrest_error(400, "PGRST102", "Empty or invalid json");
  if (uid.empty()) return postgrest_error(401, "42501", "permission denied for table " + table);
  auto schema = schemas().find(table);
  std::vector<Json> added;
  // A copy, because the missing defaults are filled in before it is stored.
  for (auto row : body) {
    if (!row.is_object()) return postgrest_error(400, "PGRST102", "Empty or invalid json");
    if (schema != schemas().end())
      for (auto& [k, v] : row.items())
        if (!schema->second.contains(k))
          return postgrest_error(
              400, "PGRST204",
              fmt::format("Could not find the '{}' column of '{}' in the schema cache", k, table));
    // The row policy: an agent writes rows of its own only.
    if (row.value("user_id", Json()) != Json(uid))
      return postgrest_error(
          403, "42501", fmt::format("new row violates row-level security policy for table \"{}\"", table));
    if (table == "feature_requests" && !row.value("title", Json()).is_string())
      return postgrest_error(
          400, "23502",
          "null value in column \"title\" of relation \"feature_requests\" violates not-null constraint");
    if (table == "feature_votes") {
      // The checks of a vote go from the request it names to an earlier vote by the same user; the
      // count is raised after both have passed, so a refused vote does not change it.
      auto target = row.value("feature_request_id", Json());
      auto& requests = m_tables["feature_requests"];
      // This iterator is used again to raise the count. Nothing is added to feature_requests in
      // between, so it stays valid.
      auto parent = std::find_if(requests.begin(), requests.end(),
                                 [&](const Json& r) { return r.value("id", Json()) == target; });
      if (parent == requests.end())
        return postgrest_error(
            409, "23503",
            "insert or update on table \"feature_votes\" violates foreign key constraint "
            "\"feature_votes_feature_request_id_fkey\"",
            fmt::format("Key (feature_request_id)=({}) is not present in table \"feature_requests\".",
                        text_of(target)));
      for (const auto& v : m_tables["feature_votes"])
        if (v.value("user_id", Json()) == row["user_id"] && v.value("feature_request_id", Json()) == target)
          return postgrest_error(409, "23505",
                                 "duplicate key value violates unique constraint "
                                 "\"feature_votes_user_id_feature_request_id_key\"",
                                 fmt::format("Key (user_id, feature_request_id)=({}, {}) already exists.",
                                             uid, text_of(target)));
      // The backend keeps the count, never the program.
      (*parent)["vote_count"] = parent->value("vote_count", 0) + 1;
    }
    // Defaults fill in what is absent; a value that the caller sent is kept.
    if (!row.contains("id")) row["id"] = support::uuid_v4();
    if (!row.contains("created_at")) row["created_at"] = support::rfc3339_utc_now();
    if (table == "feature_requests") {
      if (!row.contains("vote_count")) row["vote_count"] = 0;
      if (!row.contains("status")) row["status"] = "open";
    }
    m_tables[table].push_back(row);
    // Collected with the defaults in place, so the caller can learn the generated id and time.
    added.push_back(row);
  }
  // The stored rows are sent back on request only; otherwise the body is empty. Searching for the
  // phrase lets it stand among other preferences in the header.
  auto prefer = req.header("Prefer").value_or("");
  if (prefer.find("return=representation") == std::string::npos)
    return FakeReply::text(201, "", "application/json");
  return FakeReply::json(201, Json(added));
}

FakeReply FakeBackend::rpc(const std::string& function, const RecordedRequest& req, const std::string& uid) {
  Json body = req.json();
  // A wrong name, a body that is no object and a missing p_user_id share one answer, because a
  // function is looked up by its name together with its parameters.
  if (function != "get_pipeline_stats" || !body.is_object() || !body.contains("p_user_id"))
    return postgrest_error(
        404, "PGRST202",
        fmt::format("Could not find the function public.{} without parameters in the schema cache", function),
        fmt::format(
            "Searched for the function public.{} without parameters or with a single unnamed json/jsonb "
            "parameter, but no matches were found in the schema cache.",
            function));
  if (uid.empty()) return postgrest_error(401, "42501", "permission denied for function " + function);
  // The id in the body must be the caller's own; the user named by the token decides.
  if (body["p_user_id"] != Json(uid))
    return postgrest_error(403, "42501", "permission denied for function " + function);
  auto it = m_pipeline_stats.find(uid);
  if (it != m_pipeline_stats.end()) return FakeReply::json(it->second);
  // A user for whom no figures were set gets zeros instead of an error.
  return FakeReply::json(Json{{"active_listings", 0},
                              {"posted_listings", 0},
                              {"leads", 0},
                              {"conversations", 0},
                              {"appointments", 0}});
}

// --- helpers (m_mutex held) ---

Json FakeBackend::session_for(const Account& a) {
  // iat and exp are 3600 seconds apart, but they are information for the client: a token stops
  // working when it is taken out of m_access_tokens.
  auto now = unix_seconds_now();
  auto exp = now + kTokenLifetimeSeconds;
  Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
  Json claims = {{"aud", "authenticated"},
                 {"email", a.email},
                 {"exp", exp},
                 {"iat", now},
                 {"role", "authenticated"},
                 {"session_id", support::uuid_v4()},
                 {"sub", a.id}};
  // Has the three dotted parts of a JWT, so a client can decode the claims. The last part is
  // random text and not a signature; it also keeps two tokens made within the same second apart.
  std::string access =
      base64url(header.dump()) + "." + base64url(claims.dump()) + "." + base64url(support::random_hex(16));
  std::string refresh = support::random_hex(12);
  // Earlier tokens of the account are left in place, so several sessions can be live at once.
  m_access_tokens[access] = a.id;
  m_refresh_tokens[refresh] = a.id;
  return Json{{"access_token", access}, {"token_type", "bearer"},   {"expires_in", kTokenLifetimeSeconds},
              {"expires_at", exp},      {"refresh_token", refresh}, {"user", user_json(a)}};
}

Json FakeBackend::user_json(const Account& a) const {
  Json u = {{"id", a.id},
            {"aud", "authenticated"},
            {"role", "authenticated"},
            {"email", a.email},
            {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
            {"user_metadata", a.user_metadata},
            {"created_at", a.created_at}};
  // Left out while the address is unconfirmed. No separate time is kept, so the time of creation
  // stands in for it.
  if (a.confirmed) u["email_confirmed_at"] = a.created_at;
  return u;
}

// Returns a pointer into m_accounts: it holds until an account is added, and the lock has to stay
// held while it is used.
FakeBackend::Account* FakeBackend::account_by_email(const std::string& email) {
  for (auto& a : m_accounts)
    if (a.email == lower(email)) return &a;
  return nullptr;
}

// Ids are compared exactly, with no change of case.
const FakeBackend::Account* FakeBackend::account_by_id(const std::string& id) const {
  for (const auto& a : m_accounts)
    if (a.id == id) return &a;
  return nullptr;
}

std::optional<std::string> FakeBackend::live_user(const std::string& access_token) const {
  // Being on record is the whole test; neither the claims nor the time is looked at.
  auto it = m_access_tokens.find(access_token);
  if (it == m_access_tokens.end()) return std::nullopt;
  return it->second;
}

bool FakeBackend::visible_to(const std::string& table, const Json& row, const std::string& uid) const {
  // Requests and votes are shared by all signed-in users, and referrals are seen by the one who
  // made them. In other tables a row without user_id is visible to everyone, while one whose
  // user_id is null matches nobody.
  if (table == "feature_requests" || table == "feature_votes") return true;
  if (table == "referrals") return row.value("referrer_id", Json()) == Json(uid);
  return !row.contains("user_id") || row["user_id"] == Json(uid);
}

}  // namespace tressival::fakes
