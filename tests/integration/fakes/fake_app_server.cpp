/*
 * Answers the application server's paths from one dispatcher, which the embedded HTTP server calls
 * for a request. The ping and the code verification need no token, the password update checks its
 * own, and everything after them passes one gate for method, token and body. A result of nullopt
 * means that the request is not for this handler. Feedback is the one thing remembered, under a
 * mutex because tests read it while the server runs. Accounts, codes and tokens belong to the
 * FakeBackend when there is one.
 */
#include "integration/fakes/fake_app_server.hpp"

#include <fmt/format.h>

namespace tressival::fakes {

namespace {

// Compared with the size of the string, so it counts bytes: 5000 are accepted, 5001 refused, and a
// letter outside ASCII takes more than one.
constexpr std::size_t kMaxFeedbackChars = 5000;
constexpr unsigned kMaxVariants = 10;

FakeReply error(unsigned status, std::string text) {
  return FakeReply::json(status, Json{{"error", std::move(text)}});
}

// A value that is no object, a missing key and a member of another type all give the empty string,
// so callers need one test for emptiness. The key is checked first because operator[] on a const
// object must not be used with an absent key.
std::string text_member(const Json& o, const char* key) {
  return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

// Address "12 Elm St" with city "Salem" gives "12 Elm St, Salem"; either one alone stands by
// itself, and with neither it is "this home".
std::string place_of(const Json& listing) {
  auto address = text_member(listing, "address");
  auto city = text_member(listing, "city");
  if (address.empty()) return city.empty() ? "this home" : city;
  return city.empty() ? address : address + ", " + city;
}

}  // namespace

FakeAppServer::FakeAppServer(FakeBackend* accounts, std::uint16_t port)
    : m_accounts(accounts), m_server(port) {
  // One exchange per connection: when a scripted fault drops a reused connection, the client would
  // send the request again on a fresh one, and a test would see it twice.
  m_server.add_handler([this](const RecordedRequest& req) {
    // Just real replies get the header; nullopt goes back unchanged so that the request can be
    // handled elsewhere.
    auto reply = handle(req);
    if (reply) reply->with_header("Connection", "close");
    return reply;
  });
}

std::vector<Json> FakeAppServer::feedback() const {
  std::lock_guard lock(m_mutex);
  return m_feedback;
}

bool FakeAppServer::authorised(const RecordedRequest& req) const {
  // A missing or empty token is refused in both modes. After that any token will do without
  // accounts, while with them it must belong to a live session.
  auto token = req.bearer_token();
  if (!token || token->empty()) return false;
  if (!m_accounts) return true;
  return m_accounts->user_of_token(*token).has_value();
}

std::optional<FakeReply> FakeAppServer::handle(const RecordedRequest& req) {
  if (req.path.rfind("/api/", 0) != 0) return std::nullopt;
  const Json body = req.json();
  // The method is part of the key, so a GET on one of the two auth paths does not match and ends
  // in the 405 below.
  const std::string route = req.method + " " + req.path;

  if (route == "GET /api/ping") return FakeReply::json(Json{{"ok", true}});

  if (route == "POST /api/auth/verify-otp") {
    if (!body.is_object()) return error(400, "Invalid request body");
    if (text_member(body, "type") != "recovery") return error(400, "Unsupported verification type");
    auto email = text_member(body, "email");
    auto code = text_member(body, "token");
    // With accounts the standalone code is not tried: a code the backend refuses goes straight to
    // the error at the end of this block.
    if (m_accounts) {
      if (auto session = m_accounts->redeem_recovery_code(email, code)) return FakeReply::json(*session);
    } else if (code == kStandaloneCode) {
      return FakeReply::json(Json{{"access_token", kStandaloneToken}, {"token_type", "bearer"}});
    }
    return error(400, "Token has expired or is invalid");
  }

  if (route == "PUT /api/auth/update-password") {
    if (!authorised(req)) return error(401, "Unauthorized");
    auto password = text_member(body, "password");
    if (password.size() < 6) return error(422, "Password should be at least 6 characters.");
    // The backend looks the token up again while changing the password, so a token that expired
    // since the check above still ends in 401.
    if (m_accounts && !m_accounts->update_password(*req.bearer_token(), password))
      return error(401, "Unauthorized");
    return FakeReply::json(Json{{"success", true}});
  }

  // Everything below relies on these checks: the method is POST and the token is accepted. The
  // campaign copy reads nothing from its body, so it alone may come with something other than an
  // object.
  if (req.method != "POST") return error(405, "Method not allowed");
  if (!authorised(req)) return error(401, "Unauthorized");
  if (!body.is_object() && req.path != "/api/generate-campaign-copy")
    return error(400, "Invalid request body");

  if (req.path == "/api/feedback") {
    auto message = text_member(body, "message");
    if (message.empty()) return error(400, "Message is required");
    if (message.size() > kMaxFeedbackChars) return error(400, "Message too long");
    // The lock covers both the insertion and the size, so simultaneous requests get different ids;
    // the first one is fb-1.
    std::lock_guard lock(m_mutex);
    m_feedback.push_back(body);
    return FakeReply::json(Json{{"id", fmt::format("fb-{}", m_feedback.size())}, {"ok", true}});
  }

  if (req.path == "/api/import-csv")
    return FakeReply::json(
        Json{{"errors", Json::array()}, {"imported", 0}, {"skipped", 0}, {"success", true}});

  if (req.path == "/api/smart-replies") {
    if (text_member(body, "message").empty())
      return FakeReply::json(400, Json{{"error", "message is required"}, {"success", false}});
    // One arm is a temporary, so the whole expression is one, and the const reference keeps it
    // alive to the end of the block. Without a context it is null and the buyer's name comes out
    // empty.
    const Json& context = body.contains("context") ? body["context"] : Json();
    const std::string buyer = text_member(context, "buyerName");
    const std::string hello =
        buyer.empty() ? "Thanks for reaching out!" : "Thanks for reaching out, " + buyer + "!";
    return FakeReply::json(
        Json{{"success", true},
             {"suggestions",
              {hello + " Yes, it is still available.", "Would you like to schedule a showing this week?",
               "I can send you the full details and photos."}}});
  }

  if (req.path == "/api/match-conversations") {
    if (!body.contains("conversations") || !body["conversations"].is_array())
      return error(400, "conversations must be an array");
    // Keyed by conversation id; a conversation that names its listing is matched to it.
    Json matches = Json::object();
    for (const auto& c : body["conversations"]) {
      const std::string id = text_member(c, "id");
      // A conversation without a usable id has no key to be filed under and is left out; a
      // repeated id keeps the last entry.
      if (id.empty()) continue;
      // Both spellings are accepted, and listingId wins when both are there. For example, id "c1"
      // with listing_id "L9" gives c1 a confidence of 1 and the listing L9.
      std::string listing = text_member(c, "listingId");
      if (listing.empty()) listing = text_member(c, "listing_id");
      matches[id] = listing.empty() ? Json{{"confidence", 0}, {"listingId", nullptr}}
                                    : Json{{"confidence", 1}, {"listingId", listing}};
    }
    return FakeReply::json(Json{{"matches", matches}});
  }

  if (req.path == "/api/generate-marketing") {
    auto id = text_member(body, "listing_id");
    if (id.empty()) return error(400, "listing_id is required");
    std::string tone = text_member(body, "tone");
    std::string description = fmt::format(
        "Welcome home to listing {}: light-filled rooms, an easy floor plan and a yard made for "
        "weekends. Written in a {} tone.",
        id, tone.empty() ? "neutral" : tone);
    std::string footer = "Information deemed reliable but not guaranteed. Equal Housing Opportunity.";
    return FakeReply::json(Json{{"complianceFooter", footer},
                                {"description", description},
                                {"fullDescription", description + "\n\n" + footer},
                                {"title", "Move-in ready and full of light"}});
  }

  if (req.path == "/api/generate-variants") {
    if (!body.contains("listing")) return error(400, "listing is required");
    auto count = body.value("count", Json(3));
    if (!count.is_number_unsigned() || count.get<unsigned>() > kMaxVariants)
      return error(400, fmt::format("count must be between 0 and {}", kMaxVariants));
    Json variants = Json::array();
    // Numbered from 1; a count of 0 skips the loop and answers an empty list.
    for (unsigned i = 1; i <= count.get<unsigned>(); ++i)
      variants.push_back(fmt::format("Variant {} for {}", i, place_of(body["listing"])));
    return FakeReply::json(Json{{"variants", variants}});
  }

  // The listing may be nested under "listing" or be the body itself, which is why the body serves
  // as the default.
  if (req.path == "/api/generate-neighborhood")
    return FakeReply::json(Json{{"highlights", {"Parks within walking distance", "Local coffee shops"}},
                                {"summary", fmt::format("Life around {} is easy-going and close to it all.",
                                                        place_of(body.value("listing", body)))}});

  if (req.path == "/api/generate-buyer-agreement")
    return FakeReply::json(Json{{"agreement",
                                 "This Buyer Representation Agreement is entered into by the buyer "
                                 "and the broker named below."},
                                {"sections", {"Term", "Compensation", "Duties"}}});

  if (req.path == "/api/generate-campaign-copy")
    return FakeReply::json(Json{{"body", "Three homes, one weekend: come see what is new this week."},
                                {"cta", "Message me to book a tour"},
                                {"headline", "Fresh on the market"}});

  // A POST with an accepted token on a path not known here is left to others.
  return std::nullopt;
}

}  // namespace tressival::fakes
