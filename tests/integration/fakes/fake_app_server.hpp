#pragma once

// A stand-in for the application server's /api/ paths on loopback: one-time-code verification and
// password update, feedback, CSV import, smart replies, conversation matching and the generation paths,
// each with a canned reply and the error replies the real one gives for bad input or a missing token.
// Given a FakeBackend, codes, tokens and passwords are those of its accounts; without one any non-empty
// bearer is accepted and the code "123456" verifies.
//
// Tests can still script any reply on the server itself; scripted replies win over these handlers.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "integration/fakes/fake_backend.hpp"
#include "integration/fakes/fake_http_server.hpp"

namespace tressival::fakes {

class FakeAppServer {
 public:
  explicit FakeAppServer(FakeBackend* accounts = nullptr, std::uint16_t port = 0);

  FakeHttpServer& server() { return m_server; }
  std::string base_url() const { return m_server.base_url(); }

  // The feedback bodies accepted so far.
  std::vector<Json> feedback() const;

  static constexpr const char* kStandaloneCode = "123456";
  static constexpr const char* kStandaloneToken = "recovery-session-token";

 private:
  std::optional<FakeReply> handle(const RecordedRequest& req);
  bool authorised(const RecordedRequest& req) const;

  FakeBackend* m_accounts;
  mutable std::mutex m_mutex;
  std::vector<Json> m_feedback;
  // Last, so that its thread stops before the state it reads goes away.
  FakeHttpServer m_server;
};

}  // namespace tressival::fakes
