/*
 * Notices different versions of the extension authenticating close together. Each record() call
 * expires old sightings, appends the new one, trims the list and reduces the rest to distinct
 * version texts. Two or more of them give a report whose newest entry is picked by
 * compare_versions(). Callers pass times in rising order, since trimming takes the front entries
 * as the oldest.
 */
#include "extension_bridge/extension_versions.hpp"

#include <algorithm>
#include <cstdint>

namespace tressival::extension_bridge {

namespace {

bool all_digits(std::string_view s) {
  // An empty part is not a number, so the middle of "1..2" compares as text.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string_view> split_dots(std::string_view v) {
  std::vector<std::string_view> parts;
  while (true) {
    auto dot = v.find('.');
    parts.push_back(v.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    v.remove_prefix(dot + 1);
  }
}

int compare_numbers(std::string_view a, std::string_view b) {
  // Compared as digit strings so that no length of number overflows.
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // Without leading zeros the longer number is the larger: "010" against "9" becomes "10" against
  // "9", and the length decides.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
  auto pa = split_dots(a);
  auto pb = split_dots(b);
  for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
    int c = all_digits(pa[i]) && all_digits(pb[i]) ? compare_numbers(pa[i], pb[i]) : pa[i].compare(pb[i]);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (pa.size() != pb.size()) return pa.size() < pb.size() ? -1 : 1;
  int c = a.compare(b);  // equal by value ("1.01" and "1.1"): byte order keeps the result stable
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::vector<std::string> collect_extension_versions(const std::vector<ExtensionSighting>& sightings) {
  std::vector<std::string> versions;
  versions.reserve(sightings.size());
  for (const auto& s : sightings) versions.push_back(s.ext_version);
  return versions;
}

std::optional<DuplicateExtensions> ExtensionSightings::record(std::string ext_version,
                                                              std::chrono::steady_clock::time_point now) {
  std::erase_if(m_entries, [&](const ExtensionSighting& s) {
    // The cast drops fractions, so a sighting 29.9 seconds old counts as 29 and stays, while one
    // of exactly 30 goes.
    return std::chrono::duration_cast<std::chrono::seconds>(now - s.seen_at).count() >=
           kDuplicateWindowSeconds;
  });
  m_entries.push_back({std::move(ext_version), now});
  if (m_entries.size() > kMaxSightings)
    m_entries.erase(m_entries.begin(), m_entries.end() - static_cast<std::ptrdiff_t>(kMaxSightings));

  auto versions = collect_extension_versions(m_entries);
  std::sort(versions.begin(), versions.end());
  // unique() removes just neighbouring equals, so the sort must come first. One version
  // reconnecting repeatedly collapses to a single entry and reports nothing.
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
  if (versions.size() < 2) return std::nullopt;

  std::string newest = *std::max_element(versions.begin(), versions.end(), [](const auto& x, const auto& y) {
    return compare_versions(x, y) < 0;
  });
  return DuplicateExtensions{std::move(newest), std::move(versions)};
}

}  // namespace tressival::extension_bridge
