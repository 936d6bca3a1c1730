#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tressival::support {

std::int64_t unix_millis_now();
// RFC 3339 in UTC with milliseconds, e.g. "2026-12-15T20:05:55.123Z".
std::string rfc3339_utc(std::chrono::system_clock::time_point t);
std::string rfc3339_utc_now();

}  // namespace tressival::support
