#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tressival::app {

// Ordered from the most to the least verbose; Off admits nothing.
enum class LogLevel { Trace, Debug, Info, Warn, Error, Off };

// Which (target, level) pairs are written. A line's target is its area label ("bridge" for
// "[bridge] ..."), or "tressival" when it has none; command spans use the target "tressival".
class LogFilter {
 public:
  struct Directive {
    std::string target;  // empty: every target
    LogLevel level;
  };

  explicit LogFilter(std::vector<Directive> directives);

  // Directives "target=level", "level" or "target" (that target at every level), comma-separated.
  // Any directive that does not parse refuses the whole text.
  static Result<LogFilter> parse(std::string_view text);
  // Information for everything; warnings only from the HTTP client, its transport and the exporter.
  static LogFilter defaults();

  bool enabled(std::string_view target, LogLevel level) const;
  // The most verbose level any target may reach: the cheap first check before a line is formatted.
  LogLevel most_verbose() const;

 private:
  std::vector<Directive> m_directives;  // most specific (longest target) first
};

std::optional<LogLevel> parse_log_level(std::string_view text);

// The target of a log line: its leading "[label]", else "tressival".
std::string_view log_line_target(std::string_view line);

enum class ColorMode { Auto, Always, Never };

// NO_COLOR set to a non-empty text turns colours off; otherwise they show wherever a terminal shows them.
ColorMode color_mode_from_no_color(const std::optional<std::string>& no_color);

// Sets the colour mode of the process's colour sinks. May be called again; the last call wins.
void apply_log_colors(ColorMode colors);

}  // namespace tressival::app
