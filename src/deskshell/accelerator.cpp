/*
 * Turns a shortcut text such as "Shift+Super+L" into modifier flags plus a GDK key name, and turns
 * that back into GTK's notation. Parsing splits at the plus signs, reads all tokens but the last
 * as modifiers and hands the last to the key lookup; an error from either ends the parse with a
 * message quoting the whole input.
 */
#include "deskshell/accelerator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

namespace deskshell {
namespace {

using tressival::err;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be as plain char.
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Named keys by the program's spelling (lower-case) and GDK's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kNamedKeys{{
    {"comma", "comma"},
    {",", "comma"},
    {"period", "period"},
    {".", "period"},
    {"space", "space"},
    {"enter", "Return"},
    {"return", "Return"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"minus", "minus"},
    {"-", "minus"},
    {"plus", "plus"},
    {"equal", "equal"},
    {"=", "equal"},
    {"slash", "slash"},
    {"/", "slash"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"home", "Home"},
}};

// Tries a single letter or digit first, so "F" alone is the letter f, then F1 to F24, then the
// table. "f0" and "f25" pass the digit test but not the range, and end as unknown keys.
Result<std::string> key_name(std::string_view token) {
  const std::string l = lower(token);
  if (l.size() == 1 && std::isalnum(static_cast<unsigned char>(l[0]))) return l;
  if (l.size() >= 2 && l.size() <= 3 && l[0] == 'f' &&
      std::all_of(l.begin() + 1, l.end(), [](unsigned char c) { return std::isdigit(c); })) {
    // Two digits at most get here, so std::stoi can neither throw nor overflow.
    const int n = std::stoi(l.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  for (const auto& [name, gdk] : kNamedKeys)
    if (name == l) return std::string(gdk);
  return err(fmt::format("unknown key `{}`", token));
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator a;
  std::vector<std::string_view> tokens;
  std::string_view rest = text;
  // A trailing "++" names the plus key itself ("Ctrl++").
  const bool plus_key = rest.size() >= 2 && rest.ends_with("++");
  // "Ctrl++" becomes "Ctrl+", which splits into "Ctrl" and an empty last token; that token is then
  // overwritten with "plus" before the check for empty tokens.
  if (plus_key) rest.remove_suffix(1);
  for (std::size_t start = 0;;) {
    const std::size_t plus = rest.find('+', start);
    tokens.push_back(
        rest.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  if (plus_key) tokens.back() = "plus";
  for (auto t : tokens)
    if (t.empty()) return err(fmt::format("invalid accelerator `{}`", text));
  // Stops before the last token, which is the key. Naming a modifier twice just sets its flag
  // again.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string m = lower(tokens[i]);
    if (m == "shift") {
      a.shift = true;
    } else if (m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "commandorcontrol") {
      a.control = true;
    } else if (m == "alt" || m == "option") {
      a.alt = true;
    } else if (m == "super" || m == "meta" || m == "cmd" || m == "command") {
      a.super = true;
    } else {
      return err(fmt::format("invalid accelerator `{}`: unknown modifier `{}`", text, tokens[i]));
    }
  }
  auto key = key_name(tokens.back());
  if (!key) return err(fmt::format("invalid accelerator `{}`: {}", text, key.error()));
  a.key = std::move(*key);
  return a;
}

// The modifier order is fixed, so "Super+Shift+L" and "Shift+Super+L" both give "<Shift><Super>l".
std::string gtk_accelerator(const Accelerator& a) {
  std::string out;
  if (a.shift) out += "<Shift>";
  if (a.control) out += "<Control>";
  if (a.alt) out += "<Alt>";
  if (a.super) out += "<Super>";
  return out + a.key;
}

}  // namespace deskshell
