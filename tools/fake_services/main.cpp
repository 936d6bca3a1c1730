// Runs the loopback stand-ins for the hosted backend, the application server and the download server
// on fixed ports until SIGINT or SIGTERM, so that `make run` and the end-to-end tests have services to
// talk to on a machine without a hosted project. `--print-env` prints the settings that point the
// program at them. The download server hands out a small generated on-device model; with
// `--hold-model-download` its body pauses halfway until POST /__fake/release, so that a test sees the
// download in progress.

#include <signal.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "integration/fakes/fake_app_server.hpp"
#include "integration/fakes/fake_backend.hpp"
#include "integration/fakes/fake_http_server.hpp"
#include "integration/fakes/listing_seed.hpp"
#include "integration/fakes/seed_data.hpp"
#include "test_model.hpp"

using namespace tressival;
using fakes::FakeHttpServer;
using fakes::FakeReply;

namespace {

struct Ports {
  std::uint16_t backend = 54321;
  std::uint16_t app_server = 54322;
  std::uint16_t download = 54323;
};

struct Services {
  fakes::FakeBackend backend;
  fakes::FakeAppServer app_server;
  FakeHttpServer download;
  explicit Services(const Ports& p)
      : backend(p.backend), app_server(&backend, p.app_server), download(p.download) {}
};

// Each stand-in puts its routes on its own server. The hosted backend's auth and REST subset, the
// application server's /api/ paths and the download server's files are installed here as they are built.
void install_services(Services& services, const fakes::SeedData& seed) {
  // The seeded agent can sign in, and reset its password with the code the recovery endpoint records.
  services.backend.seed(seed);
  if (!seed.accounts.empty())
    services.backend.set_pipeline_stats(seed.accounts.front().id,
                                        Json{{"active_listings", static_cast<int>(seed.listings.size())},
                                             {"appointments", 1},
                                             {"conversations", 4},
                                             {"leads", 6},
                                             {"posted_listings", 0}});
  // Listings (with photo addresses under the public object-storage URL), marketplace listings, campaigns.
  fakes::install_listing_tables(services.backend.server(), services.download, seed);
  for (auto [server, name] : std::initializer_list<std::pair<FakeHttpServer*, const char*>>{
           {&services.backend.server(), "hosted-backend"},
           {&services.app_server.server(), "application-server"},
           {&services.download, "download-server"}}) {
    // Lets scripts wait until the stand-ins listen.
    server->route("GET", "/__fake/health", FakeReply::json({{"service", name}, {"status", "ok"}}));
    // Lets tests see what reached the stand-in, its own /__fake/ requests left out.
    server->route("GET", "/__fake/requests", [server](const fakes::RecordedRequest&) {
      Json log = Json::array();
      for (const auto& r : server->requests()) {
        if (r.path.starts_with("/__fake/")) continue;
        Json body = r.json();
        log.push_back(Json{{"method", r.method},
                           {"path", r.path},
                           {"target", r.target},
                           {"body", body.is_null() && !r.body.empty() ? Json(r.body) : body}});
      }
      return std::optional<FakeReply>(FakeReply::json(log));
    });
  }
}

// A generated model that answers with one repeated word, padded with zeros (sent, never stored) past the
// size below which discovery takes a file for an unfinished download: the program finds and loads what it
// downloaded, as it would the real model.
Result<std::string> generated_model() {
  namespace fs = std::filesystem;
  const fs::path file =
      fs::temp_directory_path() / ("tressival-fake-model-" + std::to_string(::getpid()) + ".gguf");
  auto written = tools::write_test_model(file, tools::TestModelVariant::Repeat);
  std::string bytes;
  if (written) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    bytes = std::move(all).str();
  }
  std::error_code ignored;
  fs::remove(file, ignored);
  if (!written) return std::move(written).take_error();
  if (bytes.empty() || bytes.size() > tools::kSparseBytes) return err("the generated model cannot be read");
  return bytes;
}

// Generating the model takes seconds on a busy machine: the services answer at once and the first
// download waits for the model instead.
void install_model(FakeHttpServer& download, bool hold) {
  std::shared_future<Result<std::string>> model = std::async(std::launch::async, generated_model).share();
  download.route("GET", "/public/model", [model, hold](const fakes::RecordedRequest&) {
    const Result<std::string>& bytes = model.get();
    if (!bytes) return std::optional<FakeReply>(FakeReply::text(500, bytes.error(), "text/plain"));
    FakeReply reply = FakeReply::text(200, *bytes, "application/octet-stream");
    reply.zero_padding = tools::kSparseBytes - reply.body.size();
    reply.chunk_size = 256 * 1024;
    if (hold) reply.hold_at = tools::kSparseBytes / 2;
    return std::optional<FakeReply>(std::move(reply));
  });
  download.route("POST", "/__fake/release", [&download](const fakes::RecordedRequest&) {
    download.release_stalls();
    return std::optional<FakeReply>(FakeReply::json({{"released", true}}));
  });
}

void print_env(const Ports& p) {
  std::printf("export TRESSIVAL_SUPABASE_URL=http://127.0.0.1:%u\n", p.backend);
  std::printf("export TRESSIVAL_SUPABASE_ANON_KEY=%s\n", fakes::kFakeAnonKey);
  std::printf("export TRESSIVAL_BACKEND_URL=http://127.0.0.1:%u\n", p.app_server);
  std::printf("export TRESSIVAL_R2_PUBLIC_URL=http://127.0.0.1:%u/r2\n", p.download);
  std::printf("export TRESSIVAL_DOWNLOAD_URL=http://127.0.0.1:%u\n", p.download);
}

int usage() {
  std::fprintf(stderr,
               "usage: tressival-fake-services [--print-env] [--backend-port N] [--app-server-port N] "
               "[--download-port N] [--hold-model-download]\n");
  return 2;
}

bool parse_port(const char* text, std::uint16_t& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end || v < 0 || v > 65535) return false;
  out = static_cast<std::uint16_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Ports ports;
  bool only_print = false;
  bool hold_model = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    std::uint16_t* target = nullptr;
    if (a == "--print-env") {
      only_print = true;
      continue;
    } else if (a == "--hold-model-download") {
      hold_model = true;
      continue;
    } else if (a == "--backend-port") {
      target = &ports.backend;
    } else if (a == "--app-server-port") {
      target = &ports.app_server;
    } else if (a == "--download-port") {
      target = &ports.download;
    } else {
      return usage();
    }
    if (i + 1 >= argc || !parse_port(argv[++i], *target)) return usage();
  }
  if (only_print) {
    print_env(ports);
    return 0;
  }

  // Blocked before any thread starts, so that only sigwait below sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  std::unique_ptr<Services> services;
  try {
    services = std::make_unique<Services>(ports);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tressival-fake-services: cannot listen: %s\n", e.what());
    return 1;
  }
  install_services(*services, fakes::default_seed_data());
  install_model(services->download, hold_model);
  std::fprintf(stderr,
               "tressival-fake-services: hosted backend %s, application server %s, download server %s\n",
               services->backend.base_url().c_str(), services->app_server.base_url().c_str(),
               services->download.base_url().c_str());

  int sig = 0;
  sigwait(&stop_signals, &sig);
  return 0;
}
