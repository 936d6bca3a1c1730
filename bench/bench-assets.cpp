// The embedded page's table: a lookup against a hash map built at run time, and the decompression a
// request pays for.
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "configuration/embedded_assets.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Calls f once and divides the elapsed time by ops, so f must itself do ops operations and ops
// must not be zero: 50 gets in 150 ms give 3,000,000 ns each.
template <class F>
double ns_per_op(std::size_t ops, F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / static_cast<double>(ops);
}

}  // namespace

int main() {
  const auto table = tressival::configuration::embedded_asset_table();
  std::vector<std::string> paths;
  for (const auto& e : table.iterate()) paths.emplace_back(e.key);
  paths.emplace_back("/listings");  // a miss, as every client-side route is
  // Holds views and pointers into the table's entries rather than copies, so those entries must
  // outlive the map.
  std::unordered_map<std::string_view, const deskshell::AssetEntry*> map;
  for (const auto& e : table.iterate()) map.emplace(e.key, &e);

  constexpr std::size_t kRounds = 200'000;
  // With nine embedded paths plus the miss, 200,000 rounds make 2,000,000 lookups per side.
  const std::size_t ops = kRounds * paths.size();
  // Both loops add their hits here and the exit status reads the sum, which keeps the compiler
  // from dropping the lookups.
  std::size_t found = 0;
  const double table_ns = ns_per_op(ops, [&] {
    for (std::size_t r = 0; r < kRounds; ++r)
      for (const auto& p : paths) found += table.find(p) != nullptr;
  });
  const double map_ns = ns_per_op(ops, [&] {
    for (std::size_t r = 0; r < kRounds; ++r)
      for (const auto& p : paths) found += map.find(p) != map.end();
  });

  // Needs at least one entry; on equal body sizes the earlier one stays.
  const deskshell::AssetEntry* largest = &table.iterate().front();
  for (const auto& e : table.iterate())
    if (e.body.size() > largest->body.size()) largest = &e;
  constexpr std::size_t kGets = 50;
  std::size_t bytes = 0;
  const double get_ns = ns_per_op(kGets, [&] {
    for (std::size_t i = 0; i < kGets; ++i) bytes += table.get(largest->key)->size();
  });

  std::printf("bench: asset_lookup %.1f ns\n", table_ns);
  std::printf("bench: asset_lookup_unordered_map %.1f ns\n", map_ns);
  std::printf("bench: asset_lookup_vs_unordered_map ratio=%.2f\n", table_ns / map_ns);
  std::printf("bench: asset_get_largest %.3f ms\n", get_ns / 1e6);
  // Each get adds the same size, so dividing by kGets gives that of one result.
  std::printf("bench: asset_largest_bytes %zu bytes\n", bytes / kGets);
  return found == 0 ? 1 : 0;
}
