/*
 * Turns the raw body of an HTTP reply into UTF-8 text. The charset named in the Content-Type
 * header picks the path: a foreign one goes through ICU, while UTF-8, no charset or a failed
 * conversion ends in the lossy UTF-8 decoder, so a caller gets text in either case.
 */
#include "commands/rest_requests.hpp"

#include <unicode/ucnv.h>

#include <optional>
#include <string_view>

#include "support/unicode.hpp"
#include "support/utf8.hpp"

namespace tressival::commands::rest {

namespace {

// The charset parameter of a Content-Type value, without quotes; empty when there is none.
std::string charset_of(std::string_view content_type) {
  std::string lower = support::ascii_lower(content_type);
  auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  // The lower-case copy only serves the search; the value is cut from the original. From
  // charset="ISO-8859-1" ; x=y this leaves ISO-8859-1: cut at the semicolon, trim, then unquote,
  // as a trailing blank would hide the closing quote.
  std::string_view v = std::string_view(content_type).substr(at + 8);
  auto end = v.find(';');
  if (end != std::string_view::npos) v = v.substr(0, end);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return std::string(v);
}

std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t need = ucnv_convert("UTF-8", charset.c_str(), nullptr, 0, bytes.data(),
                              static_cast<int32_t>(bytes.size()), &status);
  // The first call only measures, so overflow is its normal result.
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(need), '\0');
  status = U_ZERO_ERROR;
  ucnv_convert("UTF-8", charset.c_str(), out.data(), need, bytes.data(), static_cast<int32_t>(bytes.size()),
               &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  return out;
}

}  // namespace

std::string body_text(const support::HttpResponse& response) {
  std::string charset = charset_of(response.header("content-type").value_or(""));
  std::string lower = support::ascii_lower(charset);
  if (!charset.empty() && lower != "utf-8" && lower != "utf8") {
    if (auto converted = convert_to_utf8(response.body, charset)) return *converted;
  }
  return support::utf8_lossy(response.body);
}

}  // namespace tressival::commands::rest
