#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tressival::extension_bridge {

inline constexpr int kDuplicateWindowSeconds = 30;
inline constexpr std::size_t kMaxSightings = 8;

struct ExtensionSighting {
  std::string ext_version;
  std::chrono::steady_clock::time_point seen_at;
};

// Two or more different versions within the window: more than one copy of the extension is running.
struct DuplicateExtensions {
  std::string newest;
  std::vector<std::string> versions;  // distinct, in byte order
};

std::vector<std::string> collect_extension_versions(const std::vector<ExtensionSighting>& sightings);

// Orders dotted versions by their numeric parts ("1.10.0" after "1.9.0"); parts that are not numbers
// compare as text, and a version with further parts is newer when the shared parts are equal.
int compare_versions(std::string_view a, std::string_view b);

// The recently authenticated extension versions, oldest first. Not thread-safe; its owner locks it.
class ExtensionSightings {
 public:
  // Forgets sightings of the window's age or older, notes this one and keeps the newest eight.
  std::optional<DuplicateExtensions> record(std::string ext_version,
                                            std::chrono::steady_clock::time_point now);
  const std::vector<ExtensionSighting>& entries() const { return m_entries; }

 private:
  std::vector<ExtensionSighting> m_entries;
};

}  // namespace tressival::extension_bridge
