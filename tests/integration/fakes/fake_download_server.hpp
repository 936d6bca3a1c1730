#pragma once

// The download server's stand-in: GET /public/model answers a model file whole, or fails on cue.

#include <cstdint>
#include <string>

#include "integration/fakes/fake_http_server.hpp"

namespace tressival::fakes {

class FakeDownloadServer {
 public:
  // Serves `model` (by default a few hundred kilobytes of fixed bytes).
  explicit FakeDownloadServer(std::string model = default_model());

  std::string base_url() const { return m_http.base_url(); }
  const std::string& model() const { return m_model; }
  FakeHttpServer& http() { return m_http; }
  std::size_t model_requests() const { return m_http.requests_to("GET", "/public/model").size(); }

  // What the next requests get (the whole model with its length, until changed).
  void serve_whole(std::size_t chunk_size = 4096);
  void serve_without_length(std::size_t chunk_size = 4096);
  void serve_status(unsigned status);
  void serve_empty();
  // Announces the whole length, sends `bytes` of it and closes the connection.
  void serve_cut(std::size_t bytes);
  // Without a length, sends `bytes` and closes before the last chunk.
  void serve_cut_without_length(std::size_t bytes);
  // Status and headers go out; the body waits for release().
  void serve_stalled();
  void release() { m_http.release_stalls(); }

  static std::string default_model();

 private:
  void serve(FakeReply reply);

  FakeHttpServer m_http;
  std::string m_model;
};

}  // namespace tressival::fakes
