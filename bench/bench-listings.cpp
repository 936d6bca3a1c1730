// fetch_listings walking 100,000 rows (100 full pages) from the loopback backend, against a plain libcurl
// download of the same pages with a JSON parse of each. Each side runs in a fresh child process of this
// program, so that its peak resident memory is its own; the backend runs in the parent.

#include <curl/curl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands/listings.hpp"
#include "commands/listings_query.hpp"
#include "integration/fakes/fake_http_server.hpp"
#include "integration/fakes/fake_rest.hpp"
#include "integration/fakes/listing_seed.hpp"
#include "integration/fakes/run_sync.hpp"
#include "support/json_text.hpp"

extern char** environ;

using namespace tressival;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kRows = 100'000;
constexpr const char* kToken = "bench-token";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// --- the two peers (child processes) ---

// The peak resident memory of this process's own address space, in KiB. The spawn's rusage would also
// count the parent's peak, whose address space the child shared until its exec.
long own_peak_rss_kib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

int run_program_peer(const std::string& url) {
  support::Runtime runtime{2};
  app::BackendConfig config{url, fakes::kFakeAnonKey, url, url + "/r2"};
  auto start = Clock::now();
  std::size_t pages = 0;
  auto result = fakes::run_sync(
      runtime, commands::fetch_listings_from(config, commands::FetchListingsParams{kToken, "u"},
                                             [&](const Json&) { ++pages; }));
  double wall = ms_since(start);
  if (!result) {
    std::fprintf(stderr, "bench-listings: fetch_listings failed: %s\n", result.error().c_str());
    return 1;
  }
  // The rows as JSON text: what the fetch's memory is held against.
  std::size_t bytes = 0;
  for (const auto& row : *result) bytes += support::json_text(row).size();
  std::printf("%.1f %zu %zu %ld %zu\n", wall, result->size(), pages, own_peak_rss_kib(), bytes);
  return 0;
}

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

int run_curl_peer(const std::string& url) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, (std::string("apikey: ") + fakes::kFakeAnonKey).c_str());
  headers = curl_slist_append(headers, (std::string("Authorization: Bearer ") + kToken).c_str());
  const std::string filter = commands::listings_filter_text(commands::FetchListingsParams{kToken, "u"});
  auto start = Clock::now();
  Json rows = Json::array();
  std::optional<std::string> cursor;
  std::size_t pages = 0;
  for (;;) {
    std::string body;
    std::string target = url + commands::listings_page_path(filter, cursor);
    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(h) != CURLE_OK) {
      std::fprintf(stderr, "bench-listings: plain download failed\n");
      return 1;
    }
    Json page = Json::parse(body);
    ++pages;
    const std::size_t n = page.size();
    if (n > 0) cursor = page.back()["id"].get<std::string>();
    for (auto& row : page) rows.push_back(std::move(row));
    if (n < commands::kListingsPageSize) break;
  }
  double wall = ms_since(start);
  std::printf("%.1f %zu %zu %ld\n", wall, rows.size(), pages, own_peak_rss_kib());
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  return 0;
}

// --- the parent ---

struct PeerRun {
  double wall_ms = 0;
  std::size_t rows = 0;
  std::size_t row_bytes = 0;  // the program's side only
  double peak_rss_mib = 0;
};

std::optional<PeerRun> run_peer(const char* peer, const std::string& url) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe";
  std::vector<std::string> args{"bench-listings", "--peer", peer, url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return std::nullopt;
  PeerRun r;
  std::size_t pages = 0;
  long peak_kib = 0;
  if (std::sscanf(text.c_str(), "%lf %zu %zu %ld %zu", &r.wall_ms, &r.rows, &pages, &peak_kib, &r.row_bytes) <
      4)
    return std::nullopt;
  r.peak_rss_mib = static_cast<double>(peak_kib) / 1024.0;
  return r;
}

Json bench_rows() {
  fakes::ListingsSpec spec;
  spec.count = kRows;
  spec.with_excluded_rows = false;
  Json rows = fakes::generated_listings(spec);
  // Rows that already carry their photo addresses, so both sides hold the same data.
  for (auto& row : rows) {
    const std::string mls = row["mls_id"];
    row["photo_urls"] =
        Json::array({"http://127.0.0.1/r2/AZ/" + mls + "/1.jpg", "http://127.0.0.1/r2/AZ/" + mls + "/2.jpg",
                     "http://127.0.0.1/r2/AZ/" + mls + "/3.jpg"});
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peer") == 0) {
    if (std::strcmp(argv[2], "program") == 0) return run_program_peer(argv[3]);
    if (std::strcmp(argv[2], "curl") == 0) return run_curl_peer(argv[3]);
    return 2;
  }

  fakes::FakeHttpServer server;
  fakes::FakeRest rest(server);
  rest.set_rows("listings", bench_rows());
  const std::string url = server.base_url();

  // The first walk fills the backend's page cache, so that both measured walks see the same backend.
  auto warm = run_peer("curl", url);
  if (!warm || warm->rows != kRows) {
    std::fprintf(stderr, "bench-listings: warm-up walk failed\n");
    return 1;
  }
  auto program = run_peer("program", url);
  auto plain = run_peer("curl", url);
  if (!program || !plain || program->rows != kRows || plain->rows != kRows) {
    std::fprintf(stderr, "bench-listings: a measured walk failed\n");
    return 1;
  }
  std::printf("bench: fetch_listings_100k_wall %.1f ms\n", program->wall_ms);
  std::printf("bench: plain_curl_100k_wall %.1f ms\n", plain->wall_ms);
  std::printf("bench: fetch_listings_100k_peak_rss %.1f MiB\n", program->peak_rss_mib);
  std::printf("bench: plain_curl_100k_peak_rss %.1f MiB\n", plain->peak_rss_mib);
  std::printf("bench: fetch_listings_vs_plain_wall ratio=%.2f\n", program->wall_ms / plain->wall_ms);
  std::printf("bench: fetch_listings_vs_plain_peak_rss ratio=%.2f\n",
              program->peak_rss_mib / plain->peak_rss_mib);
  const double row_mib = static_cast<double>(program->row_bytes) / (1024.0 * 1024.0);
  std::printf("bench: fetch_listings_100k_row_bytes %.1f MiB\n", row_mib);
  // The goal: the fetch holds its rows in at most three times their size as text.
  std::printf("bench: fetch_listings_peak_rss_vs_row_bytes ratio=%.2f\n", program->peak_rss_mib / row_mib);
  return 0;
}
