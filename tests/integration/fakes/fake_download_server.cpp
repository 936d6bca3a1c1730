/*
 * Gives tests a model download that can succeed or go wrong in a chosen way. Every serve_ method
 * builds one FakeReply and passes it to serve(), which routes it at the single model path, so the
 * last call decides what is answered. The constructor calls serve_whole(), so a new server answers
 * straight away.
 */
#include "integration/fakes/fake_download_server.hpp"

namespace tressival::fakes {

namespace {
constexpr const char* kPath = "/public/model";
constexpr const char* kType = "application/octet-stream";
}  // namespace

FakeDownloadServer::FakeDownloadServer(std::string model) : m_model(std::move(model)) { serve_whole(); }

std::string FakeDownloadServer::default_model() {
  // The bytes repeat from run to run: each is the top byte of a wrapping 32-bit product, so i = 0
  // gives 0x00 and i = 1 gives 0x9E.
  std::string s = "GGUF";
  for (std::uint32_t i = 0; s.size() < 300 * 1024; ++i) s += static_cast<char>((i * 2654435761u) >> 24);
  return s;
}

void FakeDownloadServer::serve(FakeReply reply) { m_http.route("GET", kPath, std::move(reply)); }

void FakeDownloadServer::serve_whole(std::size_t chunk_size) {
  FakeReply r = FakeReply::text(200, m_model, kType);
  r.chunk_size = chunk_size;
  serve(std::move(r));
}

void FakeDownloadServer::serve_without_length(std::size_t chunk_size) {
  FakeReply r = FakeReply::text(200, m_model, kType);
  r.chunked = true;
  r.chunk_size = chunk_size;
  serve(std::move(r));
}

void FakeDownloadServer::serve_status(unsigned status) {
  serve(FakeReply::text(status, "<html><body>no such file</body></html>", "text/html"));
}

void FakeDownloadServer::serve_empty() { serve(FakeReply::text(200, "", kType)); }

void FakeDownloadServer::serve_cut(std::size_t bytes) { serve(FakeReply::cut_body(200, m_model, bytes)); }

void FakeDownloadServer::serve_cut_without_length(std::size_t bytes) {
  FakeReply r = FakeReply::cut_body(200, m_model, bytes);
  r.chunked = true;
  serve(std::move(r));
}

void FakeDownloadServer::serve_stalled() { serve(FakeReply::stall_after_headers(200, m_model)); }

}  // namespace tressival::fakes
