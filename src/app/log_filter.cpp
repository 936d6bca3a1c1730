/*
 * Decides which log lines are written, from a text of comma-separated directives, and sets the
 * colour mode of the log sinks. LogFilter::parse collects the directives and hands them to the
 * constructor, which merges duplicate targets and sorts the longest first; enabled depends on that
 * order because it takes the first match. most_verbose condenses the same rules into one level,
 * and log_line_target gets the target from a line's label.
 */
#include "app/log_filter.hpp"

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace tressival::app {
namespace {

std::string_view trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return c != '=' && c != '[' && c != ']' && c != '{' && c != '}' && c != ' ' && c != '\t' && c != '"';
  });
}

template <class Mutex>
bool set_color(const spdlog::sink_ptr& s, spdlog::color_mode mode) {
  // The sink's class depends on its mutex type, so the cast fits one instantiation; a false answer
  // lets the caller try the other.
  auto* c = dynamic_cast<spdlog::sinks::ansicolor_sink<Mutex>*>(s.get());
  if (!c) return false;
  c->set_color_mode(mode);
  return true;
}

}  // namespace

LogFilter::LogFilter(std::vector<Directive> directives) {
  // A target named twice keeps its last level, as written.
  for (auto& d : directives) {
    auto same = std::find_if(m_directives.begin(), m_directives.end(),
                             [&](const Directive& e) { return e.target == d.target; });
    if (same != m_directives.end()) {
      // Only the level changes: "http=info,http=debug" leaves a single http directive at Debug.
      same->level = d.level;
    } else {
      m_directives.push_back(std::move(d));
    }
  }
  // The most specific (longest) matching target decides.
  std::stable_sort(m_directives.begin(), m_directives.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
}

std::optional<LogLevel> parse_log_level(std::string_view text) {
  std::string t;
  for (char c : text) t += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (t == "trace" || t == "5") return LogLevel::Trace;
  if (t == "debug" || t == "4") return LogLevel::Debug;
  if (t == "info" || t == "3") return LogLevel::Info;
  if (t == "warn" || t == "2") return LogLevel::Warn;
  if (t == "error" || t == "1") return LogLevel::Error;
  if (t == "off" || t == "0") return LogLevel::Off;
  return std::nullopt;
}

Result<LogFilter> LogFilter::parse(std::string_view text) {
  std::vector<Directive> out;
  while (true) {
    auto comma = text.find(',');
    std::string_view part = trim(text.substr(0, comma));
    if (!part.empty()) {
      auto eq = part.find('=');
      if (eq == std::string_view::npos) {
        // A bare word is tried as a level first: "debug" sets the level for every target, while
        // "http" is no level and becomes a target at Trace.
        if (auto level = parse_log_level(part)) {
          out.push_back({"", *level});
        } else if (valid_target(part)) {
          out.push_back({std::string(part), LogLevel::Trace});
        } else {
          return err("invalid filter directive: " + std::string(part));
        }
      } else {
        std::string_view target = trim(part.substr(0, eq));
        auto level = parse_log_level(trim(part.substr(eq + 1)));
        // The split is at the first "=", so "http=warn=x" fails on the level "warn=x", and "=info"
        // fails on its empty target.
        if (!valid_target(target) || !level) return err("invalid filter directive: " + std::string(part));
        out.push_back({std::string(target), *level});
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  // Empty parts are skipped, so "info,,http=warn" parses, but a text of just commas and blanks is
  // refused here.
  if (out.empty()) return err("no filter directives");
  return LogFilter(std::move(out));
}

LogFilter LogFilter::defaults() {
  return LogFilter({{"", LogLevel::Info},
                    {"http", LogLevel::Warn},
                    {"curl", LogLevel::Warn},
                    {"opentelemetry", LogLevel::Warn}});
}

bool LogFilter::enabled(std::string_view target, LogLevel level) const {
  // Without this test a line at Off would pass a directive set to Off, since the comparison below
  // admits equal levels.
  if (level == LogLevel::Off) return false;
  for (const auto& d : m_directives) {
    // A plain prefix test: "http" covers "http::client" and also "httpd". The empty target matches
    // everything and sorts last, which makes it the fallback.
    if (target.substr(0, d.target.size()) == d.target) return level >= d.level;
  }
  // Without a catch-all directive only errors pass.
  return level >= LogLevel::Error;
}

LogLevel LogFilter::most_verbose() const {
  bool has_catch_all = std::any_of(m_directives.begin(), m_directives.end(),
                                   [](const Directive& d) { return d.target.empty(); });
  // Mirrors enabled: with no catch-all, unmatched targets still pass errors, so "http=off" alone
  // gives Error, not Off.
  LogLevel best = has_catch_all ? LogLevel::Off : LogLevel::Error;
  for (const auto& d : m_directives) best = std::min(best, d.level);
  return best;
}

std::string_view log_line_target(std::string_view line) {
  if (line.size() > 2 && line.front() == '[') {
    auto close = line.find(']');
    // The label needs at least one character: "[bridge] up" gives "bridge", while "[] up" gets the
    // default. The result is a view into line and must not outlive its text.
    if (close != std::string_view::npos && close > 1) return line.substr(1, close - 1);
  }
  return "tressival";
}

ColorMode color_mode_from_no_color(const std::optional<std::string>& no_color) {
  return (no_color && !no_color->empty()) ? ColorMode::Never : ColorMode::Auto;
}

void apply_log_colors(ColorMode colors) {
  auto logger = spdlog::default_logger();
  if (!logger) return;
  auto mode = colors == ColorMode::Never    ? spdlog::color_mode::never
              : colors == ColorMode::Always ? spdlog::color_mode::always
                                            : spdlog::color_mode::automatic;
  // Sinks of another kind, such as a file sink, fail both casts and stay as they are.
  for (auto& s : logger->sinks()) {
    if (!set_color<spdlog::details::console_mutex>(s, mode))
      set_color<spdlog::details::console_nullmutex>(s, mode);
  }
}

}  // namespace tressival::app
