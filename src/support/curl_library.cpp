#include "support/curl_library.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

namespace tressival::support {
namespace {

constexpr const char* kLibrary = "libcurl.so.4";

Result<CurlLibrary> open_library() {
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return err(
        fmt::format("the HTTP library {} cannot be loaded: {}", kLibrary, why ? why : "unknown error"));
  }
  CurlLibrary lib{};
  // The first name the library lacks, if any.
  const char* missing = nullptr;
#define TV_CURL_RESOLVE(member, name)                                        \
  lib.member = reinterpret_cast<decltype(lib.member)>(dlsym(handle, #name)); \
  if (!lib.member && !missing) missing = #name;
  TV_CURL_FUNCTIONS(TV_CURL_RESOLVE)
#undef TV_CURL_RESOLVE
  // The handle stays open for the life of the process: transfers may run until exit.
  if (missing)
    return err(
        fmt::format("the HTTP library {} lacks {}: a libcurl of 7.68 or later is needed", kLibrary, missing));
  return lib;
}

}  // namespace

const Result<CurlLibrary>& curl_library() {
  static const Result<CurlLibrary> lib = open_library();
  return lib;
}

}  // namespace tressival::support
