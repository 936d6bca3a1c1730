/*
 * Rewrites a Content-Security-Policy so that it admits the given script hashes: the policy is cut
 * at its semicolons, the hashes join the script directive, and the pieces are put together again.
 */
#include "deskshell/csp.hpp"

#include <vector>

namespace deskshell {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view directive_name(std::string_view directive) {
  const std::size_t sp = directive.find(' ');
  return sp == std::string_view::npos ? directive : directive.substr(0, sp);
}

}  // namespace

std::string csp_with_script_hashes(std::string_view policy, std::span<const CspHash> hashes) {
  std::string extra;
  for (const CspHash& h : hashes) {
    if (h.kind != CspHashKind::Script) continue;
    extra += ' ';
    extra += h.text;
  }
  // Without script hashes the policy goes back byte for byte, not even its spacing tidied.
  if (extra.empty()) return std::string(policy);

  std::vector<std::string> directives;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view d = trim(policy.substr(start, end - start));
    if (!d.empty()) directives.emplace_back(d);
    // A last directive without ';' has end = size, so start becomes size + 1 and the loop stops.
    start = end + 1;
  }

  bool found = false;
  std::string default_sources;
  for (auto& d : directives) {
    if (directive_name(d) == "script-src") {
      d += extra;
      found = true;
    } else if (directive_name(d) == "default-src" && d.size() > 12) {
      // "default-src " is 12 characters long, so "default-src 'self'" yields "'self'".
      default_sources = d.substr(12);
    }
  }
  // For a hash text H, "default-src 'self'" becomes "default-src 'self'; script-src 'self' H".
  if (!found)
    directives.push_back("script-src" + (default_sources.empty() ? "" : " " + default_sources) + extra);

  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d;
  }
  return out;
}

}  // namespace deskshell
