/*
 * Reads the system clock as milliseconds since 1970 and prints time points as UTC text, the
 * current time going through the same formatter as a given one.
 */
#include "support/time.hpp"

#include <fmt/format.h>

#include <ctime>

namespace tressival::support {

std::int64_t unix_millis_now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  // Floor division, so that instants before 1970 still get a millisecond part in 0..999.
  std::int64_t secs = ms / 1000;
  std::int64_t frac = ms % 1000;
  // C++ division truncates toward zero, so -1 ms first splits into 0 s and -1 ms; the borrow turns
  // that into -1 s and 999 ms, printed as 1969-12-31T23:59:59.999Z.
  if (frac < 0) {
    frac += 1000;
    secs -= 1;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

std::string rfc3339_utc_now() {
  return rfc3339_utc(std::chrono::system_clock::now());
}

}  // namespace tressival::support
