/*
 * Parses the address of an error-reporting project and builds the two things a request needs from
 * it, the target URL and the authentication header. parse_dsn cuts the text from left to right and
 * stops with an error at the first part that breaks a rule. The two Dsn members only join the
 * stored parts and check nothing themselves.
 */
#include "app/error_report_dsn.hpp"

#include <algorithm>
#include <cctype>

namespace tressival::app {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_plain(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    // The cast matters: std::isalnum is undefined for negative values, which a plain char can
    // hold.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

}  // namespace

std::string Dsn::envelope_url() const {
  std::string url = scheme + "://" + host;
  if (port) url += ":" + *port;
  // A path of "/base/" and project 42 give "/base/api/42/envelope/"; the path's own closing slash
  // separates it from "api".
  return url + path + "api/" + project_id + "/envelope/";
}

std::string Dsn::auth_header(std::string_view client) const {
  std::string v =
      "Sentry sentry_version=7, sentry_client=" + std::string(client) + ", sentry_key=" + public_key;
  if (secret_key) v += ", sentry_secret=" + *secret_key;
  return v;
}

Result<Dsn> parse_dsn(std::string_view text) {
  Dsn d;
  auto sep = text.find("://");
  if (sep == std::string_view::npos) return err("invalid DSN: no scheme");
  d.scheme = std::string(text.substr(0, sep));
  if (d.scheme != "http" && d.scheme != "https") return err("invalid DSN: unsupported scheme " + d.scheme);
  std::string_view rest = text.substr(sep + 3);
  if (rest.find_first_of("?# \t\r\n") != std::string_view::npos)
    return err("invalid DSN: unexpected characters");

  auto at = rest.find('@');
  auto first_slash = rest.find('/');
  if (at == std::string_view::npos || (first_slash != std::string_view::npos && at > first_slash))
    return err("invalid DSN: no public key");
  std::string_view userinfo = rest.substr(0, at);
  rest.remove_prefix(at + 1);
  auto colon = userinfo.find(':');
  d.public_key = std::string(userinfo.substr(0, colon));
  if (!is_plain(d.public_key)) return err("invalid DSN: bad public key");
  if (colon != std::string_view::npos) {
    std::string secret(userinfo.substr(colon + 1));
    if (!is_plain(secret)) return err("invalid DSN: bad secret key");
    d.secret_key = std::move(secret);
  }

  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return err("invalid DSN: no project id");
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash);
  // Colons inside a bracketed IPv6 address must not be taken for the port separator. The brackets
  // stay in host, so the URL can be joined from it directly.
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return err("invalid DSN: bad host");
    d.host = std::string(authority.substr(0, close + 1));
    authority.remove_prefix(close + 1);
    if (!authority.empty()) {
      if (authority.front() != ':') return err("invalid DSN: bad host");
      d.port = std::string(authority.substr(1));
    }
  } else {
    auto pc = authority.find(':');
    d.host = std::string(authority.substr(0, pc));
    if (pc != std::string_view::npos) d.port = std::string(authority.substr(pc + 1));
    if (!is_plain(d.host)) return err("invalid DSN: bad host");
  }
  if (d.host.empty()) return err("invalid DSN: no host");
  // The length test comes before std::stoul, so at most five digits reach it and it cannot
  // overflow; an empty port, as after a lone colon, already fails is_digits.
  if (d.port &&
      (!is_digits(*d.port) || d.port->size() > 5 || std::stoul(*d.port) == 0 || std::stoul(*d.port) > 65535))
    return err("invalid DSN: bad port");

  // For "/base/42" the last slash is at 5, so the project is "42" and the path "/base/"; for "/42"
  // the path is just "/".
  auto last = path.rfind('/');
  d.project_id = std::string(path.substr(last + 1));
  d.path = std::string(path.substr(0, last + 1));
  if (!is_plain(d.project_id)) return err("invalid DSN: no project id");
  return d;
}

}  // namespace tressival::app
